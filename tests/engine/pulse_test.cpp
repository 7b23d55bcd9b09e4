// The real engine through a real PulseAudio server that the test starts (a null sink in a
// private runtime folder), recorded at the sink's monitor and compared with what the render
// door makes of the same module.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio_engine.h"
#include "engine_render.h"
#include "exit_rounds.h"
#include "module_fixtures.h"
#include "monitor_recording.h"
#include "sound_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t RATE = MONITOR_RATE;
constexpr uint32_t RAMP = ENGINE_RAMP_FRAMES;

class PulseTest : public testing::Test {
   protected:
    void SetUp() override {
        if (!SoundServerInstalled())
            GTEST_SKIP() << "pulseaudio or its tools are not installed (scripts/bootstrap test)";
        // The engine and the tools find this server and nothing of the user's.
        setenv("HOME", dir.path.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", (dir.path / "pulse").c_str(), 1);
        setenv("PULSE_SERVER", sound.address().c_str(), 1);
        ASSERT_TRUE(sound.Start()) << "the test's sound server did not start";
    }
    void TearDown() override {
        BASS_Free();
        recorder.Stop();
        sound.Stop();
    }

    void StartRecording() {
        ASSERT_TRUE(
            recorder.Start(sound, dir.path / ("monitor" + std::to_string(++recordings) + ".raw")));
    }

    std::vector<int16_t> StopRecording() { return recorder.Stop(); }

    std::filesystem::path Module(const std::string &name, double seconds, int variant) {
        std::filesystem::path path = dir.path / name;
        WriteFixtureModule(path, seconds, variant);
        return path;
    }

    // What the render door makes of a module played from its start.
    std::vector<int16_t> Reference(const std::filesystem::path &path, uint32_t frames) {
        EXPECT_TRUE(BASS_Init(ENGINE_NO_OUTPUT, RATE, 0, nullptr, nullptr));
        HMUSIC h = BASS_MusicLoad(FALSE, path.c_str(), 0, 0, 0, 0);
        EXPECT_TRUE(BASS_ChannelPlay(h, TRUE));
        std::vector<int16_t> out(2 * size_t(frames));
        EXPECT_TRUE(EngineRender(out.data(), frames));
        BASS_Free();
        return out;
    }

    TempDir dir;
    SoundServer sound{dir.path};
    MonitorRecorder recorder;
    int recordings = 0;
};

// A pause and resume through the server's queue: the monitor carries the module exactly up
// to the pause's fade and exactly again after the resume's fade, from the frame after the
// last one faded out: the queue taken back on each press left nothing skipped or repeated.
TEST_F(PulseTest, PauseAndResumeContinueExactlyAtTheMonitor) {
    const auto path = Module("steady.it", 6.0, 1);
    const std::vector<int16_t> ref = Reference(path, 5 * RATE);
    StartRecording();
    ASSERT_TRUE(BASS_Init(-1, RATE, 0, nullptr, nullptr));
    HMUSIC h = BASS_MusicLoad(FALSE, path.c_str(), 0, 0, 0, 0);
    ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
    std::this_thread::sleep_for(1200ms);
    ASSERT_TRUE(BASS_ChannelPause(h));
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PAUSED);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    std::this_thread::sleep_for(1200ms);
    BASS_ChannelStop(h);
    std::this_thread::sleep_for(300ms);
    const std::vector<int16_t> rec = StopRecording();

    ExpectPausedAndResumedExactly(rec, ref, RAMP);
}

// Next while a track plays: the old one falls silent and the new one starts from its first
// frame at once, not after what the server had queued of the old one.
TEST_F(PulseTest, APressStartsTheNewTrackFromItsFirstFrame) {
    const auto oldPath = Module("old.it", 6.0, 2), newPath = Module("new.it", 6.0, 3);
    const std::vector<int16_t> ref = Reference(newPath, 2 * RATE);
    StartRecording();
    ASSERT_TRUE(BASS_Init(-1, RATE, 0, nullptr, nullptr));
    HMUSIC oldTrack = BASS_MusicLoad(FALSE, oldPath.c_str(), 0, 0, 0, 0);
    HMUSIC newTrack = BASS_MusicLoad(FALSE, newPath.c_str(), 0, 0, 0, 0);
    ASSERT_TRUE(BASS_ChannelPlay(oldTrack, TRUE));
    std::this_thread::sleep_for(1000ms);
    ASSERT_TRUE(BASS_ChannelStop(oldTrack));
    ASSERT_TRUE(BASS_ChannelPlay(newTrack, TRUE));
    std::this_thread::sleep_for(1500ms);
    const std::vector<int16_t> rec = StopRecording();

    ExpectStartsFromItsFirstFrame(rec, ref, RAMP);
}

// The server killed or frozen mid-track: the silent clock carries the track to its end on
// time; a server started again (or thawed) is found, and sound comes back.
TEST_F(PulseTest, ALostServerLeavesTracksOnTimeAndOneThatReturnsSoundsAgain) {
    struct Loss {
        const char *name;
        int signal;
        bool restart;  // else SIGCONT
    };
    const Loss losses[] = {{"killed", SIGKILL, true}, {"frozen", SIGSTOP, false}};
    const double seconds = 4.0;
    const auto path = Module("lost.it", seconds, 1);
    for (const Loss &loss : losses) {
        ASSERT_TRUE(BASS_Init(-1, RATE, 0, nullptr, nullptr)) << loss.name;
        HMUSIC h = BASS_MusicLoad(FALSE, path.c_str(), 0, 0, 0, 0);
        const auto started = Clock::now();
        ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
        std::this_thread::sleep_for(1000ms);
        if (loss.restart)
            sound.Stop(loss.signal);
        else
            kill(sound.pid, loss.signal);
        ASSERT_TRUE(WaitFor(60s, [&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }))
            << loss.name << ": the track never ended without its server";
        const double ended = std::chrono::duration<double>(Clock::now() - started).count();
        EXPECT_GT(ended, seconds - 0.5) << loss.name << ": the track ended early";
        EXPECT_LT(ended, seconds + 5.0) << loss.name << ": the track stood still";

        if (loss.restart) {
            ASSERT_TRUE(sound.Start()) << loss.name << ": the server did not start again";
        } else {
            kill(sound.pid, SIGCONT);
        }
        StartRecording();
        ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
        EXPECT_TRUE(WaitFor(60s, [&] { return recorder.HeardSound(); }))
            << loss.name << ": no sound once the server is back";
        recorder.Stop();
        BASS_Free();
    }
}

// The server killed and started again mid-track, or frozen for a while: each new stream
// takes up the track where real time has taken it, so the track sounds at the moments it
// would have without the loss (the silent clock keeps time while no server plays, and
// until the new stream has really played).
TEST_F(PulseTest, ALostServerLeavesTheTrackInRealTime) {
    struct Case {
        const char *name;
        double seconds;              // the track's length
        std::vector<double> losses;  // when the server goes, from the play call
        double frozen;               // for so long (SIGSTOP), else killed and started again
    };
    const Case cases[] = {
        {"killed and started again three times", 24.0, {2.0, 7.5, 13.0}, 0},
        {"frozen for 8 s", 20.0, {2.0}, 8.0},
    };
    for (const Case &c : cases) {
        const auto path = Module("lost-in-time.it", c.seconds, 1);
        const uint32_t late = uint32_t((c.seconds - 2.5) * RATE);  // found after the losses
        const std::vector<int16_t> ref = Reference(path, uint32_t(c.seconds * RATE));
        // Wall time of a recording's frame 0: each recording is timed the same way, so what
        // the recorder adds cancels out.
        StartRecording();
        const auto firstRecording = Clock::now();
        ASSERT_TRUE(BASS_Init(-1, RATE, 0, nullptr, nullptr)) << c.name;
        HMUSIC h = BASS_MusicLoad(FALSE, path.c_str(), 0, 0, 0, 0);
        const auto played = Clock::now();
        ASSERT_TRUE(BASS_ChannelPlay(h, TRUE)) << c.name;
        std::vector<int16_t> first;
        for (const double at : c.losses) {
            std::this_thread::sleep_until(played + std::chrono::duration<double>(at));
            if (first.empty()) first = StopRecording();
            if (c.frozen > 0) {
                kill(sound.pid, SIGSTOP);
                std::this_thread::sleep_for(std::chrono::duration<double>(c.frozen));
                kill(sound.pid, SIGCONT);
            } else {
                sound.Stop(SIGKILL);
                ASSERT_TRUE(sound.Start()) << c.name << ": the server did not start again";
            }
        }
        StartRecording();
        const auto lastRecording = Clock::now();
        ASSERT_TRUE(WaitFor(60s, [&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }))
            << c.name;
        const std::vector<int16_t> last = StopRecording();
        BASS_Free();

        const int64_t top = Locate(first, ref, 0);
        ASSERT_GE(top, 0) << c.name << ": the track's start is not at the monitor";
        const int64_t found = Locate(last, ref, late);
        ASSERT_GE(found, 0) << c.name << ": afterwards the monitor does not carry the track";
        const double startedAt =
            std::chrono::duration<double>(firstRecording - played).count() + double(top) / RATE;
        const double lateAt =
            std::chrono::duration<double>(lastRecording - played).count() + double(found) / RATE;
        EXPECT_NEAR(lateAt - startedAt, double(late) / RATE, 0.2)
            << c.name << ": the track lags (or runs ahead of) real time";
    }
}

// With nothing recording the monitor (so nothing else keeps the null sink busy), a playing
// track's stream is really consumed by the server: one stream the whole time (a stream the
// link thinks stalled is given up and opened again later), not corked again once it plays,
// its queue moving for longer than a stalled server is waited for. An idle null sink has
// rendered up to 2 s ahead and comes round to a stream that starts only after that.
TEST_F(PulseTest, AnIdleSinkPlaysTheStreamWithNothingRecording) {
    const auto path = Module("idle.it", 8.0, 1);
    // A second start, after a stop, begins again from a corked stream.
    for (const char *start : {"first", "second"}) {
        ASSERT_TRUE(BASS_Init(-1, RATE, 0, nullptr, nullptr)) << start;
        HMUSIC h = BASS_MusicLoad(FALSE, path.c_str(), 0, 0, 0, 0);
        ASSERT_TRUE(BASS_ChannelPlay(h, TRUE)) << start;
        if (std::string(start) == "second") {
            ASSERT_TRUE(BASS_ChannelStop(h));
            std::this_thread::sleep_for(1000ms);  // long enough to be corked
            ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
        }
        int index = -1;  // the stream, once the server lists it
        bool uncorked = false, recorked = false, replaced = false;
        std::vector<std::string> queued;  // amounts held while uncorked, each once
        std::optional<Clock::time_point> moving;
        const bool watched = WaitFor(30s, [&] {
            const auto inputs = sound.SinkInputs();
            if (!inputs || (inputs->empty() && index < 0)) return false;
            if (inputs->size() != 1 || (index >= 0 && inputs->front().index != index)) {
                replaced = true;
                return true;
            }
            const SinkInput &in = inputs->front();
            index = in.index;
            recorked |= uncorked && in.corked;
            uncorked |= !in.corked;
            if (!in.corked && !in.buffered.empty() &&
                std::find(queued.begin(), queued.end(), in.buffered) == queued.end())
                queued.push_back(in.buffered);
            if (queued.size() > 1 && !moving) moving = Clock::now();
            return recorked || (queued.size() > 2 && Clock::now() - *moving > 2s);
        });
        EXPECT_FALSE(replaced) << start << ": the stream was given up";
        EXPECT_FALSE(recorked) << start << ": the stream was corked again while it played";
        EXPECT_TRUE(watched && uncorked && queued.size() > 2)
            << start << ": the server did not consume the queue";
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING) << start;
        BASS_Free();
    }
}

// The one stream as the desktop lists it: the program's name, id and icon and the music
// role throughout, and the name of the track last started from its top ("title – author",
// from the module), renamed in place at each such start and not by a pause or a resume.
TEST_F(PulseTest, TheStreamCarriesTheProgramAndTheTrackStartedLast) {
    const auto first = Module("first.it", 6.0, 2), second = Module("second.it", 6.0, 3);
    ASSERT_TRUE(BASS_Init(-1, RATE, 0, nullptr, nullptr));
    const HMUSIC a = BASS_MusicLoad(FALSE, first.c_str(), 0, 0, 0, 0);
    const HMUSIC b = BASS_MusicLoad(FALSE, second.c_str(), 0, 0, 0, 0);
    ASSERT_TRUE(a && b);
    struct Step {
        const char *what;
        std::function<bool()> press;
        std::string name;
        bool kept;  // the name stays: it is read after a while
    };
    const std::string nameA = "fixture 2 – player 2", nameB = "fixture 3 – player 3";
    const Step steps[] = {
        {"before any track", [] { return true; }, "Lunvark", false},
        {"the first play", [&] { return BASS_ChannelPlay(a, TRUE); }, nameA, false},
        {"a next from a paused track",
         [&] { return BASS_ChannelPause(a) && BASS_ChannelPlay(b, TRUE); }, nameB, false},
        {"the paused track resumed beside it", [&] { return BASS_ChannelPlay(a, FALSE); }, nameB,
         true},
        {"a stopped track played on, so from its top",
         [&] { return BASS_ChannelStop(a) && BASS_ChannelStop(b) && BASS_ChannelPlay(a, FALSE); },
         nameA, false},
        {"a restart of a track named before", [&] { return BASS_ChannelPlay(b, TRUE); }, nameB,
         false},
    };
    int index = -1;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.press());
        if (step.kept) std::this_thread::sleep_for(1000ms);
        std::optional<SinkInput> stream;
        WaitFor(10s, [&] {
            const auto inputs = sound.SinkInputs();
            stream.reset();
            if (inputs && inputs->size() == 1) stream = inputs->front();
            return stream && stream->properties["media.name"] == step.name;
        });
        ASSERT_TRUE(stream) << "not one stream into the server";
        if (index < 0) index = stream->index;
        EXPECT_EQ(stream->index, index) << "the stream was replaced, not renamed";
        std::map<std::string, std::string> &p = stream->properties;
        EXPECT_EQ(p["media.name"], step.name);
        EXPECT_EQ(p["media.role"], "music");
        EXPECT_EQ(p["application.name"], "Lunvark");
        EXPECT_EQ(p["application.id"], "org.lunvark.Lunvark");
        EXPECT_EQ(p["application.icon_name"], "lunvark");
    }
}

// exit() while the mix runs on the server's own thread.
TEST_F(PulseTest, ExitFromAnyThreadWhilePlayingToTheServerEndsWithItsStatus) {
    ExpectCleanExits(Module("exit.it", 2.0, 1), sound.address(), "PulseAudio");
}

// No server at all: the silent clock plays tracks to their end in real time, and a paused
// track is held.
TEST_F(PulseTest, WithoutAServerTheSilentClockKeepsTime) {
    sound.Stop();
    const auto path = Module("clock.it", 1.0, 0);
    ASSERT_TRUE(BASS_Init(-1, RATE, 0, nullptr, nullptr));
    HMUSIC h = BASS_MusicLoad(FALSE, path.c_str(), 0, 0, 0, 0);
    ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
    ASSERT_TRUE(BASS_ChannelPause(h));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PAUSED);
    const auto started = Clock::now();
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(WaitFor(60s, [&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }));
    EXPECT_GT(std::chrono::duration<double>(Clock::now() - started).count(), 0.8);
}

}  // namespace
