/*
 * Records a sink's monitor through a child parec process and looks for a reference render inside
 * the result. Positions and lengths are counted in stereo frames while the vectors hold single
 * samples, hence the factor 2 in the indexing. Locate anchors on a stretch past the monitor's
 * possible silence, MatchLength measures how far the agreement runs, and the two Expect functions
 * combine them into test verdicts.
 */
#include "monitor_recording.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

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
        // Reached only when execvp fails; _exit ends the child without running the test process's
        // exit handlers or flushing its copied stdio buffers.
        _exit(127);
    }
    return pid;
}

void Reap(pid_t &pid, int signal) {
    // kill with 0 or -1 would signal a whole set of processes, so an unstarted or already reaped
    // pid stops here.
    if (pid <= 0) return;
    kill(pid, signal);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

std::vector<int16_t> ReadSamples(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Integer division drops a half-written last sample: 7 bytes give 3 samples.
    std::vector<int16_t> s(bytes.size() / 2);
    std::copy_n(bytes.data(), 2 * s.size(), reinterpret_cast<char *>(s.data()));
    return s;
}

// ref must hold at least from + length frames, since only the recording's end is checked here.
int64_t Find(const std::vector<int16_t> &recording, const std::vector<int16_t> &ref, size_t from,
             size_t length, size_t startAt) {
    for (size_t at = startAt; 2 * (at + length) <= recording.size(); ++at)
        if (std::equal(ref.begin() + 2 * from, ref.begin() + 2 * (from + length),
                       recording.begin() + 2 * at))
            return int64_t(at);
    return -1;
}

size_t MatchLength(const std::vector<int16_t> &recording, size_t at,
                   const std::vector<int16_t> &ref, size_t from) {
    auto frame = [](const std::vector<int16_t> &s, size_t i) {
        return std::pair(s[2 * i], s[2 * i + 1]);
    };
    size_t n = 0;
    // Silent frames advance n too, so both sides stay in step and the lost frames count as
    // matched, up to 4410 of them.
    while (n < MONITOR_RATE / 10 && 2 * (at + n + 1) <= recording.size() &&
           frame(recording, at + n) == std::pair<int16_t, int16_t>(0, 0))
        ++n;
    while (2 * (at + n + 1) <= recording.size() && 2 * (from + n + 1) <= ref.size() &&
           frame(recording, at + n) == frame(ref, from + n))
        ++n;
    return n;
}

int64_t Locate(const std::vector<int16_t> &recording, const std::vector<int16_t> &ref, size_t from,
               size_t startAt) {
    const size_t later = MONITOR_RATE / 10;
    // With from at 0 this searches for frames 4410 to 6614 of ref; a hit at 14410 means frame 0
    // lies at 10000.
    const int64_t at = Find(recording, ref, from + later, MONITOR_RATE / 20, startAt);
    return at < 0 ? -1 : at - int64_t(later);
}

void ExpectPausedAndResumedExactly(const std::vector<int16_t> &rec, const std::vector<int16_t> &ref,
                                   uint32_t ramp) {
    const int64_t top = Locate(rec, ref, 0);  // where the module's first frame lies
    ASSERT_GE(top, 0) << "the module's start is not at the monitor";
    const size_t before = MatchLength(rec, size_t(top), ref, 0);
    ASSERT_GT(before, MONITOR_RATE / 2) << "played for 1.2 s before the pause";
    // The resume's fade-in ends 2 ramps after the pause's first faded frame (which is the
    // last exact one, give or take a frame or two that scaling leaves the same).
    const int64_t resumed = Locate(rec, ref, before + 2 * ramp, size_t(top) + before);
    ASSERT_GE(resumed, 0) << "after the resume the monitor does not go on from frame "
                          << before + 2 * ramp << " of the module";
    EXPECT_GT(MatchLength(rec, size_t(resumed), ref, before + 2 * ramp), MONITOR_RATE / 2)
        << "the resumed stream does not go on from the frame after the pause's fade";
    // Between the two, a held silence of about the pause's length.
    const int64_t gap = resumed - (top + int64_t(before)) - 2 * ramp;
    // With top 1000, before 52920, ramp 400 and resumed 76720, gap is 76720 - 53920 - 800 = 22000
    // frames, above the limit of 11025.
    EXPECT_GT(gap, int64_t(MONITOR_RATE / 4)) << "the pause was not held";
}

void ExpectStartsFromItsFirstFrame(const std::vector<int16_t> &rec, const std::vector<int16_t> &ref,
                                   uint32_t ramp) {
    const int64_t at = Locate(rec, ref, ramp);
    ASSERT_GE(at, 0) << "the new track's start is not at the monitor";
    EXPECT_GT(MatchLength(rec, size_t(at), ref, ramp), MONITOR_RATE);
}

bool MonitorRecorder::Start(const SoundServer &server, const std::filesystem::path &into) {
    Reap(pid, SIGTERM);
    file = into;
    pid = Spawn({"parec", "-s", server.address(), "-d", "lunvark.monitor", "--raw",
                 "--format=s16le", "--rate=44100", "--channels=2", "--latency-msec=20"},
                file);
    using namespace std::chrono_literals;
    return WaitFor(30s, [&] {
        // exists comes first because file_size throws while the child has not yet created the
        // file.
        return std::filesystem::exists(file) && std::filesystem::file_size(file) > 0;
    });
}

std::vector<int16_t> MonitorRecorder::Stop() {
    // Reap waits for the child's exit, so the file has stopped growing when it is read.
    Reap(pid, SIGTERM);
    return ReadSamples(file);
}

bool MonitorRecorder::HeardSound() const {
    const std::vector<int16_t> s = ReadSamples(file);
    return std::any_of(s.begin(), s.end(), [](int16_t v) { return v != 0; });
}
