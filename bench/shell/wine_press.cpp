// Press-to-change latency of the Windows program's engine under Wine, at a PulseAudio
// sink's monitor: tests/windows' engine probe plays a steady module through Wine's WASAPI
// while parec records the monitor into a pipe read here. Each press's change is found by
// sample count: from the frames recorded when the call was made to the first window that
// shows it. What the recorder itself holds back is counted in, so each figure is at most
// that much above the true one.
//   wine_press WINE_PRIVATE PREFIX PROBE_EXE MONITOR_SOURCE   (PULSE_SERVER names the server)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "wine_probe.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int RATE = 44100, WINDOW = 32;
constexpr int LOUD = 1500, QUIET = 30;

struct Capture {
    std::mutex lock;
    std::vector<int> peaks;  // one per WINDOW frames
    std::vector<std::pair<Clock::time_point, uint64_t>> reads;  // frames recorded by then
};

void Record(int fd, Capture &capture) {
    std::vector<int16_t> pending;
    for (;;) {
        int16_t buf[2048];
        const ssize_t got = read(fd, buf, sizeof buf);
        if (got <= 0) return;
        const auto now = Clock::now();
        pending.insert(pending.end(), buf, buf + got / 2);
        std::lock_guard lock(capture.lock);
        size_t used = 0;
        for (; used + 2 * WINDOW <= pending.size(); used += 2 * WINDOW) {
            int peak = 0;
            for (size_t i = used; i < used + 2 * WINDOW; ++i)
                peak = std::max(peak, std::abs(int(pending[i])));
            capture.peaks.push_back(peak);
        }
        pending.erase(pending.begin(), pending.begin() + long(used));
        capture.reads.emplace_back(now, uint64_t(capture.peaks.size()) * WINDOW);
    }
}

// Milliseconds from `call` to the first window recorded after it that shows the change.
double LatencyAfter(Capture &capture, Clock::time_point call, bool becomesLoud) {
    std::lock_guard lock(capture.lock);
    uint64_t at = 0;
    for (const auto &[when, frames] : capture.reads)
        if (when <= call) at = frames;
    for (size_t w = at / WINDOW; w < capture.peaks.size(); ++w)
        if (becomesLoud ? capture.peaks[w] > LOUD : capture.peaks[w] < QUIET)
            return double(w * WINDOW - at) * 1000 / RATE;
    return -1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s WINE_PRIVATE PREFIX PROBE_EXE MONITOR_SOURCE\n", argv[0]);
        return 2;
    }
    const std::string module =
        (std::filesystem::temp_directory_path() / "lunvark-wine-press.it").string();
    if (!modgen::WriteFixture(module, 120, 0)) return 1;
    WineProbe probe;
    if (!probe.Start(argv[1], argv[2], argv[3]) || probe.Call("init -1") != 1) return 1;
    const std::string h = std::to_string(probe.Call("load " + WinePath(module)));
    std::filesystem::remove(module);

    int pipeFds[2];
    if (pipe(pipeFds) != 0) return 1;
    const pid_t recorder = fork();
    if (recorder == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        execlp("parec", "parec", "-d", argv[4], "--raw", "--format=s16le", "--rate=44100",
               "--channels=2", "--latency-msec=5", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    Capture capture;
    std::thread reader(Record, pipeFds[0], std::ref(capture));

    struct Press {
        const char *name;
        bool becomesLoud;
        std::string call;
        std::vector<double> ms;
    };
    Press presses[] = {
        {"BASS_ChannelPause", false, "pause " + h, {}},
        {"BASS_ChannelPlay (resume)", true, "play " + h + " 0", {}},
        {"BASS_ChannelStop", false, "stop " + h, {}},
        {"BASS_ChannelPlay (restart)", true, "play " + h + " 1", {}},
    };
    probe.Call("play " + h + " 1");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round)
        for (Press &p : presses) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400 + rng() % 400));
            const auto call = Clock::now();
            probe.Call(p.call);
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            p.ms.push_back(LatencyAfter(capture, call, p.becomesLoud));
        }
    for (Press &p : presses) {
        std::sort(p.ms.begin(), p.ms.end());
        std::printf(
            "wine latency %-28s to the change at the sink's monitor: median %.0f ms, max %.0f ms "
            "(%zu presses; -1: no change seen)\n",
            p.name, p.ms[p.ms.size() / 2], p.ms.back(), p.ms.size());
    }
    kill(recorder, SIGTERM);
    waitpid(recorder, nullptr, 0);
    reader.join();
    return 0;
}
