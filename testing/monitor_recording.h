// What reaches a test server's null sink: its monitor recorded by parec, and a module's own
// render (the engine's render door) found in the recording frame for frame.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sound_server.h"

constexpr uint32_t MONITOR_RATE = 44100;

// A child running argv with its standard output into `out` (stderr to /dev/null).
pid_t Spawn(const std::vector<std::string> &argv, const std::filesystem::path &out);
void Reap(pid_t &pid, int signal);

template <typename Done>
bool WaitFor(std::chrono::steady_clock::duration limit, Done done) {
    using namespace std::chrono_literals;
    for (auto deadline = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms))
        if (done()) return true;
    return done();
}

// Interleaved stereo 16-bit samples of a raw file.
std::vector<int16_t> ReadSamples(const std::filesystem::path &path);

// Frame offset in `recording` where `ref`'s frames [from, from + length) appear exactly;
// -1 when they do not.
int64_t Find(const std::vector<int16_t> &recording, const std::vector<int16_t> &ref, size_t from,
             size_t length, size_t startAt = 0);

// Frames of `recording` from `at` on that equal `ref` from `from` on, after a silent run the
// monitor may show where it starts: when a stream that ran dry is fed again, the server
// rewinds its sink and plays the new frames at once, but a monitor cannot take back the
// silence it already recorded there, so up to the sink's latency of them is lost to it
// (and only to it) without moving what follows.
size_t MatchLength(const std::vector<int16_t> &recording, size_t at,
                   const std::vector<int16_t> &ref, size_t from);

// Where `ref`'s frame `from` lies in `recording`, found by the exact frames a little later
// (past any silent run of the monitor's); -1 when they are not there.
int64_t Locate(const std::vector<int16_t> &recording, const std::vector<int16_t> &ref, size_t from,
               size_t startAt = 0);

// A module played 1.2 s, paused, resumed and played again, as recorded: the monitor carries
// it exactly up to the pause's fade and exactly again after the resume's fade, from the
// frame after the last one faded out, with a held silence between. `ref` is its own render.
void ExpectPausedAndResumedExactly(const std::vector<int16_t> &rec, const std::vector<int16_t> &ref,
                                   uint32_t ramp);
// A track started by a press while another played, as recorded: past its fade-in (where the
// old track's fade-out overlaps it) it is exact for over a second, from its first frame.
void ExpectStartsFromItsFirstFrame(const std::vector<int16_t> &rec, const std::vector<int16_t> &ref,
                                   uint32_t ramp);

// parec on the server's "lunvark.monitor", into a file.
struct MonitorRecorder {
    std::filesystem::path file;
    pid_t pid = -1;

    MonitorRecorder() = default;
    ~MonitorRecorder() { Reap(pid, 15); }
    MonitorRecorder(const MonitorRecorder &) = delete;
    MonitorRecorder &operator=(const MonitorRecorder &) = delete;

    // false when no bytes arrive within a generous time (the monitor never pauses).
    bool Start(const SoundServer &server, const std::filesystem::path &into);
    std::vector<int16_t> Stop();
    bool HeardSound() const;  // any sample recorded so far is not silent
};
