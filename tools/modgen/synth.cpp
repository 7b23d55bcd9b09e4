/*
 * Synthesises pitched instruments and drum hits from arithmetic alone and returns them as 16-bit
 * samples. For a pitched sound, MakeSound has Describe turn a family into a Tone recipe, partly by
 * random draws, and RenderTone sums that recipe's partials into a body followed by a loop that
 * joins itself exactly. The drums are written frame by frame as sweeps and filtered noise, and
 * some pass through Room before they are scaled. Both ways end in ToSample. The Rng is shared and
 * advanced by reference, so the order and number of draws decide how this sound and the ones after
 * it come out.
 */
#include "synth.h"

#include "biquad.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace modgen {
namespace {

constexpr double PI = 3.14159265358979323846;
// The pitch a sample must have when played at its c5Speed: trackers call middle C C-5, so this is
// 261.63 Hz.
constexpr double C5_HZ = 261.6255653005986;

// Scales to a common peak and converts; a short fade-out keeps unlooped ends click-free.
ItSample ToSample(const char *name, std::vector<double> v, uint32_t rate, bool fadeEnd) {
    // The floor keeps a silent buffer from dividing by zero below; it then comes out as plain
    // zeros.
    double peak = 1e-9;
    for (double x : v) peak = std::max(peak, std::fabs(x));
    if (fadeEnd) {
        // A buffer shorter than 256 frames is faded over its whole length. The last frame is
        // multiplied by 0 and the gain rises going backwards from there.
        size_t n = std::min<size_t>(v.size(), 256);
        for (size_t i = 0; i < n; ++i) v[v.size() - 1 - i] *= double(i) / n;
    }
    ItSample s;
    s.name = name;
    s.c5Speed = rate;
    s.data.reserve(v.size());
    // The peak lands at 29000 of 32767, which leaves some headroom. Since it was measured before
    // the fade, a peak inside the faded stretch ends up lower.
    for (double x : v) s.data.push_back(int16_t(std::lround(x / peak * 29000.0)));
    return s;
}

// The end is one past the last looped frame: RenderTone passes S + L, which is the sample's
// length.
void Loop(ItSample &s, uint32_t begin, uint32_t end) {
    s.loop = true;
    s.loopBegin = begin;
    s.loopEnd = end;
}

// RBJ cookbook filters.
Biquad Filter(bool highPass, double hz, double q, double rate) {
    // The centre frequency has to stay below half the rate, so callers with a variable cutoff
    // clamp it to 0.45 of the rate where it could come too high.
    double w = 2 * PI * hz / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
    double a0 = 1 + alpha;
    Biquad f;
    if (highPass) {
        f.b0 = (1 + c) / 2 / a0, f.b1 = -(1 + c) / a0, f.b2 = (1 + c) / 2 / a0;
    } else {
        f.b0 = (1 - c) / 2 / a0, f.b1 = (1 - c) / a0, f.b2 = (1 - c) / 2 / a0;
    }
    // All coefficients are divided by a0 here, so the filter needs no gain of its own when it
    // runs.
    f.a1 = -2 * c / a0, f.a2 = (1 - alpha) / a0;
    return f;
}

constexpr int CONTROL_POINTS_EVERY = 64;  // frames between updates of the partials' levels

// One sine of the sum. Its frequency is a whole number of cycles per loop, which is what lets the
// loop repeat without a seam; a fractional count would click at each pass.
struct Component {
    int k;           // partial number, 1-based; 0 for breath
    int64_t cycles;  // over the loop
    int64_t phase;   // in frames of the loop
    double decay;    // per second, over the body
    double onsetGain;
    std::vector<float> level;  // at each control point of the loop
};

// Periodic linear interpolation between a component's control points.
double LevelAt(const std::vector<float> &level, int64_t pos, int64_t loop) {
    // With a loop of 6400 frames and 100 points, frame 6368 gives x = 99.5, halfway between the
    // last point and the first. The wrap keeps the level continuous where the loop restarts. Here
    // pos must lie in 0 to loop - 1.
    double x = double(pos) * double(level.size()) / double(loop);
    size_t j = size_t(x) % level.size();
    double f = x - std::floor(x);
    return level[j] + (level[(j + 1) % level.size()] - level[j]) * f;
}

}  // namespace

// Lays out a body of S frames and then a loop of L frames, fills both from the same components,
// and shapes the result with onset, tremolo and attack noise. Everything that changes only once
// (decay, glide, brightness, chiff) must have settled by frame S, because whatever is still moving
// there would be repeated by the loop.
ItSample RenderTone(Rng &rng, const Tone &t, const char *name) {
    const double rate = t.hz * t.period;
    // The loop length is rounded to whole cycles of the fundamental, and each cycle is exactly
    // t.period frames. A bass with hz 130.81, loop 1.0 and period 100 gets 131 cycles, so L =
    // 13100 frames and the loop lasts 1.0014 s instead of 1.
    const int64_t cyclesPerLoop = std::max<int64_t>(1, std::llround(t.loop * t.hz));
    const int64_t L = cyclesPerLoop * t.period, S = std::llround(t.body * rate);
    const double loopSeconds = double(L) / rate, bodySeconds = double(S) / rate;
    const size_t controls = size_t(std::max<int64_t>(4, L / CONTROL_POINTS_EVERY));
    // Partials stay below 0.45 of the rate to avoid aliasing. As the rate is hz times period, that
    // allows at most 28 harmonics at a period of 64, 37 at 84 and 45 at 100, whatever the pitch.
    const double top = std::min(t.topHz, 0.45 * rate);

    std::vector<Component> parts;
    // Builds one component with a random start phase and a level curve over the loop. Its three
    // draws come in a fixed order, so adding, dropping or reordering one changes each later sound
    // from the same Rng.
    auto add = [&](int k, int64_t cycles, double decay, double onsetGain, double gain,
                   double shimmer) {
        Component c{k, cycles, int64_t(rng.Below(int(L))), decay, onsetGain, {}};
        double hz = double(cycles) / loopSeconds;
        // One to three whole waves of shimmer per loop, so the wavering also meets itself at the
        // loop point.
        int wander = 1 + rng.Below(3);
        double offset = rng.Unit();
        c.level.resize(controls);
        for (size_t j = 0; j < controls; ++j) {
            double u = double(j) / double(controls);
            // Breath components have k = 0 and skip t.level, whose formulas divide by k or index
            // tables with k - 1. The argument u runs from 0 towards 1 over the loop, so a recipe
            // that uses it must return to its start at u = 1.
            double l = k ? t.level(k, hz, u) : 1.0;
            c.level[j] = float(gain * l * (1 + shimmer * std::sin(2 * PI * (wander * u + offset))));
        }
        parts.push_back(std::move(c));
    };
    int count = t.ratios.empty() ? t.partials : int(t.ratios.size());
    for (int j = 0; j < t.layers; ++j) {
        // Layers are detuned by whole cycles per loop so that each still loops cleanly. With 3
        // layers, detune 1 and 209 cycles they run at 208, 209 and 210, and the outer two each
        // beat once per loop against the middle one.
        int64_t n = cyclesPerLoop + j * t.detune - (t.layers - 1) * t.detune / 2;
        // Dividing by the root of the layer count keeps the summed power roughly steady, which
        // matters because breath and chiff are added at fixed levels before the final scaling.
        double gain = (j == (t.layers - 1) / 2 ? 1.0 : 0.8) / std::sqrt(double(t.layers));
        for (int k = 1; k <= count; ++k) {
            // Without a ratio table, partials are harmonics sharpened as on a stiff string: with a
            // stretch of 0.0004, partial 16 sits at ratio 16.8.
            double ratio =
                t.ratios.empty() ? k * std::sqrt(1 + t.stretch * k * k) : t.ratios[size_t(k - 1)];
            // Inharmonic ratios are snapped to whole cycles too: ratio 3.93 over 105 cycles is
            // 412.65 and becomes 413.
            int64_t cycles = std::llround(ratio * double(n));
            double hz = double(cycles) / loopSeconds;
            if (cycles < 1 || hz >= top) continue;
            // The onset's extra brightness grows with height and is full four octaves above the
            // fundamental. With bright 0.25, a partial two octaves up starts at 0.25 to the power
            // 0.5, half its settled level, while the fundamental is unchanged.
            double octaves = std::clamp(std::log2(hz / t.hz) / 4, 0.0, 1.0);
            add(k, cycles, t.decay + t.decayPerPartial * (k - 1), std::pow(t.bright, octaves), gain,
                t.shimmer);
        }
    }
    // Breath noise is made of many sines at random whole cycle counts, because real noise could
    // not be looped without a seam. Each has amplitude breath * sqrt(2 / 240) and so power breath²
    // / 240, which puts the RMS of the sum at about breath before shimmer.
    if (t.breath > 0) {
        constexpr int GRAINS = 240;
        int64_t low = std::max<int64_t>(1, std::llround(t.breathLow * loopSeconds));
        // Keeping high at least one above low gives the draw below a range of at least one even
        // when top cuts the band away.
        int64_t high =
            std::max<int64_t>(low + 1, std::llround(std::min(t.breathHigh, top) * loopSeconds));
        for (int g = 0; g < GRAINS; ++g)
            add(0, low + int64_t(rng.Below(int(high - low))), 0, 1,
                t.breath * std::sqrt(2.0 / GRAINS), 0.6);
    }

    // One sine wave over the loop, so a component's phase in the loop is an exact integer index
    // rather than an accumulated fraction.
    std::vector<double> table(static_cast<size_t>(L));
    for (int64_t i = 0; i < L; ++i) table[size_t(i)] = std::sin(2 * PI * double(i) / double(L));
    std::vector<double> v(size_t(S + L), 0.0);
    // The onset's pitch glide, as an offset in frames of the tone's phase that is gone when
    // the loop begins.
    double tau = std::max(1.0, t.scoopTime * rate), scoop = 1 - std::pow(2.0, -t.scoopCents / 1200);
    // Subtracting this remainder makes the glide's slope exactly zero at frame S, so the pitch is
    // already true when the loop begins. For 30 cents, scoop is 0.0172 and the tone starts about
    // 1.7 % flat.
    double scoopEnd = std::exp(-double(S) / tau);
    auto glide = [&](double i) { return -scoop * (tau * (1 - std::exp(-i / tau)) - scoopEnd * i); };
    // Taken off the phase below so that the offset itself is zero at frame S and the body's phase
    // runs straight into the loop's.
    double glideAtLoop = glide(double(S));
    // The exponential's value at the end of the body. Subtracting and rescaling by it brings
    // colour to exactly 1 at the loop, where no brightness change is applied.
    double brightEnd = std::exp(-bodySeconds / t.brightTime);
    for (const Component &c : parts) {
        for (int64_t i = 0; i < S; ++i) {
            double sec = double(i) / rate;
            double colour =
                1 + (c.onsetGain - 1) * std::max(0.0, (std::exp(-sec / t.brightTime) - brightEnd) /
                                                          (1 - brightEnd));
            double phase = (double(c.cycles) * (double(i) + glide(double(i)) - glideAtLoop) +
                            double(c.phase)) /
                           double(L);
            // Counts the position backwards from the loop start, so level curves line up at frame
            // S. With S = 100 and L = 300, frame 0 reads position 200 and frame 100 reads position
            // 0. The second modulo is needed because C++ leaves a negative remainder for negative
            // numbers.
            int64_t pos = ((i - S) % L + L) % L;
            v[size_t(i)] += LevelAt(c.level, pos, L) * std::exp(-c.decay * sec) * colour *
                            std::sin(2 * PI * (phase - std::floor(phase)));
        }
        // The decay is frozen at its value at the end of the body; a level still falling inside
        // the loop would jump up at each repeat.
        double held = std::exp(-c.decay * bodySeconds);
        for (int64_t i = S; i < S + L; ++i)
            v[size_t(i)] +=
                LevelAt(c.level, i - S, L) * held * table[size_t((c.cycles * i + c.phase) % L)];
    }
    // These shape only the attack noise. They keep state between frames, so the frames below must
    // run in order.
    Biquad hp = Filter(true, t.chiffLow, 0.7, rate);
    Biquad lp = Filter(false, std::min(t.chiffHigh, 0.45 * rate), 0.7, rate);
    for (int64_t i = 0; i < S + L; ++i) {
        double sec = double(i) / rate;
        int64_t pos = ((i - S) % L + L) % L;
        // The onset must be shorter than the body, otherwise part of the rise would lie in the
        // loop and be heard at each pass. An onset of zero never reaches the division.
        double gain = sec < t.onset ? 0.5 - 0.5 * std::cos(PI * sec / t.onset) : 1.0;
        // Tremolo dips from full level by its depth: 0.12 swings the gain between 1 and 0.88. Its
        // count of cycles per loop must be whole for the ends to meet.
        gain *= 1 - t.tremolo *
                        (0.5 - 0.5 * std::cos(2 * PI * t.tremoloCycles * double(pos) / double(L)));
        v[size_t(i)] *= gain;
        // Attack noise is kept out of the loop, and the squared toLoop factor brings it to nothing
        // as the loop nears. The Rng advances here only for tones that have chiff.
        if (t.chiff > 0 && i < S) {
            double fadeIn = std::min(1.0, sec / 0.001), toLoop = 1 - double(i) / double(S);
            v[size_t(i)] += t.chiff * fadeIn * toLoop * toLoop * std::exp(-sec / t.chiffTime) *
                            lp.Run(hp.Run(rng.Unit() * 2 - 1));
        }
    }
    // The speed follows from the period alone, not from t.hz: 84 frames per cycle gives 21977. A
    // bass is computed at 130.81 Hz, so at C-5 it plays an octave higher and twice as fast, and
    // its times hold an octave lower. There is no end fade, since the last frame leads back to
    // frame S.
    ItSample s = ToSample(name, v, uint32_t(std::lround(C5_HZ * t.period)), false);
    Loop(s, uint32_t(S), uint32_t(S + L));
    return s;
}

namespace {

constexpr double C4_HZ = C5_HZ / 2;

// A resonance of the body or the vocal tract, as a level over frequency.
double Peak(double hz, double centre, double width) {
    // The level is 1 at the centre, a half at one width away and a fifth at two.
    double x = (hz - centre) / width;
    return 1 / (1 + x * x);
}

// The magnitude of a Butterworth low-pass, used to set partial levels instead of filtering the
// signal. Order 2 gives 0.71 at the cutoff and 0.24 an octave above it.
double LowPass(double hz, double cutoff, int order) {
    return 1 / std::sqrt(1 + std::pow(hz / cutoff, 2 * order));
}

double Saw(int k) { return 1.0 / k; }
// The width is the share of the cycle spent high; at 0.25 each fourth partial vanishes.
double Pulse(int k, double width) { return std::fabs(std::sin(PI * k * width)) / k; }
// Even partials are scaled by the given share: with 0.15, partial 2 has level 0.075 instead of
// 0.5.
double Odd(int k, double even) { return (k % 2 ? 1.0 : even) / k; }

// Sustained sounds: a soft body, then the held tone.
Tone Held(double body, double loop, int period = 84) {
    Tone t;
    t.body = body;
    t.loop = loop;
    t.period = period;
    return t;
}

// Struck and plucked sounds: a decay in the body, a quiet tail in the loop.
Tone Struck(double body, double loop, double decay, double perPartial) {
    Tone t = Held(body, loop);
    t.decay = decay;
    t.decayPerPartial = perPartial;
    t.onset = 0.0015;
    return t;
}

// Computed an octave below C-5, where basses are played. The 4500 Hz limit leaves about 34
// partials of the 60 asked for.
Tone Bass(double body, double loop) {
    Tone t = Held(body, loop, 100);
    t.hz = C4_HZ;
    t.topHz = 4500;
    t.partials = 60;
    return t;
}

// Three formant centres in hertz, used as Peak centres by the choir and voice recipes. The draw
// that picks a row counts the rows of VOWELS by hand, so a new row needs that number changed as
// well.
struct Vowel {
    double f1, f2, f3;
};
constexpr Vowel VOWELS[] = {{800, 1150, 2900}, {450, 800, 2830}, {350, 600, 2700}};

// Returns the recipe for one family, with a few values drawn so that two sounds of a family
// differ. The level functions outlive this call, so they must capture locals by value; a reference
// would dangle by the time RenderTone calls them.
Tone Describe(Rng &r, Family family) {
    switch (family) {
        case Family::Strings: {
            Tone t = Held(0.3, 1.5, 64);
            t.layers = 4, t.detune = 1, t.topHz = 7000;
            double body = r.Range(380, 520);
            t.level = [body](int k, double hz, double) {
                return Saw(k) *
                       (0.35 + Peak(hz, body, 180) + 0.6 * Peak(hz, 1250, 400) +
                        0.5 * Peak(hz, 2900, 700)) *
                       LowPass(hz, 4500, 2);
            };
            t.onset = 0.12, t.bright = 0.45, t.brightTime = 0.15, t.shimmer = 0.25;
            t.breath = 0.025, t.breathLow = 1500, t.breathHigh = 6000;
            t.chiff = 0.08, t.chiffLow = 2000, t.chiffHigh = 7000, t.chiffTime = 0.05;
            return t;
        }
        case Family::Choir:
        case Family::Voice: {
            bool choir = family == Family::Choir;
            Tone t = choir ? Held(0.3, 1.5, 64) : Held(0.25, 0.8);
            if (choir) t.layers = 5, t.detune = 1;
            Vowel v = VOWELS[r.Below(3)];
            t.level = [v](int k, double hz, double) {
                return std::pow(k, -1.2) * (0.04 + Peak(hz, v.f1, 90) + 0.6 * Peak(hz, v.f2, 110) +
                                            0.3 * Peak(hz, v.f3, 160));
            };
            t.onset = choir ? 0.15 : 0.06, t.shimmer = 0.3;
            t.breath = 0.035, t.breathLow = 1000, t.breathHigh = 6000;
            t.scoopCents = choir ? 0 : 30, t.scoopTime = 0.07;
            return t;
        }
        case Family::Organ: {
            Tone t = Held(0.08, 1.0, 64);
            t.layers = 2, t.detune = 1, t.partials = 16;
            // Indexed by partial number with an unused entry 0, so t.partials must not exceed 16.
            static constexpr double DRAWBARS[17] = {0, 1, 0.7, 0.5,  0.45, 0, 0.3, 0,  0.3,
                                                    0, 0, 0,   0.15, 0,    0, 0,   0.1};
            double tilt = r.Range(0.6, 1.4);
            // A tilt below 1 lifts the upper partials and one above 1 lowers them: at partial 8,
            // 0.6 gives a factor of 1.67 and 1.4 gives 0.71.
            t.level = [tilt](int k, double, double) {
                return DRAWBARS[k] * std::pow(tilt, -k / 8.0);
            };
            t.onset = 0.004, t.shimmer = 0.2, t.tremolo = 0.12, t.tremoloCycles = 6;
            t.chiff = 0.25, t.chiffLow = 1000, t.chiffHigh = 8000, t.chiffTime = 0.006;
            return t;
        }
        case Family::WarmPad: {
            Tone t = Held(0.25, 1.8, 64);
            t.layers = 3 + r.Below(3), t.detune = 1, t.topHz = 7000;
            double cutoff = r.Range(900, 2000), sweep = r.Range(0.6, 1.2);
            bool pulse = r.Chance(0.35);
            t.level = [=](int k, double hz, double u) {
                // The cutoff makes one full swing per loop and returns to its start, so the sweep
                // loops too. With a cutoff of 1000 and a sweep of 1 it moves between 500 and 2000
                // Hz.
                double fc = cutoff * std::pow(2.0, sweep * std::sin(2 * PI * u));
                double wave = pulse ? Pulse(k, 0.3 + 0.12 * std::sin(2 * PI * u)) : Saw(k);
                return wave * LowPass(hz, fc, 2);
            };
            t.onset = 0.2, t.bright = 0.6, t.brightTime = 0.2, t.shimmer = 0.1;
            return t;
        }
        case Family::GlassPad: {
            Tone t = Held(0.3, 1.5, 64);
            // The level table below has entries up to 12, which this partial count must not pass.
            t.layers = 3, t.detune = 1, t.partials = 12;
            t.level = [](int k, double, double) {
                static constexpr double LEVELS[13] = {0,    1,    0.55, 0.2,  0.35, 0.08, 0.12,
                                                      0.04, 0.08, 0.02, 0.03, 0.01, 0.02};
                return LEVELS[k];
            };
            t.onset = 0.25, t.shimmer = 0.5;
            t.breath = 0.012, t.breathLow = 3000, t.breathHigh = 7500;
            return t;
        }
        case Family::Flute: {
            Tone t = Held(0.15, 0.8);
            t.partials = 6;
            t.level = [](int k, double, double) {
                static constexpr double LEVELS[7] = {0, 1, 0.45, 0.18, 0.08, 0.04, 0.02};
                return LEVELS[k];
            };
            t.onset = 0.03, t.bright = 1.6, t.brightTime = 0.05, t.shimmer = 0.12;
            t.breath = 0.1, t.breathLow = 500, t.breathHigh = 7000;
            t.chiff = 0.3, t.chiffLow = 1500, t.chiffHigh = 6000, t.chiffTime = 0.03;
            t.scoopCents = 8;
            return t;
        }
        case Family::Clarinet: {
            Tone t = Held(0.12, 0.8);
            t.level = [](int k, double hz, double) { return Odd(k, 0.15) * LowPass(hz, 3500, 2); };
            t.onset = 0.025, t.shimmer = 0.1, t.bright = 0.6;
            t.breath = 0.04, t.breathLow = 800, t.breathHigh = 5000;
            t.chiff = 0.15, t.chiffTime = 0.02;
            return t;
        }
        case Family::Oboe: {
            Tone t = Held(0.12, 0.8);
            t.level = [](int k, double hz, double) {
                return std::pow(k, -0.7) * (0.1 + Peak(hz, 1100, 300) + 0.6 * Peak(hz, 2800, 500)) *
                       LowPass(hz, 6000, 2);
            };
            t.onset = 0.02, t.shimmer = 0.1, t.bright = 0.7;
            t.breath = 0.03, t.breathLow = 1000, t.breathHigh = 6000;
            t.chiff = 0.2, t.chiffTime = 0.015, t.scoopCents = 12;
            return t;
        }
        case Family::Brass: {
            Tone t = Held(0.2, 0.8);
            double formant = r.Range(900, 1500);
            t.level = [formant](int k, double hz, double) {
                return std::pow(k, -0.6) * (0.3 + Peak(hz, formant, 700)) * LowPass(hz, 6000, 2);
            };
            // With bright at 0.25 the upper partials start weak and open over the onset, while the
            // scoop lets the pitch rise into the note.
            t.onset = 0.03, t.bright = 0.25, t.brightTime = 0.12, t.shimmer = 0.15;
            t.scoopCents = 30, t.scoopTime = 0.06;
            t.breath = 0.02, t.breathLow = 1000, t.breathHigh = 6000;
            return t;
        }
        case Family::Violin: {
            Tone t = Held(0.2, 0.8);
            t.level = [](int k, double hz, double) {
                return Saw(k) *
                       (0.3 + Peak(hz, 290, 80) + 0.7 * Peak(hz, 500, 150) +
                        0.8 * Peak(hz, 3000, 800)) *
                       LowPass(hz, 6500, 2);
            };
            t.onset = 0.05, t.bright = 0.5, t.shimmer = 0.15, t.scoopCents = 10;
            t.breath = 0.03, t.breathLow = 2000, t.breathHigh = 7000;
            t.chiff = 0.15, t.chiffLow = 2000, t.chiffHigh = 7000, t.chiffTime = 0.03;
            return t;
        }
        case Family::SawLead:
        case Family::SquareLead: {
            Tone t = Held(0.15, 1.0);
            t.layers = 2, t.detune = 1;
            double cutoff = r.Range(1800, 4000), sweep = r.Range(0.3, 0.7);
            bool square = family == Family::SquareLead;
            t.level = [=](int k, double hz, double u) {
                double fc = cutoff * std::pow(2.0, sweep * std::sin(2 * PI * u));
                return (square ? Odd(k, 0.1) : Saw(k)) * LowPass(hz, fc, 2);
            };
            t.onset = 0.004, t.bright = 1.8, t.brightTime = 0.08, t.shimmer = 0.08;
            return t;
        }
        case Family::ChipLead: {
            Tone t = Held(0.02, 0.5);
            t.topHz = 8000;
            double width = r.Range(0.2, 0.4);
            t.level = [width](int k, double, double u) {
                // The width moves by 0.1 either way once per loop, staying within 0.1 to 0.5 for
                // the range drawn.
                return Pulse(k, width + 0.1 * std::sin(2 * PI * u));
            };
            t.onset = 0.002;
            return t;
        }
        case Family::Piano: {
            Tone t = Struck(1.0, 0.8, 1.5, 0.6);
            t.period = 64, t.stretch = 0.0004, t.topHz = 7000, t.shimmer = 0.06;
            double hardness = r.Range(2000, 4000);
            t.level = [hardness](int k, double hz, double) {
                return std::pow(k, -0.9) * LowPass(hz, hardness, 1);
            };
            t.chiff = 0.3, t.chiffLow = 300, t.chiffHigh = 4000, t.chiffTime = 0.012;
            return t;
        }
        case Family::ElectricPiano: {
            Tone t = Struck(0.8, 0.6, 1.2, 3.0);
            t.period = 64, t.partials = 7;
            double tine = r.Range(0.3, 0.7);
            t.level = [tine](int k, double, double) {
                static constexpr double LEVELS[8] = {0, 1, 0.3, 0.1, 0.03, 0, 0, 1};
                // Partial 7 takes the drawn tine level, so the table's last entry is not used. Its
                // decay is 1.2 + 6 * 3.0 = 19.2 per second, which leaves about 15 % after 0.1 s: a
                // short ping over a lasting fundamental.
                return k == 7 ? tine : LEVELS[k];
            };
            t.tremolo = r.Range(0.15, 0.35), t.tremoloCycles = 3;
            t.chiff = 0.1, t.chiffLow = 1500, t.chiffHigh = 6000, t.chiffTime = 0.005;
            return t;
        }
        case Family::Vibraphone:
        case Family::Marimba:
        case Family::Glockenspiel:
        case Family::Bells: {
            // One struck bar or bell. The ratios set how many partials RenderTone makes, so levels
            // needs an entry for each ratio.
            struct Bar {
                std::vector<double> ratios, levels;
                double body, loop, decay, perPartial, tremolo, chiffLow, chiffHigh;
            };
            static const Bar BARS[] = {
                {{1, 4, 10}, {1, 0.35, 0.12}, 0.8, 0.6, 0.8, 2.5, 0.45, 2000, 8000},
                {{1, 3.93, 9.2}, {1, 0.3, 0.1}, 0.7, 0.4, 3.0, 6.0, 0, 200, 2000},
                {{1, 2.76, 5.40, 8.93}, {1, 0.5, 0.25, 0.1}, 1.0, 0.5, 1.0, 1.5, 0, 3000, 9000},
                {{1, 2.02, 2.76, 3.92, 5.4, 6.8},
                 {1, 0.6, 0.5, 0.35, 0.25, 0.15},
                 1.0,
                 0.4,
                 0.8,
                 0.5,
                 0,
                 2000,
                 8000},
            };
            // The indices follow the order of the rows in BARS, so rows and choices must be
            // changed together.
            const Bar &b = BARS[family == Family::Vibraphone     ? 0
                                : family == Family::Marimba      ? 1
                                : family == Family::Glockenspiel ? 2
                                                                 : 3];
            Tone t = Struck(b.body, b.loop, b.decay, b.perPartial);
            t.period = 64;
            t.ratios = b.ratios;
            std::vector<double> levels = b.levels;
            // Holds its own copy of the levels, with partial 1 at index 0.
            t.level = [levels](int k, double, double) { return levels[size_t(k - 1)]; };
            t.tremolo = b.tremolo, t.tremoloCycles = b.tremolo > 0 ? 3 : 0, t.shimmer = 0.2;
            t.chiff = 0.2, t.chiffLow = b.chiffLow, t.chiffHigh = b.chiffHigh, t.chiffTime = 0.004;
            return t;
        }
        case Family::Harp:
        case Family::Guitar: {
            bool guitar = family == Family::Guitar;
            Tone t = guitar ? Struck(0.8, 0.5, 1.5, 1.0) : Struck(0.9, 0.5, 1.2, 0.8);
            double place = r.Range(0.12, 0.3);
            t.stretch = guitar ? 0.00005 : 0;
            t.level = [place, guitar](int k, double hz, double) {
                // Plucking at a fraction of the string weakens partials that have a node there: at
                // 0.2, partial 5 falls to the floor of 0.15.
                double pluck = 0.15 + std::fabs(std::sin(PI * k * place));
                return std::pow(k, -1.1) * pluck * (guitar ? 1 + 0.5 * Peak(hz, 2500, 800) : 1.0);
            };
            t.chiff = 0.15, t.chiffLow = 1000, t.chiffHigh = 5000, t.chiffTime = 0.004;
            t.shimmer = 0.05;
            return t;
        }
        case Family::FingerBass:
        case Family::UprightBass: {
            bool upright = family == Family::UprightBass;
            Tone t = Bass(upright ? 0.5 : 0.6, 1.0);
            t.decay = upright ? 1.5 : 0.8, t.decayPerPartial = upright ? 0.8 : 0.5;
            t.onset = 0.002, t.shimmer = 0.05;
            t.level = [upright](int k, double hz, double) {
                return upright ? std::pow(k, -1.5) * (1 + Peak(hz, 200, 80))
                               : std::pow(k, -1.1) * LowPass(hz, 1500, 2);
            };
            t.chiff = upright ? 0.3 : 0.2, t.chiffLow = 80, t.chiffHigh = upright ? 800 : 1500;
            t.chiffTime = upright ? 0.02 : 0.01;
            return t;
        }
        case Family::AcidBass:
        case Family::PulseBass:
        case Family::ReeseBass: {
            Tone t = Bass(0.1, 1.0);
            double cutoff = r.Range(500, 1200), sweep = r.Range(0.3, 0.8);
            Family f = family;
            if (f == Family::ReeseBass) t.layers = 3, t.detune = 1;
            t.level = [=](int k, double hz, double u) {
                double fc = cutoff * std::pow(2.0, sweep * std::sin(2 * PI * u));
                // The pulse bass also sweeps its width, between 0.18 and 0.42; the other two are
                // sawtooths, and the reese's three detuned layers beat against one another.
                double wave =
                    f == Family::PulseBass ? Pulse(k, 0.3 + 0.12 * std::sin(2 * PI * u)) : Saw(k);
                return wave * LowPass(hz, fc, 2);
            };
            t.onset = 0.002, t.bright = 2.0, t.brightTime = 0.08;
            return t;
        }
        case Family::SubBass:
        case Family::FmBass:
        case Family::ChipBass: {
            Tone t = Bass(0.2, family == Family::FmBass ? 1.0 : 0.8);
            // Drawn for all three families though only the FM bass uses it, so each of them
            // advances the Rng by the same amount here.
            double index = r.Range(1.5, 3.0);
            Family f = family;
            t.level = [=](int k, double, double) {
                if (f == Family::ChipBass) return k % 2 ? 1.0 / (k * k) : 0.0;
                if (f == Family::SubBass) return k == 1 ? 1.0 : k == 2 ? 0.2 : k == 3 ? 0.06 : 0.0;
                // A larger index keeps more upper partials: at 2, partial 3 has level 0.37.
                return std::exp(-(k - 1) / index);
            };
            t.onset = 0.002;
            t.shimmer = 0.06;
            if (f != Family::ChipBass) t.bright = 2.5, t.brightTime = 0.06;
            return t;
        }
    }
    return Tone{};
}

}  // namespace

// The enum's value is the index, so the names must stay in the order in which Family declares its
// values, and a new family needs its name at the same place.
const char *FamilyName(Family family) {
    static const char *NAMES[] = {
        "strings",      "choir",      "voice",      "organ",          "warm pad",    "glass pad",
        "flute",        "clarinet",   "oboe",       "brass",          "violin",      "saw lead",
        "square lead",  "chip lead",  "piano",      "electric piano", "vibraphone",  "marimba",
        "glockenspiel", "harp",       "guitar",     "bells",          "finger bass", "upright bass",
        "acid bass",    "pulse bass", "reese bass", "sub bass",       "fm bass",     "chip bass"};
    return NAMES[int(family)];
}

// Describe finishes its draws before RenderTone makes any, so the same Rng state and family give
// the same sound, while a second call gives a variant.
ItSample MakeSound(Rng &rng, Family family) {
    return RenderTone(rng, Describe(rng, family), FamilyName(family));
}

ItSample Kick(double startHz, double endHz, double sweep, double decay, double click) {
    const double rate = 22050;
    int frames = int(rate * 0.4);
    std::vector<double> v(frames);
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        double t = i / rate;
        double hz = endHz + (startHz - endHz) * std::exp(-sweep * t);
        // Phase is accumulated in cycles because the pitch changes each frame; computing it as hz
        // * t would bend the sweep wrongly.
        phase += hz / rate;
        double amp = std::exp(-decay * t) * std::min(1.0, i / 20.0);
        // The click is a 1800 Hz sine that fades within a few milliseconds. It is added outside
        // amp and so escapes the 20-frame fade-in, but it starts at zero itself.
        v[i] = amp * std::sin(2 * PI * phase) +
               click * std::exp(-300 * t) * std::sin(2 * PI * 1800 * t);
        // Soft clipping rounds the peaks and adds harmonics; a larger click therefore also drives
        // the body harder.
        v[i] = std::tanh(1.6 * v[i]);
    }
    ItSample s = ToSample("kick", v, uint32_t(rate), true);
    return s;
}

namespace {

// A small room after a drum: four damped combs into two all-passes (Schroeder), the tail
// falling by 60 dB over tail seconds, mixed in at wet; the sample grows by the tail.
void Room(std::vector<double> &v, double rate, double wet, double tail) {
    // No room leaves the buffer and its length untouched. Past this point tail must be above zero,
    // as it divides below.
    if (wet <= 0) return;
    static constexpr double COMBS[4] = {0.0297, 0.0371, 0.0411, 0.0437};
    static constexpr double PASSES[2] = {0.005, 0.0017};
    size_t dry = v.size();
    v.resize(dry + size_t(tail * rate), 0.0);
    std::vector<double> out(v.size(), 0.0);
    for (double delay : COMBS) {
        size_t d = size_t(delay * rate);
        // A sound passes the comb tail / delay times in tail seconds, and this gain brings the
        // total to a thousandth, or -60 dB. For a tail of 0.5 s and a delay of 0.0297 s it is
        // 0.66.
        double g = std::pow(10.0, -3 * delay / tail), damp = 0;
        std::vector<double> line(v.size(), 0.0);
        for (size_t i = 0; i < v.size(); ++i) {
            double back = i >= d ? line[i - d] : 0;
            damp += 0.4 * (back - damp);  // walls soak up the highs
            line[i] = v[i] + g * damp;
            // Only delayed sound goes out, so the dry hit is not doubled; the quarter averages the
            // four combs.
            out[i] += back / 4;
        }
    }
    for (double delay : PASSES) {
        size_t d = size_t(delay * rate);
        // The all-pass needs its undelayed input and its own earlier output at once, so the input
        // is copied before out is overwritten.
        std::vector<double> in = out;
        for (size_t i = 0; i < out.size(); ++i) {
            double x = in[i], yd = i >= d ? out[i - d] : 0, xd = i >= d ? in[i - d] : 0;
            out[i] = -0.7 * x + xd + 0.7 * yd;
        }
    }
    for (size_t i = 0; i < v.size(); ++i) v[i] += wet * out[i];
}

}  // namespace

ItSample Tom(double hz, double room) {
    const double rate = 22050;
    int frames = int(rate * 0.4);
    std::vector<double> v(frames);
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        double t = i / rate;
        // The pitch starts at 1.6 times hz and falls quickly towards it.
        phase += hz * (1 + 0.6 * std::exp(-30 * t)) / rate;
        // A stick's hit is sharp but not a step: rising over 2 ms on a smooth curve keeps
        // the onset from clicking.
        double rise = std::min(1.0, t / 0.002);
        v[i] = std::exp(-9 * t) * 0.5 * (1 - std::cos(PI * rise)) * std::sin(2 * PI * phase);
    }
    Room(v, rate, room, 0.5);
    return ToSample("tom", v, uint32_t(rate), true);
}

ItSample Snare(Rng &rng, double bodyHz, double tone, double decay, double room) {
    const double rate = 32000;
    int frames = int(rate * 0.35);
    std::vector<double> v(frames);
    Biquad hp = Filter(true, 900, 0.7, rate), lp = Filter(false, 9000, 0.7, rate);
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        double t = i / rate;
        // The body starts half again above bodyHz and drops within some tens of milliseconds.
        phase += bodyHz * (1 + 0.5 * std::exp(-40 * t)) / rate;
        double body = std::exp(-25 * t) * std::sin(2 * PI * phase);
        double noise = lp.Run(hp.Run(rng.Unit() * 2 - 1)) * std::exp(-decay * t);
        // At 0 tone leaves only noise and at 1 only the drum's body; the 1.6 makes up for level
        // the filters take from the noise.
        v[i] = (tone * body + (1 - tone) * 1.6 * noise) * std::min(1.0, i / 8.0);
    }
    Room(v, rate, room, 0.5);
    return ToSample("snare", v, uint32_t(rate), true);
}

namespace {

// Cymbal noise ends in a roll-off above top (24 dB an octave), as struck metal does; only
// the highest partials of bright sounds reach past 16 kHz.
struct RollOff {
    Biquad a, b;
    RollOff(double top, double rate)
        : a(Filter(false, top, 0.7, rate)), b(Filter(false, top, 0.7, rate)) {}
    double Run(double x) { return b.Run(a.Run(x)); }
};

}  // namespace

ItSample Hat(Rng &rng, double decay, double brightness, double topHz) {
    const double rate = 44100;
    // Stops once the envelope has fallen to exp(-6), about -52 dB, or at 0.35 s if that comes
    // first: a decay of 60 gives 0.1 s. The decay must be above zero.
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
    // Random start phases keep the six squares from all rising together on the first frame, and
    // make each hat a little different.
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
        // Dividing by six keeps the squares' sum within -1 to 1, so the noise stays a lesser part
        // of the mix before filtering.
        v[i] = top.Run(hp2.Run(hp.Run(sum / 6 + noise))) * std::exp(-decay * t) *
               std::min(1.0, i / 4.0);
    }
    return ToSample("metal hat", v, uint32_t(rate), true);
}

ItSample Clap(Rng &rng) {
    const double rate = 32000;
    int frames = int(rate * 0.3);
    std::vector<double> v(frames);
    // A high-pass and a low-pass in series, which together pass roughly 800 to 5000 Hz.
    Biquad bp1 = Filter(true, 800, 0.8, rate), bp2 = Filter(false, 5000, 0.8, rate);
    for (int i = 0; i < frames; ++i) {
        double t = i / rate;
        double env = std::exp(-18 * t);
        // Three quick bursts 11 ms apart over a slower tail imitate several hands. Each burst
        // drops to a fifth once its 11 ms are over, so the next stands out: the envelope is 2.2 at
        // the start and back near 2.0 at the second burst.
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
    // At this rate nothing above 16000 Hz can exist, so a higher top is brought down to 14400 Hz
    // to keep the filter valid.
    RollOff top(std::min(topHz, 0.45 * rate), rate);
    for (int i = 0; i < frames; ++i) {
        double t = i / rate;
        // The envelope is still at about 3 % when the 0.9 s end, so the fade in ToSample is what
        // stops the crash without a click.
        v[i] = top.Run(hp.Run(rng.Unit() * 2 - 1)) * std::exp(-4.0 * t) * std::min(1.0, i / 30.0);
    }
    return ToSample("crash", v, uint32_t(rate), true);
}

}  // namespace modgen
