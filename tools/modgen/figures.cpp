#include "figures.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <set>

#include "composer.h"
#include "fft.h"

namespace modgen {
namespace {

// Where the loudest 10 s stretch (K-weighted, stepping by 1 s) has its middle: arcs that
// all climb to the end put it in the last quarter.
double LoudestAt(const Rendered &r) {
    std::vector<double> energy = WeightedEnergyBySecond(r);
    if (energy.size() < 10) return 0.5;
    double best = -1;
    size_t bestAt = 0;
    for (size_t k = 0; k + 10 <= energy.size(); ++k) {
        double e = 0;
        for (size_t j = k; j < k + 10; ++j) e += energy[j];
        if (e > best) best = e, bestAt = k;
    }
    return (double(bestAt) + 5) / (double(r.left.size()) / RENDER_RATE);
}

// A fade is the global volume falling to half or less over the last 20 s, already on its
// way down 1 s before the end (a drop to silence in the last row or two is no fade): the
// ending is the mixer's, not the players'.
bool FadeEnding(const Rendered &r) {
    auto rowAt = [&](size_t frame) {
        return size_t(std::lower_bound(r.rowFrames.begin(), r.rowFrames.end(), frame) -
                      r.rowFrames.begin());
    };
    size_t end = r.left.size();
    if (r.rowFrames.empty() || end < 20 * RENDER_RATE) return false;
    size_t first = rowAt(end - 20 * RENDER_RATE), late = rowAt(end - RENDER_RATE);
    if (late >= r.globalVolume.size()) return false;
    double start = r.globalVolume[first];
    return r.globalVolume.back() <= 0.5 * start && r.globalVolume[late] < 0.9 * start;
}

// Energy in 2048-point spectra (every other frame) whose bins carry the same on both
// sides: the side signal 20 dB under the mid. Voices spread across the field fall out.
double CentreShare(const Rendered &r) {
    constexpr size_t N = 2048;
    double centre = 0, all = 0;
    for (size_t at = 0; at + N <= r.left.size(); at += 2 * N) {
        std::vector<std::complex<double>> l(N), rr(N);
        for (size_t i = 0; i < N; ++i) {
            double w = 0.5 - 0.5 * std::cos(2 * std::acos(-1.0) * double(i) / N);
            l[i] = w * r.left[at + i], rr[i] = w * r.right[at + i];
        }
        Fft(l);
        Fft(rr);
        for (size_t k = 1; k < N / 2; ++k) {
            double e = std::norm(l[k]) + std::norm(rr[k]);
            all += e;
            if (std::norm(l[k] - rr[k]) <= 0.01 * std::norm(l[k] + rr[k])) centre += e;
        }
    }
    return all > 0 ? centre / all : 0;
}

double Correlation(const Rendered &r) {
    double lr = 0, ll = 0, rr = 0;
    for (size_t i = 0; i < r.left.size(); ++i)
        lr += double(r.left[i]) * r.right[i], ll += double(r.left[i]) * r.left[i],
            rr += double(r.right[i]) * r.right[i];
    return ll > 0 && rr > 0 ? lr / std::sqrt(ll * rr) : 0;
}

// A block chord is three or more lines striking on one row; a channel plays chord blocks
// when at least half its notes are parts of them. Only melodic instruments count, so a
// kit's hits on the same row are no chord.
int ChordChannels(const Rendered &r) {
    std::set<int> melodic = MelodicInstruments(r);
    std::vector<int> instrument(size_t(r.channels), 0);
    std::map<int, std::vector<int>> rows;  // row: the lines striking on it
    for (const Strike &s : r.strikes) {
        if (!s.IsNote()) continue;
        if (s.instrument) instrument[size_t(s.channel)] = s.instrument;
        if (melodic.count(instrument[size_t(s.channel)])) rows[s.row].push_back(s.channel);
    }
    std::vector<int> notes(size_t(r.channels), 0), inChords(size_t(r.channels), 0);
    for (auto &[row, channels] : rows)
        for (int c : channels) ++notes[size_t(c)], inChords[size_t(c)] += channels.size() >= 3;
    int count = 0;
    for (int c = 0; c < r.channels; ++c)
        count += notes[size_t(c)] && 2 * inChords[size_t(c)] >= notes[size_t(c)];
    return count;
}

}  // namespace

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

TrackFigures FigureTrack(const Rendered &mix, const Hearing &h) {
    TrackFigures f;
    if (!mix.loaded) return f;
    f.holeShare = h.HoleShare();
    f.clicksPerMinute = h.ClicksPerMinute();
    f.loopMedianMs = 1000 * Median(h.loops);
    f.shortLoopShare = h.ShortLoopShare();
    f.loudestAt = LoudestAt(mix);
    f.fadeEnding = FadeEnding(mix);
    double seconds = double(mix.left.size()) / RENDER_RATE;
    std::set<int> used;
    std::vector<int> lead;
    int notes = 0;
    for (const Strike &s : mix.strikes)
        if (s.IsNote()) {
            ++notes, used.insert(s.channel);
            if (s.channel == LEAD) lead.push_back(s.note);
        }
    f.notesPerSecond = seconds > 0 ? notes / seconds : 0;
    f.channelsUsed = int(used.size());
    f.chordChannels = ChordChannels(mix);
    int repeats = 0, leaps = 0;
    for (size_t i = 1; i < lead.size(); ++i) {
        int d = std::abs(lead[i] - lead[i - 1]);
        repeats += d == 0, leaps += d >= 5;
    }
    if (lead.size() > 1)
        f.leadRepeats = double(repeats) / double(lead.size() - 1),
        f.leadLeaps = double(leaps) / double(lead.size() - 1);
    f.centreShare = CentreShare(mix);
    f.correlation = Correlation(mix);
    return f;
}

}  // namespace modgen
