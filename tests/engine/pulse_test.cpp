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
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "audio_engine.h"
#include "engine_render.h"
#include "exit_rounds.h"
#include "module_fixtures.h"
#include "sound_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t RATE = 44100;
constexpr uint32_t RAMP = ENGINE_RAMP_FRAMES;

pid_t Spawn(const std::vector<std::string> &argv, const std::filesystem::path &out) {
    pid_t pid = fork();
    if (pid == 0) {
        FILE *f = std::fopen(out.c_str(), "wb");
        if (f) dup2(fileno(f), 1);
        if (FILE *null = std::fopen("/dev/null", "wb")) dup2(fileno(null), 2);
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

void Reap(pid_t &pid, int sig) {
    if (pid <= 0) return;
    kill(pid, sig);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

template <typename Done>
bool WaitFor(Clock::duration limit, Done done) {
    for (auto deadline = Clock::now() + limit; Clock::now() < deadline;
         std::this_thread::sleep_for(20ms))
        if (done()) return true;
    return done();
}

std::vector<int16_t> ReadSamples(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> s(bytes.size() / 2);
    std::copy_n(bytes.data(), 2 * s.size(), reinterpret_cast<char *>(s.data()));
    return s;
}

// Frame offset in `recording` where `ref`'s frames [from, from + length) appear exactly;
// -1 when they do not.
int64_t Find(const std::vector<int16_t> &recording, const std::vector<int16_t> &ref, size_t from,
             size_t length, size_t startAt = 0) {
    for (size_t at = startAt; 2 * (at + length) <= recording.size(); ++at)
        if (std::equal(ref.begin() + 2 * from, ref.begin() + 2 * (from + length),
                       recording.begin() + 2 * at))
            return int64_t(at);
    return -1;
}

// Frames of `recording` from `at` on that equal `ref` from `from` on, after a silent run the
// monitor may show where it starts: when a stream that ran dry is fed again, the server
// rewinds its sink and plays the new frames at once, but a monitor cannot take back the
// silence it already recorded there, so up to the sink's latency of them is lost to it
// (and only to it) without moving what follows.
size_t MatchLength(const std::vector<int16_t> &recording, size_t at,
                   const std::vector<int16_t> &ref, size_t from) {
    auto frame = [](const std::vector<int16_t> &s, size_t i) {
        return std::pair(s[2 * i], s[2 * i + 1]);
    };
    size_t n = 0;
    while (n < RATE / 10 && 2 * (at + n + 1) <= recording.size() &&
           frame(recording, at + n) == std::pair<int16_t, int16_t>(0, 0))
        ++n;
    while (2 * (at + n + 1) <= recording.size() && 2 * (from + n + 1) <= ref.size() &&
           frame(recording, at + n) == frame(ref, from + n))
        ++n;
    return n;
}

// Where `ref`'s frame `from` lies in `recording`, found by the exact frames a little later
// (past any silent run of the monitor's); -1 when they are not there.
int64_t Locate(const std::vector<int16_t> &recording, const std::vector<int16_t> &ref, size_t from,
               size_t startAt = 0) {
    const size_t later = RATE / 10;
    const int64_t at = Find(recording, ref, from + later, RATE / 20, startAt);
    return at < 0 ? -1 : at - int64_t(later);
}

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
        Reap(recorder, SIGTERM);
        sound.Stop();
    }

    void StartRecording() {
        recording = dir.path / ("monitor" + std::to_string(++recordings) + ".raw");
        recorder =
            Spawn({"parec", "-s", sound.address(), "-d", "lunvark.monitor", "--raw",
                   "--format=s16le", "--rate=44100", "--channels=2", "--latency-msec=20"},
                  recording);
        // The recorder is running once bytes arrive (the null sink's monitor never pauses).
        ASSERT_TRUE(WaitFor(30s, [&] {
            return std::filesystem::exists(recording) && std::filesystem::file_size(recording) > 0;
        }));
    }

    std::vector<int16_t> StopRecording() {
        Reap(recorder, SIGTERM);
        return ReadSamples(recording);
    }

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
    std::filesystem::path recording;
    pid_t recorder = -1;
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

    const int64_t top = Locate(rec, ref, 0);  // where the module's first frame lies
    ASSERT_GE(top, 0) << "the module's start is not at the monitor";
    const size_t before = MatchLength(rec, size_t(top), ref, 0);
    ASSERT_GT(before, RATE / 2) << "played for 1.2 s before the pause";
    // The resume's fade-in ends 2 ramps after the pause's first faded frame (which is the
    // last exact one, give or take a frame or two that scaling leaves the same).
    const int64_t resumed = Locate(rec, ref, before + 2 * RAMP, size_t(top) + before);
    ASSERT_GE(resumed, 0) << "after the resume the monitor does not go on from frame "
                          << before + 2 * RAMP << " of the module";
    EXPECT_GT(MatchLength(rec, size_t(resumed), ref, before + 2 * RAMP), RATE / 2)
        << "the resumed stream does not go on from the frame after the pause's fade";
    // Between the two, a held silence of about the pause's length.
    const int64_t gap = resumed - (top + int64_t(before)) - 2 * RAMP;
    EXPECT_GT(gap, int64_t(RATE / 4)) << "the pause was not held";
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

    // Past its fade-in (where the old track's fade-out overlaps it) the new track is exact,
    // in line with a start from its first frame.
    const int64_t at = Locate(rec, ref, RAMP);
    ASSERT_GE(at, 0) << "the new track's start is not at the monitor";
    EXPECT_GT(MatchLength(rec, size_t(at), ref, RAMP), RATE);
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
        bool heard = false;
        WaitFor(60s, [&] {
            std::vector<int16_t> rec = ReadSamples(recording);
            heard = std::any_of(rec.begin(), rec.end(), [](int16_t v) { return v != 0; });
            return heard;
        });
        EXPECT_TRUE(heard) << loss.name << ": no sound once the server is back";
        Reap(recorder, SIGTERM);
        BASS_Free();
    }
}

// What the server says of each stream playing into it: its index, whether it is corked, and
// how much it holds queued (which changes only while the sink consumes it).
struct SinkInput {
    int index = -1;
    bool corked = true;
    std::string buffered;
};

std::vector<SinkInput> SinkInputs(const std::string &address) {
    std::vector<SinkInput> inputs;
    FILE *out = popen(("pactl -s " + address + " list sink-inputs 2>/dev/null").c_str(), "r");
    if (!out) return inputs;
    for (char line[512]; std::fgets(line, sizeof line, out);) {
        std::string l(line);
        if (l.rfind("Sink Input #", 0) == 0)
            inputs.push_back({std::atoi(l.c_str() + 12), true, ""});
        else if (inputs.empty())
            continue;
        else if (l.find("Corked: no") != std::string::npos)
            inputs.back().corked = false;
        else if (auto at = l.find("Buffer Latency: "); at != std::string::npos)
            inputs.back().buffered = l.substr(at + 16);
    }
    pclose(out);
    return inputs;
}

// With nothing recording the monitor (so nothing else keeps the null sink busy), a playing
// track's stream is really consumed by the server: one stream the whole time (a stream the
// server never plays is given up and opened again), uncorked, its queue moving.
TEST_F(PulseTest, AnIdleSinkPlaysTheStreamWithNothingRecording) {
    const auto path = Module("idle.it", 8.0, 1);
    const std::string address = sound.address();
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
        std::vector<int> indices;
        std::vector<std::string> queued;
        bool uncorked = false;
        for (auto until = Clock::now() + 4s; Clock::now() < until;
             std::this_thread::sleep_for(100ms))
            for (const SinkInput &in : SinkInputs(address)) {
                if (std::find(indices.begin(), indices.end(), in.index) == indices.end())
                    indices.push_back(in.index);
                uncorked |= !in.corked;
                if (!in.corked && !in.buffered.empty() &&
                    std::find(queued.begin(), queued.end(), in.buffered) == queued.end())
                    queued.push_back(in.buffered);
            }
        EXPECT_EQ(indices.size(), 1u) << start << ": the stream was given up and opened again";
        EXPECT_TRUE(uncorked) << start;
        EXPECT_GT(queued.size(), 2u) << start << ": the server did not consume the queue";
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING) << start;
        BASS_Free();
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
