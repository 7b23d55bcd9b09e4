// The real engine on fixture modules, rendered without a device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "audio_engine.h"
#include "byte_files.h"
#include "engine_render.h"
#include "it_writer.h"
#include "module_fixtures.h"
#include "test_modules.h"

namespace {

// Checks the engine's transport calls sample by sample. The session opens no output, so the mix
// moves on only when a test pulls it through Render; a press therefore falls between two exact
// frames, and two runs can be compared bit for bit. The fixture opens the session before each test
// and frees it afterwards, while the tests write a module, load it and alternate BASS calls with
// Render. One Render mixes whatever is sounding, so a test that goes on to another channel first
// stops the old one and renders its fade away.
constexpr uint32_t RATE = 44100;
constexpr uint32_t BLOCK = 1024;

// Moves the session on by `frames` and returns them as interleaved stereo, so frame f sits at
// samples 2f and 2f + 1. It expects the engine to answer, so it needs an open session; a test that
// renders after BASS_Free calls EngineRender directly.
std::vector<int16_t> Render(uint32_t frames) {
    std::vector<int16_t> out(2 * size_t(frames));
    EXPECT_TRUE(EngineRender(out.data(), frames));
    return out;
}

// Renders block by block until the handle stops; the frames rendered up to then.
uint64_t FramesUntilStopped(HMUSIC h, uint32_t block, uint64_t limit) {
    // The state is read before each block, so the count is a whole number of blocks and includes
    // the one in which the channel ended. A channel that is not playing gives 0. The limit keeps a
    // channel that does not end from hanging the test.
    uint64_t frames = 0;
    while (BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING && frames < limit) {
        Render(block);
        frames += block;
    }
    return frames;
}

// The range is given in frames and excludes toFrame; the factor 2 turns it into samples of both
// sides. The vector must hold at least toFrame frames, and an empty range counts as silent.
bool Silent(const std::vector<int16_t> &s, size_t fromFrame, size_t toFrame) {
    return std::all_of(s.begin() + 2 * fromFrame, s.begin() + 2 * toFrame,
                       [](int16_t v) { return v == 0; });
}

class EngineTest : public testing::Test {
   protected:
    void SetUp() override { ASSERT_TRUE(BASS_Init(ENGINE_NO_OUTPUT, RATE, 0, nullptr, nullptr)); }
    void TearDown() override { BASS_Free(); }

    // Writes the module and loads it in the open session; a failed load shows as handle 0. Using a
    // name again rewrites the file, but each call loads anew. Equal seconds and variant are what
    // let two loads be compared as the same music.
    HMUSIC Load(const std::string &name, double seconds, int variant = 0) {
        std::filesystem::path path = dir.path / name;
        WriteFixtureModule(path, seconds, variant);
        return BASS_MusicLoad(FALSE, path.c_str(), 0, 0, 0, 0);
    }

    TempDir dir;
};

TEST_F(EngineTest, PlaysOnceAndEndsWithinOneBlockOfItsLength) {
    for (double seconds : {0.5, 1.0, 2.37}) {
        HMUSIC h = Load("once.it", seconds);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED) << "before play";
        ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
        // The 0.5 rounds to the nearest frame, as the product may fall just below a whole number:
        // 2.37 s is 104517 frames.
        const uint64_t length = uint64_t(seconds * RATE + 0.5);
        uint64_t ended = FramesUntilStopped(h, BLOCK, 10 * length);
        EXPECT_GE(ended, length) << seconds << " s";
        // The count comes in whole blocks, hence the slack of one. For 0.5 s the length is 22050
        // frames and 22 blocks make 22528, within the bound of 23074; a 23rd block would give
        // 23552 and fail.
        EXPECT_LE(ended, length + BLOCK) << seconds << " s";
        EXPECT_TRUE(Silent(Render(RATE), 0, RATE)) << "sound after the end of " << seconds << " s";
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED) << "stays ended";
    }
}

// The stream heard after a resume is the one a channel plays without pausing, from the
// frame after the last one faded out: nothing skipped, nothing repeated.
TEST_F(EngineTest, PauseAndResumeContinueTheSampleStream) {
    constexpr uint32_t RAMP = ENGINE_RAMP_FRAMES;
    // The module lasts 3 s and the reference run takes 2 s of it, so neither run meets the end.
    // PAUSE_AT is counted in frames from the restart.
    constexpr uint32_t TOTAL = 2 * RATE, PAUSE_AT = 30001, HELD = 5000;
    HMUSIC h = Load("steady.it", 3.0, 1);
    ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
    std::vector<int16_t> straight = Render(TOTAL);

    // The restart puts the channel back at frame 0, which lets both runs be compared by position.
    ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
    std::vector<int16_t> paused = Render(PAUSE_AT);
    ASSERT_TRUE(BASS_ChannelPause(h));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PAUSED);
    std::vector<int16_t> held = Render(HELD);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PAUSED);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
    // The fade-out used up RAMP frames of the stream and the silence used none. The resumed part
    // thus starts at stream frame PAUSE_AT + RAMP, and this length makes it end at TOTAL, exactly
    // where the reference ends.
    std::vector<int16_t> resumed = Render(TOTAL - PAUSE_AT - RAMP);

    EXPECT_TRUE(std::equal(paused.begin(), paused.end(), straight.begin()));
    // 2 * RAMP samples are RAMP stereo frames. Comparing magnitudes at the same stream position
    // accepts any gain from 0 to 1 without fixing the curve of the fade.
    for (uint32_t i = 0; i < 2 * RAMP; ++i)  // the fade-out only scales
        EXPECT_LE(std::abs(held[i]), std::abs(straight[2 * PAUSE_AT + i])) << i;
    // Without this check a hard cut would pass, since zeros also satisfy the comparison above.
    EXPECT_FALSE(Silent(held, 0, RAMP / 2)) << "pause cut without a fade";
    EXPECT_TRUE(Silent(held, RAMP, HELD));
    for (uint32_t i = 0; i < 2 * RAMP; ++i)  // the fade-in only scales
        EXPECT_LE(std::abs(resumed[i]), std::abs(straight[2 * (PAUSE_AT + RAMP) + i])) << i;
    // Past the fade-in the gain is full again, so the samples must be identical and not just
    // close. A single frame skipped or repeated would shift the rest and fail here.
    EXPECT_TRUE(std::equal(resumed.begin() + 2 * RAMP, resumed.end(),
                           straight.begin() + 2 * (PAUSE_AT + 2 * RAMP)));
}

TEST_F(EngineTest, StopFadesOutAndTheNextStartBeginsAtTheTop) {
    HMUSIC h = Load("stop.it", 2.0, 2);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    std::vector<int16_t> first = Render(RATE / 2);
    ASSERT_TRUE(BASS_ChannelStop(h));
    // The answer changes with the call itself, although the fade-out is still to be rendered.
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    std::vector<int16_t> after = Render(RATE / 4);
    EXPECT_FALSE(Silent(after, 0, ENGINE_RAMP_FRAMES / 2)) << "stop cut without a fade";
    EXPECT_TRUE(Silent(after, ENGINE_RAMP_FRAMES, RATE / 4));
    // FALSE resumes a paused channel, but a stopped one has no place to go on from and starts at
    // frame 0. The quarter second rendered before has used up the fade, so nothing of it mixes
    // into this comparison.
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    EXPECT_EQ(Render(RATE / 2), first);
}

// A pause or stop made in the last frames before the end, whose fade runs into it, still
// holds: the paused channel stays paused until resumed, the stopped one starts from the top.
TEST_F(EngineTest, APauseOrStopFadingIntoTheEndHolds) {
    HMUSIC h = Load("end.it", 0.5);
    ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
    std::vector<int16_t> top = Render(BLOCK);
    // The block kept in `top` already counts. From there the loop goes one frame at a time to find
    // the exact end, with a cap at two seconds in case the channel does not stop.
    uint64_t end = BLOCK;
    while (BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING && end < 2 * RATE) Render(1), ++end;
    --end;  // the last call rendered nothing
    // The subtraction below needs an end well beyond the ramp; a smaller one could wrap around as
    // an unsigned number.
    ASSERT_GT(end, 2u * ENGINE_RAMP_FRAMES);

    struct Press {
        const char *name;
        BOOL (*call)(HMUSIC);
        uint32_t held;  // what the channel answers after the fade
    };
    const Press presses[] = {
        {"pause", BASS_ChannelPause, BASS_ACTIVE_PAUSED},
        {"stop", BASS_ChannelStop, BASS_ACTIVE_STOPPED},
    };
    for (const Press &press : presses) {
        ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
        // Leaves half a ramp of music, so the fade that the press starts runs out of module
        // midway.
        Render(uint32_t(end - ENGINE_RAMP_FRAMES / 2));
        ASSERT_TRUE(press.call(h)) << press.name;
        EXPECT_TRUE(Silent(Render(BLOCK), ENGINE_RAMP_FRAMES, BLOCK)) << press.name;
        // Running out of music during the fade must not turn a pause into a stop: the paused
        // channel still answers paused here.
        EXPECT_EQ(BASS_ChannelIsActive(h), press.held) << press.name;
        // The same call has two outcomes: the paused channel is accepted but has nothing left to
        // play, while the stopped one starts over.
        ASSERT_TRUE(BASS_ChannelPlay(h, FALSE)) << press.name;
        std::vector<int16_t> after = Render(BLOCK);
        if (press.held == BASS_ACTIVE_PAUSED) {  // resumed at its end, so it ends
            EXPECT_TRUE(Silent(after, 0, BLOCK));
            EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
        } else {
            EXPECT_TRUE(after == top) << "a stopped channel starts from the top";
            EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
        }
    }
}

// Whatever the channel went through, restarting it sounds exactly like a fresh load.
TEST_F(EngineTest, RestartEqualsAFreshLoad) {
    struct History {
        const char *name;
        // Brings the channel into the state to restart from. The lambdas capture nothing, so they
        // convert to plain function pointers.
        void (*before)(HMUSIC);
    };
    // The paused and stopped histories render nothing after the press, so the restart comes while
    // the fade is still due and has to drop it. The last one renders 2 s of a 1.2 s module to be
    // past its end.
    const History histories[] = {
        {"playing", [](HMUSIC h) { BASS_ChannelPlay(h, FALSE), Render(RATE / 3); }},
        {"paused",
         [](HMUSIC h) { BASS_ChannelPlay(h, FALSE), Render(RATE / 3), BASS_ChannelPause(h); }},
        {"stopped",
         [](HMUSIC h) { BASS_ChannelPlay(h, FALSE), Render(RATE / 3), BASS_ChannelStop(h); }},
        {"ended", [](HMUSIC h) { BASS_ChannelPlay(h, FALSE), Render(2 * RATE); }},
    };
    for (const History &history : histories) {
        HMUSIC fresh = Load("fresh.it", 1.2, 3);
        ASSERT_TRUE(BASS_ChannelPlay(fresh, FALSE));
        std::vector<int16_t> expected = Render(RATE);
        // The reference channel would otherwise go on sounding into the mix compared below; the
        // second rendered after the stop uses up its fade.
        BASS_ChannelStop(fresh);
        Render(RATE);

        // Same length and variant as the reference, so any difference in sound comes from the
        // channel's history.
        HMUSIC h = Load("used.it", 1.2, 3);
        history.before(h);
        ASSERT_TRUE(BASS_ChannelPlay(h, TRUE)) << history.name;
        EXPECT_TRUE(Render(RATE) == expected) << "restart after " << history.name;
        BASS_ChannelStop(h);
        Render(RATE);
    }
}

// An output that drops its queue takes back the last frames mixed; what follows must sound
// as if the channel's state at that moment had held from the frame it goes on from. So a
// rewind that lands after a press changes nothing, and one that lands before it moves the
// press back to where it lands, also in the middle of a fade and across a pause's silence.
TEST_F(EngineTest, ARewindSoundsAsIfThePressCameWhereItLands) {
    enum Op { Frames, Pause, Resume, Stop, Back };
    struct Step {
        // Frames renders that many, Back takes that many off the end of what was mixed; the
        // presses leave the count at 0.
        Op op;
        uint32_t frames = 0;
    };
    struct Case {
        const char *name;
        // Both lists must leave the same number of frames. In the case that goes back across the
        // silence, 1000 + 100 - 1000 leaves 100 frames, a point inside the pause's fade-out, so
        // the expected list resumes after 100 frames.
        std::vector<Step> rewound, expected;
    };
    const Case cases[] = {
        {"steady play, a whole queue back",
         {{Frames, 40000}, {Back, 30000}, {Frames, 30000}},
         {{Frames, 40000}}},
        {"the start's fade-in, back into it",
         {{Frames, 100}, {Back, 60}, {Frames, 1000}},
         {{Frames, 1040}}},
        {"a pause, back into its fade-out",
         {{Pause}, {Frames, 150}, {Back, 50}, {Frames, 2000}},
         {{Pause}, {Frames, 2100}}},
        {"a pause, back to before it",
         {{Frames, 250}, {Pause}, {Frames, 150}, {Back, 400}, {Frames, 2000}},
         {{Pause}, {Frames, 2000}}},
        {"a stop, back into its fade-out",
         {{Stop}, {Frames, 100}, {Back, 50}, {Frames, 1000}},
         {{Stop}, {Frames, 1050}}},
        {"a resume, back into its fade-in",
         {{Pause}, {Frames, 1000}, {Resume}, {Frames, 100}, {Back, 30}, {Frames, 2000}},
         {{Pause}, {Frames, 1000}, {Resume}, {Frames, 2070}}},
        {"a resume, back across the silence into the pause's fade-out",
         {{Pause}, {Frames, 1000}, {Resume}, {Frames, 100}, {Back, 1000}, {Frames, 2000}},
         {{Pause}, {Frames, 100}, {Resume}, {Frames, 2000}}},
        {"a pause in the middle of a fade-in, back to before it",
         {{Pause},
          {Frames, 1000},
          {Resume},
          {Frames, 100},
          {Pause},
          {Frames, 60},
          {Back, 100},
          {Frames, 1000}},
         {{Pause}, {Frames, 1000}, {Resume}, {Frames, 60}, {Pause}, {Frames, 1000}}},
    };
    // Each case runs after a lead-in well into the module, and again past 1.5 s, where a
    // channel's kept frames wrap around.
    const uint32_t leadIns[] = {3000, 65536 - 120};
    // The longest run is the second lead-in plus 40000 frames, 105416 in all, which stays below
    // the module's 132300, so no case meets the end.
    HMUSIC h = Load("rewind.it", 3.0, 1);
    ASSERT_NE(h, 0u);
    // Returns what a listener would have heard, lead-in included. Each run restarts the same
    // handle, so whatever state the previous run left behind must not show.
    auto play = [&](uint32_t leadIn, const std::vector<Step> &steps) {
        BASS_ChannelPlay(h, TRUE);
        std::vector<int16_t> heard = Render(leadIn);
        for (const Step &step : steps) {
            switch (step.op) {
                case Frames: {
                    std::vector<int16_t> more = Render(step.frames);
                    heard.insert(heard.end(), more.begin(), more.end());
                    break;
                }
                case Pause:
                    BASS_ChannelPause(h);
                    break;
                case Resume:
                    BASS_ChannelPlay(h, FALSE);
                    break;
                case Stop:
                    BASS_ChannelStop(h);
                    break;
                case Back:
                    EXPECT_TRUE(EngineRewind(step.frames));
                    // The frames taken back were not heard, so they leave the record too, two
                    // samples each. What is rendered next follows directly on the frame where the
                    // rewind landed.
                    heard.resize(heard.size() - 2 * size_t(step.frames));
                    break;
            }
        }
        return heard;
    };
    for (uint32_t leadIn : leadIns)
        for (const Case &c : cases) {
            const std::vector<int16_t> rewound = play(leadIn, c.rewound);
            const std::vector<int16_t> expected = play(leadIn, c.expected);
            // Must stop the case on a mismatch, because the comparison below reads `expected` over
            // the length of `rewound`.
            ASSERT_EQ(rewound.size(), expected.size()) << c.name;
            auto differ = std::mismatch(rewound.begin(), rewound.end(), expected.begin());
            EXPECT_TRUE(differ.first == rewound.end())
                << c.name << " after " << leadIn << " frames: first difference at frame "
                << (differ.first - rewound.begin()) / 2 - leadIn << " of the case";
        }
}

// A rewind further back than a channel keeps (its frames, its runs: one per press and per
// gap in its sound, or anything once its module is let go) is refused and takes nothing
// back, so the sound goes on as straight play would; one just inside the limits sounds as
// straight play does too.
TEST_F(EngineTest, ARewindPastWhatIsKeptIsRefusedAndTakesNothingBack) {
    constexpr uint32_t KEPT = ENGINE_HISTORY_FRAMES;
    // Each pause and resume, far enough apart for the fade and a gap, starts two runs.
    constexpr uint32_t PRESS_PAIRS = ENGINE_HISTORY_RUNS / 2 + 10, PAUSED = 400, PLAYED = 300;
    constexpr uint32_t PRESSED = PRESS_PAIRS * (PAUSED + PLAYED);
    struct Case {
        const char *name;
        bool presses;     // the pause and resume pairs come first
        uint32_t played;  // then this many frames of steady play
        bool stopped;     // then a stop, heard to the end of its fade, lets the module go
        uint32_t back;
        bool taken;
    };
    const Case cases[] = {
        {"all the kept frames", false, KEPT + 5000, false, KEPT, true},
        {"one frame more than is kept", false, KEPT + 5000, false, KEPT + 1, false},
        {"more than was ever rendered", false, 3000, false, 3001, false},
        {"back within the latest runs", true, 2000, false, 1500, true},
        {"back past the kept runs", true, 2000, false, PRESSED + 1000, false},
        {"back into the fade of a module let go", false, 20000, true, 1500, false},
    };
    for (const Case &c : cases) {
        auto play = [&](bool rewind) {
            BASS_Free();
            EXPECT_TRUE(BASS_Init(ENGINE_NO_OUTPUT, RATE, 0, nullptr, nullptr));
            HMUSIC h = Load("kept.it", 4.0, 1);
            BASS_ChannelPlay(h, TRUE);
            std::vector<int16_t> heard;
            auto render = [&](uint32_t frames) {
                std::vector<int16_t> more = Render(frames);
                heard.insert(heard.end(), more.begin(), more.end());
            };
            for (uint32_t i = 0; c.presses && i < PRESS_PAIRS; ++i) {
                BASS_ChannelPause(h);
                render(PAUSED);
                BASS_ChannelPlay(h, FALSE);
                render(PLAYED);
            }
            render(c.played);
            if (c.stopped) {
                BASS_ChannelStop(h);
                render(1000);
                EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
            }
            if (rewind && EngineRewind(c.back) != c.taken)
                ADD_FAILURE() << c.name << " answered wrongly";
            if (rewind && c.taken) {
                heard.resize(heard.size() - 2 * size_t(c.back));
                render(c.back);
            }
            render(20000);
            return heard;
        };
        const std::vector<int16_t> rewound = play(true), straight = play(false);
        ASSERT_EQ(rewound.size(), straight.size()) << c.name;
        auto differ = std::mismatch(rewound.begin(), rewound.end(), straight.begin());
        EXPECT_TRUE(differ.first == rewound.end())
            << c.name << ": first difference at frame " << (differ.first - rewound.begin()) / 2;
    }
}

// Loud modules playing at once clip at full scale instead of wrapping around.
TEST_F(EngineTest, ChannelsMixWithSaturation) {
    // An IT tick lasts 2.5 / tempo seconds, here 10 ms. With one tick to a row, the 64 rows last
    // 0.64 s, longer than the quarter second rendered.
    modgen::ItModule loud;
    loud.initialTempo = 250;
    loud.initialSpeed = 1;
    loud.mixVolume = 128;
    modgen::ItSample square;
    // The loop covers the whole wave, so the single note in the first row goes on sounding.
    square.loop = true;
    square.loopEnd = 200;
    for (uint32_t i = 0; i < square.loopEnd; ++i) square.data.push_back(i < 100 ? 30000 : -30000);
    loud.samples.push_back(square);
    loud.instruments.emplace_back();
    modgen::ItPattern pattern(64, 1);
    pattern.At(0, 0).note = 60;
    // IT files number instruments from 1; 0 would mean none.
    pattern.At(0, 0).instrument = 1;
    loud.patterns.push_back(pattern);
    loud.orders.push_back(0);

    std::vector<HMUSIC> handles;
    for (int i = 0; i < 3; ++i) {
        std::filesystem::path path = dir.path / ("loud" + std::to_string(i) + ".it");
        ASSERT_TRUE(modgen::WriteItFile(loud, path.string()));
        handles.push_back(BASS_MusicLoad(FALSE, path.c_str(), 0, 0, 0, 0));
        ASSERT_NE(handles.back(), 0u);
    }
    BASS_ChannelPlay(handles[0], TRUE);
    std::vector<int16_t> alone = Render(RATE / 4);
    // The first channel restarts with the others, so all three play the same frames in step and
    // the mix should be three times the lone one.
    for (HMUSIC h : handles) BASS_ChannelPlay(h, TRUE);
    std::vector<int16_t> together = Render(RATE / 4);

    size_t clipped = 0;
    for (size_t i = 0; i < alone.size(); ++i) {
        // The sum is taken in 32 bits so that it can pass the 16-bit range: 15000 gives 45000,
        // which must come out as 32767, where wrapping around would give -20536.
        int32_t sum = 3 * int32_t(alone[i]);
        EXPECT_EQ(together[i], std::clamp(sum, -32768, 32767)) << i;
        clipped += sum != std::clamp(sum, -32768, 32767);
    }
    // If hardly a sample passed full scale, the comparison above would hold for a mixer without
    // any clipping.
    EXPECT_GT(clipped, alone.size() / 4) << "the fixture should drive the mix past full scale";
}

// No file can crash the process: damaged copies of a module either fail to load or play,
// pause, resume and stop into silence like any other.
TEST_F(EngineTest, DamagedModulesFailToLoadOrStopLikeAnyOther) {
    const std::vector<uint8_t> good = modgen::FixtureModule(1.0, 1);
    const uint32_t extremes[] = {0, 1, 0x7FFF, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    // The fixed seed gives the same 300 damaged files in each run, so the round number in a
    // message is enough to find a failure again.
    std::mt19937 rng(11);
    const std::filesystem::path path = dir.path / "damaged.it";
    int loaded = 0;
    for (int round = 0; round < 300; ++round) {
        std::string bytes(good.begin(), good.end());
        // Reads the size at the time of the call. Each round starts from a fresh copy of the good
        // module, so the size is not zero here.
        auto anywhere = [&] { return rng() % bytes.size(); };
        switch (round % 3) {
            case 0:  // a few bytes changed
                for (int i = 0; i < 1 + round % 8; ++i) bytes[anywhere()] = char(rng());
                break;
            case 1:  // cut short
                // The new length is at most one byte less than the old, and may be 0, an empty
                // file.
                bytes.resize(anywhere());
                break;
            case 2: {  // a count, offset or length pushed to an extreme
                uint32_t v = extremes[rng() % std::size(extremes)];
                // The last possible start is size - 4, which leaves room for all four bytes.
                size_t at = rng() % (bytes.size() - 3);
                // Lowest byte first, as IT files store their numbers: 0x7FFF is written as FF 7F
                // 00 00.
                for (int i = 0; i < 4; ++i) bytes[at + i] = char(v >> (8 * i));
                break;
            }
        }
        WriteFileBytes(path, bytes);
        HMUSIC h = BASS_MusicLoad(FALSE, path.c_str(), 0, 0, 0, 0);
        // Refusing the file is a valid answer; only a module that loads has to obey the transport
        // calls.
        if (!h) continue;
        ++loaded;
        // The answers of play and pause are not checked, because a damaged module may end at any
        // time and a pause may then be refused. Only the stop has a certain outcome.
        BASS_ChannelPlay(h, FALSE);
        Render(BLOCK);
        BASS_ChannelPause(h);
        Render(BLOCK);
        BASS_ChannelPlay(h, FALSE);
        Render(BLOCK);
        BASS_ChannelStop(h);
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED) << "round " << round;
        EXPECT_TRUE(Silent(Render(BLOCK), ENGINE_RAMP_FRAMES, BLOCK)) << "round " << round;
    }
    EXPECT_GT(loaded, 150) << "most damage should leave a module that still loads";
}

// A module that loads but could only play silence (cut short, or with every sample gone) is
// one the engine cannot load, so the transport passes over it at once.
TEST_F(EngineTest, AModuleWithNoSoundInItDoesNotLoad) {
    std::vector<uint8_t> aurora;
    ASSERT_TRUE(ReadBytes(std::string(LUNVARK_SOURCE_DIR) + "/music/aurora.it", aurora));
    auto cut = [&](size_t size) {
        return std::vector<uint8_t>(aurora.begin(), aurora.begin() + size);
    };
    // Two samples, which `change` may empty or silence before the module is written.
    auto twoTones = [](auto change) {
        modgen::ItModule m;
        for (int i = 0; i < 2; ++i) {
            modgen::ItSample s;
            for (int f = 0; f < 400; ++f) s.data.push_back(int16_t(f % 100 < 50 ? 8000 : -8000));
            m.samples.push_back(s);
            modgen::ItInstrument ins;
            ins.sample = uint8_t(i + 1);
            m.instruments.push_back(ins);
        }
        modgen::ItPattern pat(32, 2);
        for (int c = 0; c < 2; ++c)
            pat.At(0, c) = {.note = 60, .instrument = uint8_t(c + 1), .volume = 64};
        m.patterns.push_back(pat);
        m.orders.push_back(0);
        change(m.samples);
        return modgen::WriteIt(m);
    };
    using Samples = std::vector<modgen::ItSample>;
    const struct {
        const char *what;
        std::vector<uint8_t> bytes;
        bool loads;
    } cases[] = {
        {"the whole first track", aurora, true},
        {"the first track cut to 1,000 bytes", cut(1000), false},
        {"the first track cut to 4,096 bytes", cut(4096), false},
        {"two samples that sound", twoTones([](Samples &) {}), true},
        {"an empty sample beside one that sounds", twoTones([](Samples &s) { s[0].data.clear(); }),
         true},
        {"every sample empty", twoTones([](Samples &s) {
             for (auto &x : s) x.data.clear();
         }),
         false},
        {"every sample all zero", twoTones([](Samples &s) {
             for (auto &x : s) std::fill(x.data.begin(), x.data.end(), 0);
         }),
         false},
    };
    for (const auto &c : cases) {
        const std::filesystem::path path = dir.path / "case.it";
        WriteFileBytes(path, std::string(c.bytes.begin(), c.bytes.end()));
        EXPECT_EQ(BASS_MusicLoad(FALSE, path.c_str(), 0, 0, 0, 0) != 0, c.loads) << c.what;
    }
}

TEST_F(EngineTest, NoChannelAnswersForHandleZeroOrUnknownHandles) {
    HMUSIC real = Load("real.it", 1.0);
    ASSERT_NE(real, 0u);
    // Only one module is loaded, so each of these values names no channel, including the direct
    // neighbour of the real handle.
    for (uint32_t h : {0u, real + 1, real + 1000, 0xFFFFFFFFu}) {
        EXPECT_FALSE(BASS_ChannelPlay(h, FALSE)) << h;
        EXPECT_FALSE(BASS_ChannelPlay(h, TRUE)) << h;
        EXPECT_FALSE(BASS_ChannelPause(h)) << h;
        EXPECT_FALSE(BASS_ChannelStop(h)) << h;
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED) << h;
    }
    // Silence and a stopped state show that none of the calls reached the one module that is
    // loaded.
    EXPECT_TRUE(Silent(Render(RATE / 10), 0, RATE / 10));
    EXPECT_EQ(BASS_ChannelIsActive(real), BASS_ACTIVE_STOPPED);
}

TEST_F(EngineTest, PauseOnAChannelThatIsNotPlayingChangesNothing) {
    HMUSIC h = Load("p.it", 2.0);
    EXPECT_FALSE(BASS_ChannelPause(h)) << "never played";
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    BASS_ChannelPlay(h, FALSE);
    Render(BLOCK);
    ASSERT_TRUE(BASS_ChannelPause(h));
    EXPECT_FALSE(BASS_ChannelPause(h)) << "already paused";
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PAUSED);
    // Stopping also ends a pause, so the next pause finds nothing to hold and is refused.
    BASS_ChannelStop(h);
    EXPECT_FALSE(BASS_ChannelPause(h)) << "stopped";
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
}

// A second BASS_Init while a session runs is refused: no output opens to pull the mix, the
// rate stays, and the stream goes on as if nothing had been called.
TEST_F(EngineTest, ASecondInitIsRefusedAndTheSessionGoesOn) {
    HMUSIC h = Load("twice.it", 1.0);
    ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
    // The reference is half a second in one piece; the second run is two quarters, 2 * 11025 =
    // 22050 frames, with the refused calls between them.
    std::vector<int16_t> straight = Render(RATE / 2);
    ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
    std::vector<int16_t> heard = Render(RATE / 4);
    EXPECT_FALSE(BASS_Init(-1, RATE, 0, nullptr, nullptr));
    // Asks for half the rate. Had it been taken over, the second quarter would differ from the
    // reference.
    EXPECT_FALSE(BASS_Init(ENGINE_NO_OUTPUT, RATE / 2, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
    std::vector<int16_t> rest = Render(RATE / 4);
    heard.insert(heard.end(), rest.begin(), rest.end());
    EXPECT_TRUE(heard == straight);
}

TEST_F(EngineTest, AfterFreeEveryHandleIsStoppedAndCallsDoNothing) {
    HMUSIC playing = Load("a.it", 2.0), paused = Load("b.it", 2.0, 1);
    BASS_ChannelPlay(playing, FALSE);
    BASS_ChannelPlay(paused, FALSE);
    Render(BLOCK);
    BASS_ChannelPause(paused);
    ASSERT_TRUE(BASS_Free());
    std::vector<int16_t> out(2 * BLOCK);
    // Without a session there is nothing to mix, and the engine says so instead of returning a
    // silent block.
    EXPECT_FALSE(EngineRender(out.data(), BLOCK));
    for (HMUSIC h : {playing, paused}) {
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
        EXPECT_FALSE(BASS_ChannelPlay(h, TRUE));
        EXPECT_FALSE(BASS_ChannelPause(h));
        EXPECT_FALSE(BASS_ChannelStop(h));
    }
    // The file is still in place and loaded before, so the failure can only come from the missing
    // session.
    EXPECT_EQ(BASS_MusicLoad(FALSE, (dir.path / "a.it").c_str(), 0, 0, 0, 0), 0u)
        << "not initialised";
    EXPECT_FALSE(BASS_Free());

    // A new session never hands out an old handle again.
    ASSERT_TRUE(BASS_Init(ENGINE_NO_OUTPUT, RATE, 0, nullptr, nullptr));
    // Loads the same file as `playing`, so a handle derived from the path or from a count
    // restarted with the session would show up as a repeat.
    HMUSIC again = BASS_MusicLoad(FALSE, (dir.path / "a.it").c_str(), 0, 0, 0, 0);
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, playing);
    EXPECT_NE(again, paused);
    // The old handle must not come alive with the new session, even though its module is loaded
    // again.
    EXPECT_EQ(BASS_ChannelIsActive(playing), BASS_ACTIVE_STOPPED);
}

}  // namespace
