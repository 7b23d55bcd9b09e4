// The IT writer checked by reading its output back with libopenmpt.
#include <gtest/gtest.h>

#include <cmath>
#include <libopenmpt/libopenmpt.hpp>
#include <sstream>

#include "it_writer.h"
#include "test_modules.h"

using namespace modgen;

namespace {

// The stream is static because the module keeps a reference to its log for as long as it lives,
// and it is returned to the caller. Sending the log there keeps loader messages out of the test
// output.
std::unique_ptr<openmpt::module> Load(const std::vector<uint8_t> &bytes) {
    static std::ostringstream quiet;
    return std::make_unique<openmpt::module>(bytes, quiet);
}

// Seconds of rendered output after which it stays below -60 dBFS.
double AudibleSeconds(openmpt::module &mod) {
    std::vector<float> l(4096), r(4096);
    size_t total = 0, audible = 0;
    // read returns 0 once the song is over, which ends the loop. Reading moves the module's
    // position forward, so this measures from wherever the caller left it.
    while (size_t n = mod.read(44100, l.size(), l.data(), r.data())) {
        // Each louder frame overwrites the mark, so a silent gap inside the song does not end the
        // count. If the last such frame is number 99 of the second block, audible is 4096 + 99 + 1
        // = 4196 frames, about 0.095 s.
        for (size_t i = 0; i < n; ++i)
            if (std::fabs(l[i]) > 1e-3f || std::fabs(r[i]) > 1e-3f) audible = total + i + 1;
        total += n;
    }
    return double(audible) / 44100;
}

// One note at the top of a single-channel pattern that is played once, so the song's length
// follows from rows, speed and tempo alone. Tests adjust the returned module before writing it.
ItModule OneSampleModule(ItSample sample, int rows) {
    ItModule m;
    m.samples.push_back(std::move(sample));
    m.instruments.push_back(ItInstrument{});
    ItPattern p(rows, 1);
    // Note 60, instrument 1, volume 64, no effect. Instruments count from 1 in a cell, though
    // m.instruments is indexed from 0.
    p.At(0, 0) = {60, 1, 64, 0, 0};
    m.patterns.push_back(p);
    m.orders = {0};
    return m;
}

}  // namespace

TEST(ItWriter, FixtureLengthMatchesWhatWasAskedAndSoundsToTheEnd) {
    for (double seconds : {0.5, 1.0, 2.37, 10.0, 61.2}) {
        SCOPED_TRACE(seconds);
        auto mod = Load(FixtureModule(seconds, 3));
        EXPECT_NEAR(mod->get_duration_seconds(), seconds, 0.005);
        // libopenmpt renders a short tail after the last row; the tone must reach the end.
        EXPECT_GE(AudibleSeconds(*mod), seconds - 0.01);
    }
}

TEST(ItWriter, FixtureVariantsSoundDifferent) {
    std::vector<std::vector<float>> renders;
    for (int variant : {0, 1, 2}) {
        auto mod = Load(FixtureModule(1.0, variant));
        std::vector<float> l(4410), r(4410);
        // The buffers hold 4410 frames, so the first 0.1 s is compared, and renders keeps just the
        // left channel.
        mod->read(44100, l.size(), l.data(), r.data());
        renders.push_back(l);
    }
    for (size_t a = 0; a < renders.size(); ++a)
        for (size_t b = a + 1; b < renders.size(); ++b) {
            // The mean absolute difference per frame must pass 0.01 for each pair, so a change
            // confined to a few frames is not enough.
            double diff = 0;
            for (size_t i = 0; i < renders[a].size(); ++i)
                diff += std::fabs(renders[a][i] - renders[b][i]);
            EXPECT_GT(diff / renders[a].size(), 0.01) << a << " vs " << b;
        }
}

TEST(ItWriter, HeaderNamesAndMessageReadBack) {
    ItModule m = OneSampleModule(ItSample{"saw", std::vector<int16_t>(100, 1000)}, 32);
    // An IT song name field has 26 bytes with its terminating zero, so 25 characters is the
    // longest title that comes back whole.
    m.name = "A Title Of Exactly 25 Chr";
    m.message = "first line\nby Nobody In Particular";
    m.instruments[0].name = "lead";
    m.initialTempo = 140;
    m.initialSpeed = 3;
    auto mod = Load(WriteIt(m));
    EXPECT_EQ(mod->get_metadata("type"), "it");
    EXPECT_EQ(mod->get_metadata("tracker"), "Impulse Tracker 2.14");
    EXPECT_EQ(mod->get_metadata("title"), m.name);
    EXPECT_EQ(mod->get_metadata("message"), m.message);
    EXPECT_EQ(mod->get_instrument_names(), std::vector<std::string>{"lead"});
    EXPECT_EQ(mod->get_sample_names(), std::vector<std::string>{"saw"});
    // Nothing has been rendered yet, so the current tempo and speed are still the initial ones
    // from the header.
    EXPECT_EQ(mod->get_current_tempo(), 140);
    EXPECT_EQ(mod->get_current_speed(), 3);

    // A song name longer than the field is cut, never run into the next field.
    m.name = std::string(40, 'x');
    EXPECT_EQ(Load(WriteIt(m))->get_metadata("title"), std::string(25, 'x'));
}

TEST(ItWriter, OrdersSkipMarksAndPatternLengthsGiveTheDuration) {
    ItModule m = OneSampleModule(ItSample{"s", std::vector<int16_t>(100, 1000)}, 40);
    m.patterns.push_back(ItPattern(100, 1));
    // Order 254 is the IT skip mark: playback steps over it and plays patterns 1, 0, 1. That is
    // 100 + 40 + 100 = 240 rows, or 28.8 s at 0.12 s a row.
    m.orders = {1, 254, 0, 1};
    m.initialTempo = 125;
    // A tick lasts 2.5 / tempo seconds, here 20 ms, and a row lasts speed ticks.
    m.initialSpeed = 6;  // 120 ms a row
    auto mod = Load(WriteIt(m));
    EXPECT_NEAR(mod->get_duration_seconds(), (100 + 40 + 100) * 0.12, 0.001);
    EXPECT_EQ(mod->get_num_patterns(), 2);
}

TEST(ItWriter, PackedCellsReadBackAsWritten) {
    // Repeats in a channel exercise the "same as last" mask bits; a change of mask in the
    // middle and a gap exercise mask memory.
    struct Case {
        int row, channel;
        ItCell cell;
        const char *note, *instrument, *volume, *effect;
    };
    // The volume column shares one number range: 0 to 64 is a volume, 128 upwards a panning
    // position, 193 upwards a portamento to the note, and -1 means empty. The text read back is
    // hexadecimal, so 64 shows as v40 and 128 + 10 as p0A.
    const Case cases[] = {
        {0, 0, {60, 1, 64, FX('D'), 0x0F}, "C-5", "01", "v40", "D0F"},
        {1, 0, {60, 1, 64, FX('D'), 0x0F}, "C-5", "01", "v40", "D0F"},
        {2, 0, {62, 1, 32, FX('D'), 0x0F}, "D-5", "01", "v20", "D0F"},
        {3, 0, {NOTE_OFF, 0, -1, 0, 0}, "===", "..", " ..", "..."},
        {5, 0, {NOTE_CUT, 0, -1, FX('S'), 0xC3}, "^^^", "..", " ..", "SC3"},
        {6, 0, {NOTE_FADE, 2, -1, 0, 0}, "~~~", "02", " ..", "..."},
        {0, 3, {48, 2, 128 + 10, FX('H'), 0x44}, "C-4", "02", "p0A", "H44"},
        {1, 3, {NOTE_NONE, 0, -1, FX('H'), 0x44}, "...", "..", " ..", "H44"},
        {2, 3, {NOTE_NONE, 0, 193 + 3, FX('J'), 0x37}, "...", "..", "g03", "J37"},
        {63, 3, {119, 2, 0, FX('T'), 0x90}, "B-9", "02", "v00", "T90"},
        {10, 7, {0, 1, -1, FX('V'), 0x40}, "C-0", "01", " ..", "V40"},
    };
    ItModule m = OneSampleModule(ItSample{"s", std::vector<int16_t>(100, 1000)}, 64);
    m.instruments.push_back(ItInstrument{});
    // The cases reach channel 7 and row 63, so the one-channel pattern is replaced. The second
    // instrument is there for the cells that name number 2.
    m.patterns[0] = ItPattern(64, 8);
    for (const Case &c : cases) m.patterns[0].At(c.row, c.channel) = c.cell;
    auto mod = Load(WriteIt(m));
    ASSERT_EQ(mod->get_pattern_num_rows(0), 64);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " channel " << c.channel);
        auto field = [&](int command) {
            return mod->format_pattern_row_channel_command(0, c.row, c.channel, command);
        };
        EXPECT_EQ(field(openmpt::module::command_note), c.note);
        EXPECT_EQ(field(openmpt::module::command_instrument), c.instrument);
        // The effect letter and its value are separate fields. An empty volume column gives a
        // blank letter and two dots, hence the leading space in the expected text.
        EXPECT_EQ(
            field(openmpt::module::command_volumeffect) + field(openmpt::module::command_volume),
            c.volume);
        EXPECT_EQ(
            field(openmpt::module::command_effect) + field(openmpt::module::command_parameter),
            c.effect);
    }
    // Cells never written stay empty, even between packed neighbours.
    EXPECT_EQ(mod->format_pattern_row_channel_command(0, 4, 0, openmpt::module::command_note),
              "...");
    EXPECT_EQ(mod->format_pattern_row_channel_command(0, 3, 3, openmpt::module::command_effect),
              ".");
}

TEST(ItWriter, LoopedSampleSustainsAndUnloopedSampleStops) {
    const uint32_t frames = 4410;  // 0.1 s at C-5
    std::vector<int16_t> wave(frames);
    for (uint32_t i = 0; i < frames; ++i) wave[i] = int16_t(i % 100 < 50 ? 8000 : -8000);
    struct Case {
        bool loop, pingPong;
        double audibleSeconds;
    };
    for (Case c : {Case{false, false, 0.1}, Case{true, false, 2.0}, Case{true, true, 2.0}}) {
        SCOPED_TRACE(testing::Message() << c.loop << c.pingPong);
        ItSample s{"pulse", wave};
        s.loop = c.loop;
        s.pingPong = c.pingPong;
        // The loop points are set in the unlooped case too, so the flag alone must decide whether
        // the sample repeats.
        s.loopBegin = 1000;
        s.loopEnd = frames;
        ItModule m = OneSampleModule(s, 50);
        m.initialTempo = 250;
        m.initialSpeed = 4;  // 40 ms a row: 2 s
        auto mod = Load(WriteIt(m));
        double audible = AudibleSeconds(*mod);
        EXPECT_GE(audible, c.audibleSeconds - 0.01);
        // The upper bound leaves room for the short tail after the last row, yet still fails if
        // the unlooped sample carries on.
        EXPECT_LT(audible, c.audibleSeconds + 0.15);
    }
}

TEST(ItWriter, VolumeEnvelopeAndFadeOutShapeTheNote) {
    // A 0.2 s decay to zero ends the note early; without the envelope it sounds to the end.
    std::vector<int16_t> wave(100);
    // 0.0628318 is 2 pi / 100, so the 100 frames hold one whole cycle and the loop joins smoothly.
    for (int i = 0; i < 100; ++i) wave[i] = int16_t(std::lround(9000 * std::sin(i * 0.0628318)));
    ItSample s{"sine", wave};
    s.loop = true;
    s.loopEnd = 100;
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        ItModule m = OneSampleModule(s, 100);
        m.initialTempo = 250;
        m.initialSpeed = 1;  // 10 ms ticks, 1 s in all
        // The envelope falls from 64 at tick 0 to 0 at tick 20, and 20 ticks of 10 ms make the 0.2
        // s expected below.
        m.instruments[0].volume = {enabled, false, {{0, 64}, {20, 0}}, -1, -1, -1, -1};
        auto mod = Load(WriteIt(m));
        double audible = AudibleSeconds(*mod), expected = enabled ? 0.2 : 1.0;
        // The decay drops under the audible threshold shortly before it reaches zero, so the lower
        // bound is looser here.
        EXPECT_GE(audible, expected - 0.03);
        EXPECT_LT(audible, expected + 0.15);
    }
}

TEST(ItWriter, FilterCutoffDarkensTheSound) {
    std::vector<int16_t> wave(100);
    for (int i = 0; i < 100; ++i) wave[i] = int16_t(i < 50 ? 9000 : -9000);
    ItSample s{"square", wave};
    s.loop = true;
    s.loopEnd = 100;
    // High-frequency energy: squared differences between neighbouring frames.
    auto roughness = [&](int cutoff) {
        ItModule m = OneSampleModule(s, 32);
        m.instruments[0].filterCutoff = cutoff;
        m.instruments[0].filterResonance = 0;
        auto mod = Load(WriteIt(m));
        std::vector<float> l(22050), r(22050);
        mod->read(44100, l.size(), l.data(), r.data());
        double sum = 0;
        // Squaring favours sharp edges: a jump of 0.2 within one frame adds 0.04, while the same
        // rise spread over ten frames adds 0.004. A low cutoff rounds the square's edges and
        // shrinks the sum.
        for (size_t i = 1; i < l.size(); ++i) sum += (l[i] - l[i - 1]) * (l[i] - l[i - 1]);
        return sum;
    };
    EXPECT_LT(roughness(30), roughness(-1) * 0.1);
}

namespace {

// Power of one frequency in the left channel over [from, to) seconds (Goertzel).
double PowerAt(const std::vector<float> &l, double hz, double from, double to) {
    double w = 2 * 3.14159265358979 * hz / 44100, s1 = 0, s2 = 0;
    size_t a = size_t(from * 44100), b = std::min(l.size(), size_t(to * 44100));
    for (size_t i = a; i < b; ++i) {
        double s0 = l[i] + 2 * std::cos(w) * s1 - s2;
        s2 = s1, s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) / double(b - a) / double(b - a);
}

ItSample Sine441() {
    std::vector<int16_t> wave(100);  // 441 Hz at C-5
    for (int i = 0; i < 100; ++i) wave[i] = int16_t(std::lround(9000 * std::sin(i * 0.0628318)));
    ItSample s{"sine", wave};
    s.loop = true;
    s.loopEnd = 100;
    return s;
}

}  // namespace

// A sustain point holds the note until note-off, then the envelope releases over its
// remaining ticks: the note ends at the note-off plus the release, not at the envelope's
// length from the start nor at the note-off.
TEST(ItWriter, SustainHoldsUntilNoteOffThenReleases) {
    struct Case {
        int offRow, releaseTicks;
    } cases[] = {{30, 10}, {30, 40}, {60, 20}};
    for (Case c : cases) {
        SCOPED_TRACE(testing::Message() << c.offRow << " " << c.releaseTicks);
        ItModule m = OneSampleModule(Sine441(), 100);
        m.initialTempo = 250;
        m.initialSpeed = 1;  // 10 ms ticks and rows
        m.patterns[0].At(c.offRow, 0) = {NOTE_OFF, 0, -1, 0, 0};
        m.instruments[0].volume = {
            true, false, {{0, 32}, {3, 64}, {6, 50}, {uint16_t(6 + c.releaseTicks), 0}}, -1, -1,
            2,    2};
        m.instruments[0].fadeOut = 0;
        auto mod = Load(WriteIt(m));
        double expected = (c.offRow + c.releaseTicks) * 0.01;
        double audible = AudibleSeconds(*mod);
        EXPECT_GE(audible, expected - 0.03);
        EXPECT_LT(audible, expected + 0.06);
    }
}

// The new-note action decides whether a note goes on under the next one on its channel:
// cut silences it, continue, note-off and note-fade let it ring (released or fading).
TEST(ItWriter, NewNoteActionLetsThePreviousNoteRing) {
    struct Case {
        uint8_t nna;
        bool rings;
    } cases[] = {{NNA_CUT, false}, {NNA_CONTINUE, true}, {NNA_OFF, true}, {NNA_FADE, true}};
    for (Case c : cases) {
        SCOPED_TRACE(int(c.nna));
        ItModule m = OneSampleModule(Sine441(), 60);
        m.initialTempo = 250;
        m.initialSpeed = 1;
        m.patterns[0].At(10, 0) = {67, 1, 64, 0, 0};  // a fifth above, 661 Hz
        ItInstrument &ins = m.instruments[0];
        ins.nna = c.nna;
        ins.fadeOut = 8;
        ins.volume = {true, false, {{0, 64}, {1, 64}, {60, 0}}, -1, -1, 1, 1};
        auto mod = Load(WriteIt(m));
        std::vector<float> l(44100), r(44100);
        mod->read(44100, l.size(), l.data(), r.data());
        double before = PowerAt(l, 441, 0.02, 0.09), under = PowerAt(l, 441, 0.13, 0.2);
        ASSERT_GT(before, 0);
        if (c.rings)
            EXPECT_GT(under, before * 0.1);
        else
            EXPECT_LT(under, before * 0.001);
    }
}
