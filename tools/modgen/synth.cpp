/*
 * Computes the instrument and drum samples from formulas, with no recorded audio. Each generator
 * fills a buffer of doubles at a rate of its own, and ToSample then scales it to a shared peak and
 * converts it to 16 bits. Pitched sounds choose the rate from their cycle length so that C-5 comes
 * out in tune; those that sustain are then marked by Loop over a whole number of cycles. Noise and
 * starting phases are drawn from the caller's Rng in sequence, so changing the number or order of
 * draws changes the sound.
 */
#include "synth.h"

#include "biquad.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace modgen {
namespace {

constexpr double PI = 3.14159265358979323846;
// The pitch a sample must have when played at its c5Speed. A wave of P frames per cycle is
// therefore given the rate C5_HZ * P.
constexpr double C5_HZ = 261.6255653005986;

// Scales to a common peak and converts; a short fade-out keeps unlooped ends click-free.
ItSample ToSample(const char *name, std::vector<double> v, uint32_t rate, bool fadeEnd) {
    // Starts just above zero so an all-zero buffer is not divided by zero.
    double peak = 1e-9;
    for (double x : v) peak = std::max(peak, std::fabs(x));
    if (fadeEnd) {
        size_t n = std::min<size_t>(v.size(), 256);
        // Runs backwards from the end: the last frame is multiplied by 0 and the one 128 frames
        // earlier by a half. Looped samples pass false for fadeEnd, since the dip would be heard
        // on every pass.
        for (size_t i = 0; i < n; ++i) v[v.size() - 1 - i] *= double(i) / n;
    }
    ItSample s;
    s.name = name;
    s.c5Speed = rate;
    s.data.reserve(v.size());
    for (double x : v) s.data.push_back(int16_t(std::lround(x / peak * 29000.0)));
    return s;
}

// Positions are in frames and end is exclusive: callers pass the buffer's length to loop up to its
// last frame.
void Loop(ItSample &s, uint32_t begin, uint32_t end) {
    s.loop = true;
    s.loopBegin = begin;
    s.loopEnd = end;
}

// One cycle of the wave at phase p (0..1), summed up to the given partial.
double WaveAt(Wave wave, double width, int harmonics, double p) {
    double sum = 0;
    for (int k = 1; k <= harmonics; ++k) {
        // A gentle roll-off near the top partial avoids ringing (Gibbs) at edges.
        double taper = std::cos(0.5 * PI * double(k - 1) / harmonics);
        // Partials fall off as 1/k for saw and pulse and as 1/k² for the triangle, which has odd
        // ones only, with alternating signs. The pulse's sine factor sets its width: at 0.5 it is
        // zero for every even k, leaving a square wave. No constant term is added, so a narrow
        // pulse carries no offset. The sine needs one partial and returns at once.
        switch (wave) {
            case Wave::Saw:
                sum += taper * std::sin(2 * PI * k * p) / k;
                break;
            case Wave::Pulse:
                sum += taper * std::sin(PI * k * width) / k * std::cos(2 * PI * k * p);
                break;
            case Wave::Triangle:
                if (k % 2)
                    sum += taper * ((k / 2) % 2 ? -1.0 : 1.0) * std::sin(2 * PI * k * p) / (k * k);
                break;
            case Wave::Sine:
                return std::sin(2 * PI * p);
        }
    }
    return sum;
}

// RBJ cookbook filters.
Biquad Filter(bool highPass, double hz, double q, double rate) {
    // hz has to stay below half of rate. Dividing by a0 here spares the filter a division per
    // frame, and leaves gain 1 at 0 Hz for the low-pass and at half the rate for the high-pass.
    double w = 2 * PI * hz / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
    double a0 = 1 + alpha;
    Biquad f;
    if (highPass) {
        f.b0 = (1 + c) / 2 / a0, f.b1 = -(1 + c) / a0, f.b2 = (1 + c) / 2 / a0;
    } else {
        f.b0 = (1 - c) / 2 / a0, f.b1 = (1 - c) / a0, f.b2 = (1 - c) / 2 / a0;
    }
    f.a1 = -2 * c / a0, f.a2 = (1 - alpha) / a0;
    return f;
}

}  // namespace

ItSample Oscillator(Wave wave, double width, int harmonics) {
    // Two identical cycles make up the loop, so its end runs into its start without a step. At 256
    // frames a cycle the rate is 66976 Hz, and partials from 128 up would alias.
    constexpr int PERIOD = 256;
    std::vector<double> v(PERIOD * 2);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = WaveAt(wave, width, harmonics, double(i % PERIOD) / PERIOD);
    ItSample s = ToSample("osc", v, uint32_t(std::lround(C5_HZ * PERIOD)), false);
    Loop(s, 0, uint32_t(v.size()));
    return s;
}

ItSample Supersaw(Rng &rng, int voices, double spreadCents, Wave wave, int harmonics) {
    constexpr int PERIOD = 128, CYCLES = 128, FRAMES = PERIOD * CYCLES;
    // Whole cycle counts over the loop: one more cycle raises a voice by about 13.5 cents,
    // so the spread picks how many such steps the outer voices get.
    double centsPerStep = 1200 * std::log2(double(CYCLES + 1) / CYCLES);
    // A spread of 40 cents is 40 / 13.47 = 2.97, so 3 steps. At least one step is kept, or a small
    // spread would leave all voices in unison.
    int widest = std::max(1, int(std::lround(spreadCents / centsPerStep)));
    std::vector<double> v(FRAMES, 0.0);
    // One cycle is computed once in fine steps and then read by every voice, which avoids summing
    // the partials again for each of the 16384 frames.
    std::vector<double> table(PERIOD * 8);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = WaveAt(wave, 0.35, harmonics, double(i) / table.size());
    for (int k = 0; k < voices; ++k) {
        // Spaces the voices evenly from -widest to widest and rounds to whole steps, so each
        // closes its cycle at the loop's end. Five voices at widest 3 get -3, -2, 0, 2, 3. A
        // single voice is handled apart because voices - 1 would be 0.
        int step = voices == 1 ? 0 : int(std::lround(-widest + 2.0 * widest * k / (voices - 1)));
        double cycles = CYCLES + step;
        // Random starts keep the voices from lining up in one sharp peak at the first frame.
        double phase = rng.Unit();
        double gain = k == voices / 2 ? 1.0 : 0.8;
        for (int i = 0; i < FRAMES; ++i) {
            double p = std::fmod(phase + cycles * i / FRAMES, 1.0);
            double pos = p * table.size();
            // The last entry is blended with the first, as the table holds exactly one cycle.
            size_t a = size_t(pos) % table.size(), b = (a + 1) % table.size();
            double f = pos - std::floor(pos);
            v[i] += gain * (table[a] * (1 - f) + table[b] * f);
        }
    }
    ItSample s = ToSample("pad", v, uint32_t(std::lround(C5_HZ * PERIOD)), false);
    Loop(s, 0, FRAMES);
    return s;
}

ItSample FmTone(double ratio, double index, double sustainIndex, double indexDecay,
                double seconds) {
    constexpr int PERIOD = 84;  // frames per carrier cycle at C-5: about 22 kHz
    const double rate = C5_HZ * PERIOD;
    // With a whole ratio the modulator repeats with the carrier, so the tone can loop. Any other
    // ratio never closes within one cycle; that tone fades out and plays once.
    bool periodic = std::fabs(ratio - std::round(ratio)) < 1e-9;
    // Cut to whole carrier cycles so the loop can end on a cycle boundary. For a whole ratio,
    // seconds must cover the eight looped cycles, about 0.031 s.
    int frames = int(seconds * rate) / PERIOD * PERIOD;
    std::vector<double> v(frames);
    for (int i = 0; i < frames; ++i) {
        // Phase counted in whole carrier cycles keeps the steady state exactly periodic.
        double p = double(i) / PERIOD;
        double t = i / rate;
        double idx = sustainIndex + (index - sustainIndex) * std::exp(-indexDecay * t);
        // A looping tone keeps full level, since a falling one would jump at the loop point. The
        // other falls to about 5 % by its end.
        double amp = periodic ? 1.0 : std::exp(-3.0 * t / seconds);
        v[i] = amp * std::sin(2 * PI * p + idx * std::sin(2 * PI * ratio * p));
    }
    if (periodic) {
        // Hold the index at its final value over the looped tail.
        int tail = PERIOD * 8;
        // The same formula as above, taken at the tail's first frame, so the tone enters the tail
        // without a jump in timbre.
        double idx =
            sustainIndex + (index - sustainIndex) * std::exp(-indexDecay * (frames - tail) / rate);
        for (int i = frames - tail; i < frames; ++i) {
            double p = double(i) / PERIOD;
            v[i] = std::sin(2 * PI * p + idx * std::sin(2 * PI * ratio * p));
        }
        ItSample s = ToSample("fm", v, uint32_t(std::lround(rate)), false);
        Loop(s, uint32_t(frames - tail), uint32_t(frames));
        return s;
    }
    return ToSample("fm", v, uint32_t(std::lround(rate)), true);
}

// A plucked string: a short line of noise is read round and round, and each pass averages and
// weakens it, so high partials die first.
ItSample Pluck(Rng &rng, double brightness, double decay, double seconds) {
    constexpr int PERIOD = 84;
    // Averaging each frame with the next shortens the string by half a frame.
    const double rate = C5_HZ * (PERIOD - 0.5);
    int frames = int(seconds * rate);
    std::vector<double> line(PERIOD);
    double lp = 0;
    for (double &x : line) {
        // A one-pole low-pass on the noise: brightness 1 leaves it white, smaller values start the
        // string duller.
        lp += brightness * ((rng.Unit() * 2 - 1) - lp);
        x = lp;
    }
    std::vector<double> v(frames);
    // The loss for one pass. With about C5_HZ passes a second, the level falls by roughly e^-decay
    // each second, besides what the averaging takes.
    double keep = std::exp(-decay / C5_HZ);
    for (int i = 0; i < frames; ++i) {
        // The frame is output before its slot is overwritten. At the last slot b wraps to slot 0,
        // which already holds the following cycle's first frame, so the average still uses the
        // next frame in time.
        int a = i % PERIOD, b = (i + 1) % PERIOD;
        v[i] = line[a];
        line[a] = keep * 0.5 * (line[a] + line[b]);
    }
    // Remove the DC the noise burst may carry, so the tail settles on zero.
    double mean = 0;
    for (double x : v) mean += x;
    mean /= frames;
    for (int i = 0; i < frames; ++i) v[i] = (v[i] - mean * std::exp(-decay * i / rate));
    return ToSample("pluck", v, uint32_t(std::lround(rate)), true);
}

ItSample Kick(double startHz, double endHz, double sweep, double decay, double click) {
    const double rate = 22050;
    int frames = int(rate * 0.4);
    std::vector<double> v(frames);
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        double t = i / rate;
        double hz = endHz + (startHz - endHz) * std::exp(-sweep * t);
        // The phase is added up frame by frame because the pitch moves; multiplying the current hz
        // by t would bend it wrongly. From 200 to 50 Hz with sweep 30, the pitch is near 105 Hz
        // after 33 ms.
        phase += hz / rate;
        // The 20-frame ramp softens the start of the body only. The click is added outside it and
        // stays sharp.
        double amp = std::exp(-decay * t) * std::min(1.0, i / 20.0);
        v[i] = amp * std::sin(2 * PI * phase) +
               click * std::exp(-300 * t) * std::sin(2 * PI * 1800 * t);
        // Rounds off the peaks and adds overtones; a larger click pushes the sum further into this
        // curve.
        v[i] = std::tanh(1.6 * v[i]);
    }
    ItSample s = ToSample("kick", v, uint32_t(rate), true);
    return s;
}

ItSample Tom(double hz) {
    const double rate = 22050;
    int frames = int(rate * 0.4);
    std::vector<double> v(frames);
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        double t = i / rate;
        // The pitch starts at 1.6 times hz and settles on it: a 100 Hz tom begins at 160 Hz.
        phase += hz * (1 + 0.6 * std::exp(-30 * t)) / rate;
        v[i] = std::exp(-9 * t) * std::min(1.0, i / 10.0) * std::sin(2 * PI * phase);
    }
    return ToSample("tom", v, uint32_t(rate), true);
}

ItSample Snare(Rng &rng, double bodyHz, double tone, double decay) {
    const double rate = 32000;
    int frames = int(rate * 0.35);
    std::vector<double> v(frames);
    Biquad hp = Filter(true, 900, 0.7, rate), lp = Filter(false, 9000, 0.7, rate);
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        double t = i / rate;
        phase += bodyHz * (1 + 0.5 * std::exp(-40 * t)) / rate;
        double body = std::exp(-25 * t) * std::sin(2 * PI * phase);
        // The filters run on steady noise and the decay is applied afterwards, so their ringing
        // fades with it.
        double noise = lp.Run(hp.Run(rng.Unit() * 2 - 1)) * std::exp(-decay * t);
        // tone runs from 0, noise alone, to 1, body alone. At 0.5 the mix is 0.5 body and 0.8
        // noise.
        v[i] = (tone * body + (1 - tone) * 1.6 * noise) * std::min(1.0, i / 8.0);
    }
    return ToSample("snare", v, uint32_t(rate), true);
}

namespace {

// Cymbal noise ends in a roll-off above top (24 dB an octave), as struck metal does; only
// the highest partials of bright sounds reach past 16 kHz.
struct RollOff {
    // Two equal 12 dB filters in series give the 24 dB. Both carry state from frame to frame, so
    // each sound builds its own.
    Biquad a, b;
    RollOff(double top, double rate)
        : a(Filter(false, top, 0.7, rate)), b(Filter(false, top, 0.7, rate)) {}
    double Run(double x) { return b.Run(a.Run(x)); }
};

}  // namespace

ItSample Hat(Rng &rng, double decay, double brightness, double topHz) {
    const double rate = 44100;
    // 6 / decay is when the envelope has dropped to e^-6, about 0.25 %; more frames would add only
    // size. decay 60 gives 0.1 s, while decay 10 hits the 0.35 s cap. decay must be above 0.
    int frames = int(rate * std::min(0.35, 6.0 / decay));
    std::vector<double> v(frames);
    Biquad hp = Filter(true, 6000 + 3000 * brightness, 0.8, rate);
    Biquad hp2 = Filter(true, 5000, 0.6, rate);
    RollOff top(topHz, rate);
    for (int i = 0; i < frames; ++i) {
        double t = i / rate;
        v[i] = top.Run(hp2.Run(hp.Run(rng.Unit() * 2 - 1))) * std::exp(-decay * t) *
               std::min(1.0, i / 4.0);
    }
    return ToSample("hat", v, uint32_t(rate), true);
}

ItSample MetalHat(Rng &rng, double decay, double baseHz, double topHz) {
    const double rate = 44100;
    // Six square waves at inharmonic ratios, as analogue drum machines build their hats.
    static const double RATIOS[6] = {1.0, 1.483, 1.80, 2.546, 2.63, 3.897};
    int frames = int(rate * std::min(0.35, 6.0 / decay));
    std::vector<double> v(frames);
    double phase[6];
    // Random phases keep the six squares from all switching together at the first frame.
    for (double &ph : phase) ph = rng.Unit();
    Biquad hp = Filter(true, 7000, 0.9, rate), hp2 = Filter(true, 5500, 0.7, rate);
    RollOff top(topHz, rate);
    for (int i = 0; i < frames; ++i) {
        double t = i / rate, sum = 0;
        for (int k = 0; k < 6; ++k) {
            phase[k] = std::fmod(phase[k] + baseHz * RATIOS[k] / rate, 1.0);
            sum += phase[k] < 0.5 ? 1 : -1;
        }
        double noise = 0.3 * (rng.Unit() * 2 - 1);
        // Dividing by six holds the squares within -1 to 1, so the noise stays a minor part
        // whatever their phases.
        v[i] = top.Run(hp2.Run(hp.Run(sum / 6 + noise))) * std::exp(-decay * t) *
               std::min(1.0, i / 4.0);
    }
    return ToSample("metal hat", v, uint32_t(rate), true);
}

ItSample Clap(Rng &rng) {
    const double rate = 32000;
    int frames = int(rate * 0.3);
    std::vector<double> v(frames);
    Biquad bp1 = Filter(true, 800, 0.8, rate), bp2 = Filter(false, 5000, 0.8, rate);
    for (int i = 0; i < frames; ++i) {
        double t = i / rate;
        double env = std::exp(-18 * t);
        // Three bursts 11 ms apart over a slower tail. Each drops to a fifth when the next begins,
        // keeping them distinct: at 11 ms the tail gives 0.82, the first burst 0.02 and the second
        // 1.2. Sums above 1 do no harm, as ToSample rescales.
        for (double burst : {0.0, 0.011, 0.022})
            if (t >= burst)
                env += 1.2 * std::exp(-220 * (t - burst)) * (t < burst + 0.011 ? 1 : 0.2);
        v[i] = bp2.Run(bp1.Run(rng.Unit() * 2 - 1)) * env;
    }
    return ToSample("clap", v, uint32_t(rate), true);
}

ItSample Crash(Rng &rng, double topHz) {
    const double rate = 32000;
    int frames = int(rate * 0.9);
    std::vector<double> v(frames);
    Biquad hp = Filter(true, 3000, 0.5, rate);
    // The cap keeps the cutoff below half the rate, which the filter formula needs: at 32000 Hz a
    // topHz of 18000 becomes 14400.
    RollOff top(std::min(topHz, 0.45 * rate), rate);
    for (int i = 0; i < frames; ++i) {
        double t = i / rate;
        // About 3 % of the level is left after 0.9 s, and ToSample's fade takes that to zero.
        v[i] = top.Run(hp.Run(rng.Unit() * 2 - 1)) * std::exp(-4.0 * t) * std::min(1.0, i / 30.0);
    }
    return ToSample("crash", v, uint32_t(rate), true);
}

}  // namespace modgen
