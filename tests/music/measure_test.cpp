// The figures the music check judges the playlist by, on signals whose answers are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "measure.h"
#include "test_modules.h"

using namespace modgen;

namespace {

// A 1 kHz sine of the given amplitudes, with silence (amplitude 0) where asked.
Rendered Tone(double seconds, double left, double right) {
    Rendered r;
    r.loaded = true;
    size_t n = size_t(seconds * RENDER_RATE);
    for (size_t i = 0; i < n; ++i) {
        double s = std::sin(2 * std::acos(-1.0) * 1000.0 * double(i) / RENDER_RATE);
        r.left.push_back(float(left * s));
        r.right.push_back(float(right * s));
    }
    return r;
}

void Append(Rendered &a, const Rendered &b) {
    a.left.insert(a.left.end(), b.left.begin(), b.left.end());
    a.right.insert(a.right.end(), b.right.begin(), b.right.end());
}

}  // namespace

TEST(Measure, LoudnessPeakAndBalanceOfKnownTones) {
    // BS.1770: a full-scale 1 kHz sine in both channels reads 0 LUFS (K-weighting is near
    // unity at 1 kHz, and the two channels add).
    // Channels add by power: amplitudes 0.2 and 0.1 carry 2.5 times the power of 0.1 twice.
    struct Case {
        double left, right, lufs, peakDb, balanceDb;
    };
    const Case cases[] = {
        {1.0, 1.0, 0.0, 0.0, 0.0},
        {0.1, 0.1, -20.0, -20.0, 0.0},
        {0.2, 0.1, -20.0 + 10 * std::log10(2.5), 20 * std::log10(0.2), 6.02},
        {0.05, 0.1, -20.0 + 10 * std::log10(0.625), -20.0, -6.02},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << " / " << c.right);
        Figures f = Measure(Tone(5, c.left, c.right));
        EXPECT_NEAR(f.loudness, c.lufs, 0.1);
        EXPECT_NEAR(f.peakDb, c.peakDb, 0.01);
        EXPECT_NEAR(f.balanceDb, c.balanceDb, 0.05);
    }
}

TEST(Measure, SilenceAtTheStartInTheMiddleAndAtTheEnd) {
    struct Case {
        double lead, gap, tail;
    };
    for (Case c : {Case{0, 0, 0}, Case{0.5, 3.0, 1.5}, Case{2.0, 0.3, 0}, Case{0, 0, 4.0}}) {
        SCOPED_TRACE(testing::Message() << c.lead << " " << c.gap << " " << c.tail);
        Rendered r = Tone(c.lead, 0, 0);
        Append(r, Tone(2, 0.5, 0.5));
        Append(r, Tone(c.gap, 0, 0));
        Append(r, Tone(2, 0.5, 0.5));
        Append(r, Tone(c.tail, 0, 0));
        Figures f = Measure(r);
        EXPECT_NEAR(f.leadingSilence, c.lead, 0.011);
        EXPECT_NEAR(f.longestSilence, c.gap, 0.021);
        EXPECT_NEAR(f.trailingSilence, c.tail, 0.011);
    }
    // Quiet is not silence: -50 dBFS counts as sound.
    Rendered r = Tone(1, 0.5, 0.5);
    Append(r, Tone(3, 0.00316, 0.00316));
    Append(r, Tone(1, 0.5, 0.5));
    EXPECT_NEAR(Measure(r).longestSilence, 0.0, 0.011);
}

// The render keeps the score as it was played: each row once, where it began, with its note
// events; and a channel rendered alone is that channel and nothing else. The fixture's bass
// plays alone, a note every 8 rows of 120 ms and a cut 4 rows after each.
TEST(Render, RowsAndNoteEventsWhereTheySoundAndOneChannelAlone) {
    const std::vector<uint8_t> bytes = BandFixture(Flaw::Clicks);
    const size_t ROW = RENDER_RATE * 12 / 100;
    Rendered mix = Render(bytes);
    ASSERT_TRUE(mix.loaded);
    ASSERT_EQ(mix.rowFrames.size(), 100u);  // none for the wrap to the start at the end
    for (size_t k = 0; k < mix.rowFrames.size(); ++k) {
        EXPECT_GT(mix.rowFrames[k], k * ROW) << k;
        EXPECT_LE(mix.rowFrames[k], k * ROW + READ_FRAMES) << k;
    }
    ASSERT_EQ(mix.strikes.size(), 25u);
    for (const Strike &s : mix.strikes) {
        SCOPED_TRACE(s.row);
        EXPECT_EQ(s.channel, 1);
        EXPECT_EQ(s.row % 4, 0);
        EXPECT_EQ(s.IsNote(), s.row % 8 == 0);
        EXPECT_EQ(s.instrument, s.IsNote() ? 2 : 0);
        EXPECT_EQ(s.frame, mix.rowFrames[size_t(s.row)]);
    }
    Rendered lead = Render(bytes, 0), bass = Render(bytes, 1);
    EXPECT_TRUE(std::all_of(lead.left.begin(), lead.left.end(), [](float v) { return v == 0; }));
    EXPECT_EQ(bass.left, mix.left);
    EXPECT_EQ(bass.right, mix.right);
}
