// The hanging-note check hears what a listener would: a note held steady long after its
// channel's last event. Small two-channel modules of a looped tone stand in for tracks.
#include <gtest/gtest.h>

#include <cmath>

#include "check_hanging.h"
#include "it_writer.h"

using namespace modgen;

namespace {

struct Event {
    double seconds;
    int channel, note, volume;  // note NOTE_NONE with a volume: a volume change only
};

// Rows of 10 ms (tempo 250, speed 1), patterns of 200 rows; 16 s in all.
std::vector<uint8_t> ModuleWith(const std::vector<Event> &events) {
    constexpr int ROWS = 1600, PATTERN = 200, CYCLE = 100;
    ItModule m;
    m.initialTempo = 250;
    m.initialSpeed = 1;
    ItSample s;
    s.loop = true;
    s.loopEnd = CYCLE * 4;
    for (uint32_t i = 0; i < s.loopEnd; ++i)
        s.data.push_back(int16_t(std::lround(10000 * std::sin(2 * std::acos(-1.0) * i / CYCLE))));
    m.samples.push_back(s);
    ItInstrument ins;
    ins.fadeOut = 128;  // without an envelope, a note-off only ends the note by fading it
    m.instruments.push_back(ins);
    for (int p = 0; p < ROWS / PATTERN; ++p) {
        ItPattern pat(PATTERN, 2);
        for (const Event &e : events) {
            int row = int(std::lround(e.seconds * 100)) - p * PATTERN;
            if (row < 0 || row >= PATTERN) continue;
            ItCell &c = pat.At(row, e.channel);
            c.note = e.note;
            c.instrument = e.note >= 0 && e.note < 120 ? 1 : 0;
            c.volume = e.volume;
        }
        m.patterns.push_back(pat);
        m.orders.push_back(uint8_t(p));
    }
    return WriteIt(m);
}

std::vector<Event> Restruck(int channel, int note, double every, double until) {
    std::vector<Event> events;
    for (double t = 0; t < until; t += every) events.push_back({t, channel, note, 64});
    return events;
}

}  // namespace

TEST(HangingCheck, FindsAHeldNoteOnlyWhereNoEventEndsItAndItStaysSteady) {
    const int C5 = 60, G5 = 67;
    struct Case {
        const char *what;
        std::vector<Event> events;
        int hangingChannel;  // -1: none
    } cases[] = {
        {"held 14 s", {{0, 0, C5, 64}, {14, 0, NOTE_OFF, -1}}, 0},
        {"held 14 s beside a busy channel",
         [&] {
             auto e = Restruck(1, G5, 0.25, 16);
             e.push_back({0, 0, C5, 64});
             e.push_back({14, 0, NOTE_OFF, -1});
             return e;
         }(),
         0},
        {"struck every 2 s", Restruck(0, C5, 2, 16), -1},
        {"held 6 s, then released", {{0, 0, C5, 64}, {6, 0, NOTE_OFF, -1}}, -1},
        {"held, falling 6 dB every 2 s",
         {{0, 0, C5, 64},
          {2.05, 0, NOTE_NONE, 32},
          {4.05, 0, NOTE_NONE, 16},
          {6.05, 0, NOTE_NONE, 8},
          {8.05, 0, NOTE_NONE, 4},
          {10.05, 0, NOTE_NONE, 2}},
         -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<HangingNote> found = FindHangingNotes(ModuleWith(c.events));
        if (c.hangingChannel < 0) {
            EXPECT_TRUE(found.empty()) << Describe(found[0]);
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].channel, c.hangingChannel);
        EXPECT_GT(found[0].seconds, 12.0);
        EXPECT_LE(found[0].seconds, 14.5);
    }
}
