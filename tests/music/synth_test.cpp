// The synthesised samples: loops that join without a click, unlooped ends that settle on
// silence, and tonal samples that sound middle C at their C-5 speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "fft.h"
#include "piece.h"
#include "synth.h"

using namespace modgen;

namespace {

// A sound under test. The generators share one signature, so those that need no randomness ignore
// the Rng; tonal marks the ones whose pitch is checked.
struct Made {
    const char *name;
    std::function<ItSample(Rng &)> make;
    bool tonal;
};

const Made SOUNDS[] = {
    {"kick", [](Rng &) { return Kick(150, 48, 30, 8, 0.3); }, false},
    {"tom", [](Rng &) { return Tom(110, 0); }, false},
    {"tom in a room", [](Rng &) { return Tom(110, 0.4); }, false},
    {"snare", [](Rng &r) { return Snare(r, 200, 0.35, 16, 0); }, false},
    {"snare in a room", [](Rng &r) { return Snare(r, 200, 0.35, 16, 0.4); }, false},
    {"hat", [](Rng &r) { return Hat(r, 40, 0.5, 11000); }, false},
    {"metal hat", [](Rng &r) { return MetalHat(r, 30, 320, 12000); }, false},
    {"clap", [](Rng &r) { return Clap(r); }, false},
    {"crash", [](Rng &r) { return Crash(r, 10000); }, false},
};

// Every family of tonal sounds, by name; struck metal has no single pitch to check.
std::vector<Made> Families() {
    std::vector<Made> all;
    for (int f = 0; f <= int(Family::ChipBass); ++f) {
        Family family = Family(f);
        bool metal = family == Family::Bells || family == Family::Glockenspiel ||
                     family == Family::Vibraphone || family == Family::Marimba;
        all.push_back(
            {FamilyName(family), [family](Rng &r) { return MakeSound(r, family); }, !metal});
    }
    return all;
}

std::vector<Made> Everything() {
    std::vector<Made> all(std::begin(SOUNDS), std::end(SOUNDS));
    for (const Made &m : Families()) all.push_back(m);
    return all;
}

// The sample as played at C-5 for the given frames, following its loop.
std::vector<int16_t> PlayOut(const ItSample &s, size_t frames) {
    std::vector<int16_t> out;
    for (size_t i = 0; out.size() < frames && i < s.data.size(); ++i) {
        out.push_back(s.data[i]);
        // The loop's ++i follows, so i is set one before loopBegin. With loopBegin 0 it wraps to
        // the largest size_t and the increment brings it back to 0. A loop from 2 to 5 plays 0 1 2
        // 3 4 2 3 4.
        if (s.loop && i + 1 == s.loopEnd) i = size_t(s.loopBegin) - 1;
    }
    return out;
}

// Fundamental by autocorrelation over 60..2000 Hz, refined between lags.
double PitchHz(const ItSample &sample) {
    ItSample s = sample;
    s.data = PlayOut(sample, 16384);
    // Skipping the first quarter passes over the attack. The 1024 frames kept behind the window
    // hold the longest lag, 735 at 44100 Hz. The subtraction is unsigned, so the played-out sample
    // must leave more than 1024 frames after from.
    size_t from = s.data.size() / 4, n = std::min<size_t>(4096, s.data.size() - from - 1024);
    double best = -1;
    int bestLag = 0;
    // The two extra entries leave a zero after the last lag tried, so reading bestLag + 1 stays in
    // bounds.
    std::vector<double> corr(s.c5Speed / 60 + 2, 0);
    for (int lag = int(s.c5Speed / 2000); lag < int(corr.size()) - 1; ++lag) {
        double c = 0;
        for (size_t i = 0; i < n; ++i) c += double(s.data[from + i]) * s.data[from + i + lag];
        corr[lag] = c;
        if (c > best) best = c, bestLag = lag;
    }
    // The first peak within 10% of the best avoids octave errors.
    for (int lag = int(s.c5Speed / 2000) + 1; lag < bestLag; ++lag)
        if (corr[lag] > 0.9 * best && corr[lag] >= corr[lag - 1] && corr[lag] >= corr[lag + 1]) {
            bestLag = lag;
            break;
        }
    double a = corr[bestLag - 1], b = corr[bestLag], c = corr[bestLag + 1];
    // The peak of the parabola through the three points: 8, 10, 9 gives a shift of 0.17 towards
    // the higher neighbour. Whole lags near 169 are about 0.6% apart, too coarse for the 0.3%
    // allowed by the pitch test.
    double shift = 0.5 * (a - c) / (a - 2 * b + c);
    return s.c5Speed / (bestLag + shift);
}

}  // namespace

TEST(Synth, LoopsJoinWithoutAClickAndEndsSettle) {
    for (const Made &m : Everything()) {
        SCOPED_TRACE(m.name);
        Rng rng{42};
        ItSample s = m.make(rng);
        ASSERT_FALSE(s.data.empty());
        int peak = 0;
        for (int16_t v : s.data) peak = std::max(peak, std::abs(int(v)));
        EXPECT_GT(peak, 20000) << "samples are written near full scale";
        if (s.loop) {
            ASSERT_LT(s.loopBegin, s.loopEnd);
            ASSERT_LE(s.loopEnd, s.data.size());
            int largestStep = 0;
            for (uint32_t i = s.loopBegin + 1; i < s.loopEnd; ++i)
                largestStep = std::max(largestStep, std::abs(s.data[i] - s.data[i - 1]));
            int seam = std::abs(s.data[s.loopBegin] - s.data[s.loopEnd - 1]);
            EXPECT_LE(seam, largestStep * 11 / 10 + 16);
        } else {
            EXPECT_LT(std::abs(int(s.data.back())), 200) << "an unlooped end must not click";
        }
    }
}

TEST(Synth, TonalSamplesSoundMiddleCAtTheirSpeed) {
    for (const Made &m : Families()) {
        if (!m.tonal) continue;
        SCOPED_TRACE(m.name);
        Rng rng{7};
        EXPECT_NEAR(PitchHz(m.make(rng)), 261.63, 261.63 * 0.003);  // within 5 cents
    }
}

// Cymbals end in a roll-off as struck metal does: played at their own rate, what lies above
// 12 kHz is a small part of them, and a lower top leaves much less there.
TEST(Synth, CymbalsFallOffAboveTheirTop) {
    // Power at 12 kHz and above relative to the whole, in dB. Samples shorter than 16384 frames
    // are padded with zeros and longer ones cut. Bin 0, the constant offset, is left out, and the
    // 1e-9 floors avoid dividing by zero or taking the logarithm of zero.
    auto above12k = [](const ItSample &s) {
        std::vector<std::complex<double>> x(1 << 14);
        for (size_t i = 0; i < x.size() && i < s.data.size(); ++i) x[i] = s.data[i];
        Fft(x);
        double high = 0, all = 1e-9;
        for (size_t k = 1; k < x.size() / 2; ++k) {
            double p = std::norm(x[k]);
            all += p;
            if (double(k) * s.c5Speed / double(x.size()) >= 12000) high += p;
        }
        return 10 * std::log10(std::max(high, 1e-9) / all);
    };
    struct Case {
        const char *name;
        std::function<ItSample(Rng &, double top)> make;
    } cases[] = {
        {"hat", [](Rng &r, double top) { return Hat(r, 40, 1.0, top); }},
        {"metal hat", [](Rng &r, double top) { return MetalHat(r, 40, 350, top); }},
        {"crash", [](Rng &r, double top) { return Crash(r, top); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Equal seeds give both renders the same random sequence, so the top frequency is what
        // differs between them.
        Rng a{3}, b{3};
        double bright = above12k(c.make(a, 13000)), dark = above12k(c.make(b, 7000));
        // At most a quarter of the power may lie above 12 kHz, and the lower top must cut that
        // share at least tenfold again.
        EXPECT_LT(bright, -6);
        EXPECT_LT(dark, bright - 10);
    }
}

// Each family holds a loop long enough to carry its movement (at least 0.3 s at C-5, so
// no single-cycle drone), centred on zero (no DC to thump when a note starts or stops),
// starting from silence so that a note never begins with a click, and moving: the loop's
// first and second halves differ, where a static wave would repeat them.
TEST(Synth, FamiliesLoopLongMoveAndStartFromSilence) {
    for (const Made &m : Families()) {
        SCOPED_TRACE(m.name);
        Rng rng{11};
        ItSample s = m.make(rng);
        ASSERT_TRUE(s.loop);
        uint32_t frames = s.loopEnd - s.loopBegin;
        EXPECT_GE(double(frames) / s.c5Speed, 0.3);
        double mean = 0, power = 0;
        for (uint32_t i = s.loopBegin; i < s.loopEnd; ++i) {
            mean += s.data[i];
            power += double(s.data[i]) * s.data[i];
        }
        mean /= frames;
        EXPECT_LT(std::fabs(mean), 0.01 * std::sqrt(power / frames));
        EXPECT_LE(std::abs(int(s.data[0])), 64);
        // Level over the loop in eighths: a tone that moves does not hold one level throughout.
        std::vector<double> eighth(8, 0);
        for (uint32_t i = 0; i < frames; ++i)
            eighth[i * 8 / frames] += double(s.data[s.loopBegin + i]) * s.data[s.loopBegin + i];
        double lo = *std::min_element(eighth.begin(), eighth.end());
        double hi = *std::max_element(eighth.begin(), eighth.end());
        EXPECT_GT(hi / lo, 1.05) << "a static loop";
    }
}

// A role left out of the line-up gets no instrument (its index stays 0) while the others
// keep theirs; the whole line-up builds every role. The arpeggio and the counter-line may
// still rest by the piece's own choice of voices, so only their absence is checked.
TEST(Instruments, LineUpLeavesOutExactlyTheRolesItDrops) {
    struct Case {
        const char *name;
        bool LineUp::*role;
        int Piece::*instrument;
    } cases[] = {
        {"drums", &LineUp::drums, &Piece::kick}, {"bass", &LineUp::bass, &Piece::bass},
        {"pad", &LineUp::pad, &Piece::pad},      {"arp", &LineUp::arp, &Piece::arp},
        {"lead", &LineUp::lead, &Piece::lead},   {"counter", &LineUp::counter, &Piece::counter},
        {"bell", &LineUp::bell, &Piece::bell},
    };
    auto make = [](const LineUp &lineUp) {
        Piece p;
        p.plan = {1234, Style::Trance, 138, 9, true};
        p.style = &InfoOf(Style::Trance);
        p.sound = Rng{99};
        p.lineUp = lineUp;
        MakeInstruments(p);
        return p;
    };
    auto optional = [](const Case &c) {
        return c.role == &LineUp::arp || c.role == &LineUp::counter;
    };
    Piece full = make(LineUp{});
    for (const Case &c : cases) {
        if (!optional(c)) {
            EXPECT_NE(full.*c.instrument, 0) << c.name;
        }
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LineUp lineUp;
        lineUp.*c.role = false;
        Piece p = make(lineUp);
        EXPECT_EQ(p.*c.instrument, 0);
        for (const Case &other : cases) {
            if (other.role != c.role && !optional(other)) {
                EXPECT_NE(p.*other.instrument, 0) << other.name;
            }
        }
    }
}
