// The Windows program's engine under Wine, through Wine's WASAPI into a PulseAudio server
// that the test starts (winepulse is Wine's client for it): the cross-built probe makes
// the seven calls one line at a time, and the sink's monitor is recorded here and compared
// with the probe's own render door.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio_engine.h"
#include "engine_render.h"
#include "module_fixtures.h"
#include "monitor_recording.h"
#include "sound_server.h"
#include "wine_probe.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t RATE = MONITOR_RATE;
constexpr uint32_t RAMP = ENGINE_RAMP_FRAMES;
// 32-bit Wine's PulseAudio driver loads this at run time.
constexpr const char *LIBPULSE_I386 = "/usr/lib/i386-linux-gnu/libpulse.so.0";

class WasapiTest : public testing::Test {
   protected:
    void SetUp() override {
        if (!SoundServerInstalled())
            GTEST_SKIP() << "pulseaudio or its tools are not installed (scripts/bootstrap test)";
        if (std::system("command -v wine >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "wine is not installed (scripts/bootstrap test)";
        if (!std::filesystem::exists(LIBPULSE_I386))
            GTEST_SKIP() << "libpulse0:i386 is not installed, so Wine has no PulseAudio driver "
                            "(scripts/bootstrap test)";
        ASSERT_TRUE(std::filesystem::exists(LUNVARK_ENGINE_PROBE))
            << LUNVARK_ENGINE_PROBE << " is missing: build the windows preset first";
        // Wine's driver finds this server and nothing of the user's.
        setenv("HOME", dir.path.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", (dir.path / "pulse").c_str(), 1);
        setenv("PULSE_SERVER", sound.address().c_str(), 1);
        unsetenv("DISPLAY");
        ASSERT_TRUE(sound.Start()) << "the test's sound server did not start";
        ASSERT_TRUE(
            probe.Start(LUNVARK_WINE_PRIVATE, LUNVARK_TEST_WINEPREFIX, LUNVARK_ENGINE_PROBE));
    }

    std::filesystem::path Module(const std::string &name, double seconds, int variant) {
        std::filesystem::path path = dir.path / name;
        WriteFixtureModule(path, seconds, variant);
        return path;
    }

    long Load(const std::filesystem::path &module) {
        return probe.Call("load " + WinePath(module));
    }

    // What the probe's render door makes of a module played from its start.
    std::vector<int16_t> Reference(const std::filesystem::path &module, uint32_t frames) {
        const std::filesystem::path out = dir.path / (module.stem().string() + ".ref");
        EXPECT_EQ(probe.Call("render " + WinePath(module) + " " + std::to_string(frames) + " " +
                             WinePath(out)),
                  1);
        return ReadSamples(out);
    }

    // Under Wine the stream may take a while to open (its driver loads on first use): the
    // timed steps of a case count from the first sound at the monitor.
    void PlayUntilHeard(const std::string &handle) {
        ASSERT_EQ(probe.Call("play " + handle + " 1"), 1);
        ASSERT_TRUE(WaitFor(30s, [&] { return recorder.HeardSound(); })) << "no sound at the sink";
    }

    void StartRecording() {
        ASSERT_TRUE(
            recorder.Start(sound, dir.path / ("monitor" + std::to_string(++recordings) + ".raw")));
    }

    TempDir dir;
    SoundServer sound{dir.path};
    MonitorRecorder recorder;
    int recordings = 0;
    WineProbe probe;  // goes first, before its server
};

// Paused, the one stream at the server is stopped (corked: nothing is fed or played); the
// resume goes on exactly from the frame after the pause's fade. Also for the first pause of
// a stream that has just started, whose device clock may not yet run in step with it.
TEST_F(WasapiTest, PauseStopsTheStreamAndResumeContinuesExactlyAtTheMonitor) {
    struct Case {
        const char *name;
        bool fromPlay;  // the pause is timed from the play call, else from the first sound
        std::chrono::milliseconds after;
    };
    const Case cases[] = {{"1.2 s after the first sound", false, 1200ms},
                          {"3 s after the play call", true, 3000ms}};
    const auto path = Module("steady.it", 6.0, 1);
    const std::vector<int16_t> ref = Reference(path, 5 * RATE);
    ASSERT_EQ(ref.size(), 2 * size_t(5 * RATE));
    for (const Case &c : cases) {
        ASSERT_EQ(probe.Call("init -1"), 1) << c.name;
        StartRecording();
        const long h = Load(path);
        ASSERT_GT(h, 0);
        const std::string handle = std::to_string(h);
        const auto played = Clock::now();
        PlayUntilHeard(handle);
        std::this_thread::sleep_until((c.fromPlay ? played : Clock::now()) + c.after);
        ASSERT_EQ(probe.Call("pause " + handle), 1) << c.name;
        std::this_thread::sleep_for(700ms);
        const auto inputs = sound.SinkInputs();
        ASSERT_TRUE(inputs) << "the server did not answer";
        ASSERT_EQ(inputs->size(), 1u) << c.name << ": one stream into the server";
        EXPECT_TRUE(inputs->front().corked)
            << c.name << ": the stream still runs while nothing sounds";
        EXPECT_EQ(probe.Call("active " + handle), long(BASS_ACTIVE_PAUSED)) << c.name;
        ASSERT_EQ(probe.Call("play " + handle + " 0"), 1) << c.name;
        std::this_thread::sleep_for(1200ms);
        probe.Call("stop " + handle);
        std::this_thread::sleep_for(300ms);
        {
            SCOPED_TRACE(c.name);
            ExpectPausedAndResumedExactly(recorder.Stop(), ref, RAMP);
        }
        ASSERT_EQ(probe.Call("free"), 1) << c.name;
    }
}

// A call into the audio system that does not return (Wine's stream stop waits on a server
// that is frozen) holds up only the link's thread: presses and activity answer at once.
TEST_F(WasapiTest, PressesAnswerAtOnceWhileTheAudioSystemHangs) {
    ASSERT_EQ(probe.Call("init -1"), 1);
    StartRecording();
    const std::string h = std::to_string(Load(Module("hang.it", 20.0, 1)));
    PlayUntilHeard(h);
    std::this_thread::sleep_for(500ms);
    recorder.Stop();
    kill(sound.pid, SIGSTOP);
    const auto frozen = Clock::now();
    // The first press sends the link's thread into the call that hangs.
    const std::string presses[] = {"pause " + h,  "active " + h,     "play " + h + " 0",
                                   "active " + h, "pause " + h,      "stop " + h,
                                   "active " + h, "play " + h + " 1"};
    double slowest = 0;
    for (int round = 0; Clock::now() - frozen < 5s; ++round)
        for (const std::string &press : presses) {
            const auto before = Clock::now();
            EXPECT_GE(probe.Call(press), 0) << press;
            slowest =
                std::max(slowest, std::chrono::duration<double>(Clock::now() - before).count());
            std::this_thread::sleep_for(100ms);
        }
    kill(sound.pid, SIGCONT);
    EXPECT_LT(slowest, 0.5) << "a call waited on the audio system";
    EXPECT_EQ(probe.Call("active " + h), long(BASS_ACTIVE_PLAYING));
}

// Next while a track plays: the new one starts from its first frame at once, not after what
// the stream had queued of the old one.
TEST_F(WasapiTest, APressStartsTheNewTrackFromItsFirstFrame) {
    const auto oldPath = Module("old.it", 6.0, 2), newPath = Module("new.it", 6.0, 3);
    const std::vector<int16_t> ref = Reference(newPath, 2 * RATE);
    ASSERT_EQ(probe.Call("init -1"), 1);
    StartRecording();
    const std::string oldTrack = std::to_string(Load(oldPath));
    const std::string newTrack = std::to_string(Load(newPath));
    PlayUntilHeard(oldTrack);
    std::this_thread::sleep_for(1000ms);
    ASSERT_EQ(probe.Call("stop " + oldTrack), 1);
    ASSERT_EQ(probe.Call("play " + newTrack + " 1"), 1);
    // Until the monitor holds over a second of the new track (or a generous time has gone).
    WaitFor(30s, [&] {
        const std::vector<int16_t> rec = ReadSamples(recorder.file);
        const int64_t at = Locate(rec, ref, RAMP);
        return at >= 0 && MatchLength(rec, size_t(at), ref, RAMP) > MONITOR_RATE;
    });
    ExpectStartsFromItsFirstFrame(recorder.Stop(), ref, RAMP);
}

// The server killed mid-track: the silent clock carries the track to its end on time, and
// a server started again is found by the retries and sounds.
TEST_F(WasapiTest, AKilledServerLeavesTheTrackOnTimeAndOneStartedAgainSounds) {
    const double seconds = 4.0;
    ASSERT_EQ(probe.Call("init -1"), 1);
    const std::string h = std::to_string(Load(Module("lost.it", seconds, 1)));
    const auto started = Clock::now();
    ASSERT_EQ(probe.Call("play " + h + " 1"), 1);
    std::this_thread::sleep_for(1000ms);
    sound.Stop(SIGKILL);
    ASSERT_TRUE(WaitFor(60s, [&] { return probe.Call("active " + h) == BASS_ACTIVE_STOPPED; }))
        << "the track never ended without its server";
    const double ended = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_GT(ended, seconds - 0.5) << "the track ended early";
    EXPECT_LT(ended, seconds + 5.0) << "the track stood still";

    ASSERT_TRUE(sound.Start()) << "the server did not start again";
    StartRecording();
    ASSERT_EQ(probe.Call("play " + h + " 1"), 1);
    EXPECT_TRUE(WaitFor(60s, [&] { return recorder.HeardSound(); }))
        << "no sound once the server is back";
}

}  // namespace
