/*
 * Plays a module through libopenmpt into memory and derives level, loudness and silence figures
 * from the samples. Render comes first: it fills a Rendered with the audio and a log of the rows
 * and note events met on the way, and Measure, WeightedEnergyBySecond and WriteWav then only read
 * it. Loudness passes through a K-weighting filter and is summed over fixed stretches, which the
 * integrated figure combines into overlapping blocks. Load errors from libopenmpt are caught here
 * and become loaded = false or a zero result.
 */
#include "measure.h"

#include "biquad.h"
#include "byte_files.h"
#include "little_endian.h"

#include <algorithm>
#include <cmath>
#include <libopenmpt/libopenmpt_ext.hpp>
#include <sstream>

namespace modgen {
namespace {

// The two K-weighting stages of BS.1770 (high shelf, then high pass) at the render rate.
std::pair<Biquad, Biquad> KWeighting() {
    // The filters are worked out from frequency, Q and gain for this sample rate, not taken from a
    // table for another rate. The tangent corrects the frequency warping of the bilinear
    // transform; for the shelf at 44100 Hz, k is about 0.1204.
    const double pi = std::acos(-1.0), fs = RENDER_RATE;
    double k = std::tan(pi * 1681.974450955533 / fs), q = 0.7071752369554196;
    double vh = std::pow(10.0, 3.999843853973347 / 20), vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1 + k / q + k * k;
    Biquad shelf{(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0,
                 (vh - vb * k / q + k * k) / a0, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
    k = std::tan(pi * 38.13547087602444 / fs), q = 0.5003270373238773;
    a0 = 1 + k / q + k * k;
    // The numerator 1, -2, 1 sums to zero, so a constant offset in the signal adds nothing to the
    // loudness.
    Biquad high{1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
    return {shelf, high};
}

// The K-weighted energy of both sides in each whole stretch of the given length.
std::vector<double> WeightedEnergy(const Rendered &r, size_t frames) {
    // Each side has its own pair of filters, because a filter carries its past samples from one
    // call to the next.
    auto [s1, h1] = KWeighting();
    auto [s2, h2] = KWeighting();
    std::vector<double> energy;
    double sum = 0;
    for (size_t i = 0; i < r.left.size(); ++i) {
        double wl = h1.Run(s1.Run(r.left[i])), wr = h2.Run(s2.Run(r.right[i]));
        sum += wl * wl + wr * wr;
        // The filters run on across the boundary and only the sum restarts. A last stretch that is
        // not full is dropped: 2.5 s in stretches of one second give two values.
        if ((i + 1) % frames == 0) energy.push_back(sum), sum = 0;
    }
    return energy;
}

double IntegratedLoudness(const Rendered &r) {
    // Blocks of 400 ms every 100 ms: each block is four consecutive 100 ms segments, so
    // only the segments' weighted energies need keeping.
    const size_t segment = RENDER_RATE / 10;
    std::vector<double> energy = WeightedEnergy(r, segment);
    std::vector<double> power;
    // Starts at 3 because the first full block is segments 0 to 3. Audio shorter than 400 ms gives
    // no block at all.
    for (size_t k = 3; k < energy.size(); ++k)
        power.push_back((energy[k - 3] + energy[k - 2] + energy[k - 1] + energy[k]) /
                        (4.0 * segment));
    // The floor avoids the logarithm of zero, so silence gives about -200.7.
    auto lufs = [](double p) { return -0.691 + 10 * std::log10(std::max(p, 1e-20)); };
    auto gatedMean = [&](double gate) {
        double total = 0;
        size_t count = 0;
        for (double p : power)
            if (lufs(p) > gate) total += p, ++count;
        return count ? total / count : 0.0;
    };
    // Gates twice: the mean of blocks above -70 sets a second gate 10 lower. A first mean of -16
    // puts it at -26, so quiet passages do not pull the result down; a first mean of -65 would
    // give -75, and -70 is kept.
    double relative = lufs(gatedMean(-70)) - 10;
    return lufs(gatedMean(std::max(-70.0, relative)));
}

}  // namespace

std::vector<double> WeightedEnergyBySecond(const Rendered &r) {
    return WeightedEnergy(r, RENDER_RATE);
}

Rendered Render(const std::vector<uint8_t> &bytes, int solo) {
    Rendered r;
    // Takes libopenmpt's log messages, which would otherwise go to the standard log stream.
    std::ostringstream quiet;
    try {
        openmpt::module_ext mod(bytes, quiet);
        // Belongs to mod and is valid only while mod lives. It provides the channel mutes and the
        // current global volume.
        auto *interactive = static_cast<openmpt::ext::interactive *>(
            mod.get_interface(openmpt::ext::interactive_id));
        r.loaded = true;
        r.duration = mod.get_duration_seconds();
        r.title = mod.get_metadata("title");
        r.message = mod.get_metadata("message");
        r.channels = mod.get_num_channels();
        r.instruments = mod.get_instrument_names();
        // The IT header's row highlight is the composer's beat.
        if (bytes.size() > 0x1E && bytes[0x1E] > 0 &&
            std::equal(bytes.begin(), bytes.begin() + 4, "IMPM"))
            r.rowsPerBeat = bytes[0x1E];
        if (solo >= 0)
            for (int c = 0; c < r.channels; ++c) interactive->set_channel_mute_status(c, c != solo);
        // One second more than the estimate, so that the vectors seldom have to grow and copy
        // while rendering.
        size_t expected = size_t((r.duration + 1) * RENDER_RATE);
        r.left.reserve(expected);
        r.right.reserve(expected);
        std::vector<float> l(READ_FRAMES), rr(READ_FRAMES);
        int lastOrder = -1, lastRow = -1;
        for (;;) {
            size_t got = mod.read(RENDER_RATE, l.size(), l.data(), rr.data());
            // The module is set to play once, so a read of no frames marks the end of the song.
            if (!got) break;
            r.left.insert(r.left.end(), l.begin(), l.begin() + long(got));
            r.right.insert(r.right.end(), rr.begin(), rr.begin() + long(got));
            int order = mod.get_current_order(), row = mod.get_current_row();
            // At the song's end the position goes back to its start, and no row lasts less
            // than a read: a row seen in the read that holds the end is not played.
            if (double(r.left.size()) >= r.duration * RENDER_RATE ||
                (order == lastOrder && row == lastRow))
                continue;
            lastOrder = order, lastRow = row;
            // Taken before the push below, so that a strike's row is the index of its own entry in
            // rowFrames and globalVolume.
            int played = int(r.rowFrames.size()), pattern = mod.get_order_pattern(order);
            r.rowFrames.push_back(r.left.size());
            r.globalVolume.push_back(interactive->get_global_volume());
            for (int c = 0; c < r.channels; ++c) {
                auto cell = [&](int what) {
                    return int(mod.get_pattern_row_channel_command(pattern, row, c, what));
                };
                // Zero means an empty note cell. Note-offs, cuts and fades are logged too, so
                // users of strikes must ask IsNote.
                if (int note = cell(openmpt::module::command_note))
                    r.strikes.push_back({r.left.size(), played, c, note,
                                         cell(openmpt::module::command_instrument)});
            }
        }
    } catch (const openmpt::exception &) {
        r.loaded = false;
    }
    return r;
}

double DurationSeconds(const std::vector<uint8_t> &bytes) {
    std::ostringstream quiet;
    try {
        return openmpt::module(bytes, quiet).get_duration_seconds();
    } catch (const openmpt::exception &) {
        return 0;
    }
}

int ChannelCount(const std::vector<uint8_t> &bytes) {
    std::ostringstream quiet;
    try {
        return openmpt::module(bytes, quiet).get_num_channels();
    } catch (const openmpt::exception &) {
        return 0;
    }
}

Figures Measure(const Rendered &r) {
    Figures f{};
    // Starts above zero so that a silent render gives -240 dBFS and not minus infinity.
    double peak = 1e-12, el = 0, er = 0;
    for (size_t i = 0; i < r.left.size(); ++i) {
        peak = std::max({peak, double(std::fabs(r.left[i])), double(std::fabs(r.right[i]))});
        el += double(r.left[i]) * r.left[i];
        er += double(r.right[i]) * r.right[i];
    }
    f.peakDb = 20 * std::log10(peak);
    // A ratio of energies, hence 10 and not 20: twice the energy on the left gives about +3 dB.
    // The floors make two silent sides come out as 0.
    f.balanceDb = 10 * std::log10(std::max(el, 1e-12) / std::max(er, 1e-12));
    f.loudness = IntegratedLoudness(r);

    // Silence in 10 ms windows: nothing above -60 dBFS in the window.
    const size_t window = RENDER_RATE / 100;
    const double threshold = 0.001;
    long first = -1, last = -1, runStart = -1;
    double longest = 0;
    // Rounds up, so a shorter last window is examined too.
    size_t windows = (r.left.size() + window - 1) / window;
    for (size_t w = 0; w < windows; ++w) {
        bool loud = false;
        for (size_t i = w * window; i < std::min(r.left.size(), (w + 1) * window) && !loud; ++i)
            loud = std::fabs(r.left[i]) > threshold || std::fabs(r.right[i]) > threshold;
        if (loud) {
            if (first < 0) first = long(w);
            // A quiet run counts only when sound came before it and ends it now. Quiet from window
            // 100 with sound again at 350 gives 2.5 s, while runs at the very start or end are
            // left to the leading and trailing figures.
            if (runStart >= 0 && last >= 0)
                longest = std::max(longest, (long(w) - runStart) / 100.0);
            runStart = -1;
            last = long(w);
        } else if (runStart < 0) {
            runStart = long(w);
        }
    }
    double total = double(r.left.size()) / RENDER_RATE;
    // A render with no loud window has its whole length as both leading and trailing silence.
    f.leadingSilence = first < 0 ? total : first / 100.0;
    f.trailingSilence = last < 0 ? total : total - (last + 1) / 100.0;
    f.longestSilence = longest;
    return f;
}

bool WriteWav(const std::string &path, const Rendered &r) {
    const uint32_t frames = uint32_t(r.left.size()), bytes = frames * 4;
    std::vector<uint8_t> wav = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own first 8 bytes: 44 bytes of header less 8 is 36, plus the
    // samples.
    PutLe32(wav, 36 + bytes);
    wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe32(wav, 16);  // the format chunk: PCM, stereo, 16-bit frames of 4 bytes
    PutLe16(wav, 1);
    PutLe16(wav, 2);
    PutLe32(wav, RENDER_RATE);
    PutLe32(wav, RENDER_RATE * 4);
    PutLe16(wav, 4);
    PutLe16(wav, 16);
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    PutLe32(wav, bytes);
    wav.reserve(wav.size() + bytes);
    // Left and right alternate within a frame. Clamping comes before scaling, as a float above 1
    // would otherwise wrap round in 16 bits; -1 becomes -32767.
    for (uint32_t i = 0; i < frames; ++i)
        for (float v : {r.left[i], r.right[i]})
            PutLe16(wav, uint16_t(int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767))));
    return WriteBytes(path, wav);
}

}  // namespace modgen
