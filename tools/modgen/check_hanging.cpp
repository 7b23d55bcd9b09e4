/*
 * Renders one channel at a time, cuts its mono mix into half-second windows with a level and an
 * event flag each, then scans them for long unchanging runs. Level and event checks come first,
 * and the pitch of a window is measured only once it has passed as steady. Findings are appended
 * to the caller's list, so one list can gather several channels.
 */
#include "check_hanging.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fft.h"
#include "measure.h"

namespace modgen {
namespace {

constexpr int WINDOW = RENDER_RATE / 2;
constexpr double NEAR_FULL_DB = 6, FLAT_DB = 3, SAME_PITCH_CENTS = 50, LONGEST_HOLD = 8;

struct Solo {
    std::vector<float> mono;
    std::vector<double> levelDb;    // per window
    std::vector<bool> eventInside;  // per window: a note, note-off, cut or fade is in it
};

// The channel's render in half-second windows, with the windows its note column touches.
Solo Windows(const Rendered &alone, int channel) {
    Solo solo;
    solo.mono.resize(alone.left.size());
    for (size_t i = 0; i < alone.left.size(); ++i)
        solo.mono[i] = 0.5f * (alone.left[i] + alone.right[i]);
    // Whole windows only: a remainder shorter than half a second is dropped, and events that fall
    // in it are skipped below.
    size_t windows = solo.mono.size() / WINDOW;
    solo.eventInside.assign(windows, false);
    for (const Strike &s : alone.strikes)
        if (s.channel == channel && s.frame / WINDOW < windows)
            solo.eventInside[s.frame / WINDOW] = true;
    for (size_t w = 0; w < windows; ++w) {
        double sum = 0;
        for (size_t i = w * WINDOW; i < (w + 1) * WINDOW; ++i) sum += solo.mono[i] * solo.mono[i];
        // The floor of 1e-12 keeps log10 off zero, so digital silence reads -120 dB, under the -90
        // dB cut used later.
        solo.levelDb.push_back(10 * std::log10(std::max(sum / WINDOW, 1e-12)));
    }
    return solo;
}

// The fundamental of the middle of a window by autocorrelation (the shortest lag that comes
// near the best, so a steady tone always reads the same octave); 0 when it has none.
double PitchHz(const Solo &solo, size_t window) {
    constexpr size_t N = 4096;
    // Twice N with a zero second half, so the circular autocorrelation doesn't wrap the slice's
    // end onto its start.
    std::vector<std::complex<double>> x(2 * N);
    // Centres the slice; WINDOW must be at least N, or this unsigned difference wraps.
    size_t from = window * WINDOW + (WINDOW - N) / 2;
    for (size_t i = 0; i < N; ++i) x[i] = solo.mono[from + i];
    Fft(x);
    for (auto &v : x) v = std::norm(v);
    Fft(x);  // the power spectrum is real and even, so a forward transform inverts it
    // Lag zero is the slice's energy; dividing by it puts the other lags on a scale where 1 is a
    // perfect repeat, and cancels the transform's gain.
    double zero = x[0].real();
    if (zero <= 0) return 0;
    const size_t minLag = RENDER_RATE / 1500, maxLag = RENDER_RATE / 30;
    double best = 0;
    for (size_t lag = minLag; lag <= maxLag; ++lag) best = std::max(best, x[lag].real() / zero);
    if (best < 0.3) return 0;
    for (size_t lag = minLag; lag <= maxLag; ++lag) {
        double v = x[lag].real() / zero;
        if (v >= 0.9 * best && v >= x[lag - 1].real() / zero && v >= x[lag + 1].real() / zero) {
            double a = x[lag - 1].real(), b = x[lag].real(), c = x[lag + 1].real();
            // Fits a parabola through the peak and its neighbours for a lag between samples:
            // heights 0.8, 1, 0.9 shift it by about +0.17.
            double shift = (a - 2 * b + c) != 0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0;
            return RENDER_RATE / (double(lag) + shift);
        }
    }
    return 0;
}

// The 95th percentile of the audible windows, so a few loud peaks don't set the reference: of 40
// windows it takes the second loudest.
double FullLevelDb(const Solo &solo) {
    std::vector<double> sounding;
    for (double db : solo.levelDb)
        if (db > -90) sounding.push_back(db);
    if (sounding.empty()) return 0;
    std::sort(sounding.begin(), sounding.end());
    return sounding[sounding.size() * 95 / 100];
}

void FindInChannel(const Solo &solo, int channel, std::vector<HangingNote> &found) {
    const double full = FullLevelDb(solo);
    const size_t windows = solo.levelDb.size();
    // 8 s is 16 windows and the test below is strict, so the shortest run reported is 17 windows,
    // 8.5 s.
    const size_t longest = size_t(LONGEST_HOLD / 0.5);
    auto steady = [&](size_t w) {
        return !solo.eventInside[w] && solo.levelDb[w] > -90 &&
               solo.levelDb[w] >= full - NEAR_FULL_DB;
    };
    for (size_t start = 0; start < windows;) {
        if (!steady(start)) {
            ++start;
            continue;
        }
        double pitch = PitchHz(solo, start);
        double low = solo.levelDb[start], high = low;
        size_t end = start + 1;
        for (; end < windows && steady(end); ++end) {
            // The spread is taken over the whole run, and pitch is compared with the first window,
            // so a slow drift ends the run too.
            double lo = std::min(low, solo.levelDb[end]), hi = std::max(high, solo.levelDb[end]);
            if (hi - lo > FLAT_DB) break;
            double p = PitchHz(solo, end);
            if (pitch <= 0 || p <= 0 || std::fabs(1200 * std::log2(p / pitch)) > SAME_PITCH_CENTS)
                break;
            low = lo, high = hi;
        }
        if (end - start > longest) found.push_back({channel, start * 0.5, (end - start) * 0.5});
        // The window that broke the run may begin the next one; end is at least start + 1, so the
        // scan moves on.
        start = end;
    }
}

}  // namespace

void FindHangingNotes(const Rendered &alone, int channel, std::vector<HangingNote> &found) {
    FindInChannel(Windows(alone, channel), channel, found);
}

std::vector<HangingNote> FindHangingNotes(const std::vector<uint8_t> &bytes) {
    std::vector<HangingNote> found;
    int channels = ChannelCount(bytes);
    for (int c = 0; c < channels; ++c) FindHangingNotes(Render(bytes, c), c, found);
    return found;
}

std::string Describe(const HangingNote &h) {
    char text[120];
    // Drops the half second: a start of 75.5 prints as 1:15.
    int at = int(h.start);
    std::snprintf(text, sizeof text, "channel %d holds one note for %.1f s from %d:%02d",
                  h.channel + 1, h.seconds, at / 60, at % 60);
    return text;
}

}  // namespace modgen
