// What the engine's own threads (every thread of this process but the main one) and the
// sound server cost while a module plays and while it is paused: CPU in % of a core,
// wake-ups per second (a thread that waited and was woken: voluntary context switches) and,
// apart, preemptions (involuntary ones, which count how busy the machine is, not the
// threads). Run by realtime.sh against a PulseAudio null sink.
//   quiet_probe MODULE SERVER_PID SECONDS
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "audio_engine.h"

namespace {

struct Cost {
    double cpuNs = 0;
    double wakeUps = 0;
    double preempted = 0;
};

// Every thread of `pid` but its main one (or all of them), from /proc.
Cost Threads(pid_t pid, bool allThreads) {
    Cost c;
    std::string base = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(base.c_str());
    if (!dir) return c;
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        if (!allThreads && std::atoi(e->d_name) == pid) continue;
        std::ifstream sched(base + "/" + e->d_name + "/schedstat");
        double ns = 0;
        sched >> ns;
        c.cpuNs += ns;
        std::ifstream status(base + "/" + e->d_name + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                c.wakeUps += std::atof(line.substr(line.find(':') + 1).c_str());
            else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                c.preempted += std::atof(line.substr(line.find(':') + 1).c_str());
    }
    closedir(dir);
    return c;
}

void Report(const char *what, pid_t server, int seconds) {
    Cost e0 = Threads(getpid(), false), s0 = Threads(server, true);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    Cost e1 = Threads(getpid(), false), s1 = Threads(server, true);
    std::printf(
        "%-8s %d s: engine threads %.3f %% of a core, %.1f wake-ups/s (%.1f preemptions/s); "
        "sound server %.3f %%, %.1f wake-ups/s (%.1f preemptions/s)\n",
        what, seconds, 100 * (e1.cpuNs - e0.cpuNs) / 1e9 / seconds,
        (e1.wakeUps - e0.wakeUps) / seconds, (e1.preempted - e0.preempted) / seconds,
        100 * (s1.cpuNs - s0.cpuNs) / 1e9 / seconds, (s1.wakeUps - s0.wakeUps) / seconds,
        (s1.preempted - s0.preempted) / seconds);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) return 2;
    const pid_t server = std::atoi(argv[2]);
    const int seconds = std::atoi(argv[3]);
    BASS_Init(-1, 44100, 0, nullptr, nullptr);
    HMUSIC h = BASS_MusicLoad(FALSE, argv[1], 0, 0, 0, 0);
    if (!h) return 1;
    BASS_ChannelPlay(h, TRUE);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Report("playing", server, seconds);
    BASS_ChannelPause(h);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Report("paused", server, seconds);
    BASS_Free();
    return 0;
}
