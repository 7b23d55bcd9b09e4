// Exec to first audio: records the default source (a null sink's monitor), starts each
// command in turn, and takes the time from exec to the moment the sink played the first
// window that is not silent (monitor_timing.h), so a late reader does not add its delay.
//   first_audio ROUNDS DIR -- NAME CMD... [-- NAME CMD...]...   (each command run from DIR)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "monitor_timing.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int SILENT = 8;

bool Loud(int peak) { return peak > SILENT; }

// Until the sink has played 100 ms of silence (at most 5 s): a sink that rendered far ahead
// for the start before may still be playing it.
void WaitForQuiet() {
    for (int tries = 0; tries < 50; ++tries) {
        const auto from = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (monitor::MsUntil(from, Loud) < 0) return;
    }
}

// Milliseconds from exec to the first sound, -1 when none within 5 s.
double Measure(const std::string &dir, const std::vector<std::string> &argv) {
    WaitForQuiet();
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    double ms = -1;
    while (Clock::now() - start < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ms = monitor::MsUntil(start, Loud);
        if (ms >= 0) break;
    }
    kill(pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // Let the monitor fall silent again before the next start. The sink plays in blocks of
    // its latency, and a start that kept step with them would land every program on the same
    // edge of one: a random part of the gap spreads the starts over the block.
    static std::mt19937 rng(19);
    const auto block = std::max(1, int(monitor::HeldMs() * 1000));
    const auto spread = std::chrono::microseconds(rng() % unsigned(block));
    std::this_thread::sleep_for(std::chrono::milliseconds(700) + spread);
    return ms;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 5) return 2;
    const int rounds = std::atoi(argv[1]);
    const std::string dir = argv[2];
    struct Command {
        std::string name;
        std::vector<std::string> argv;
        std::vector<double> ms;
    };
    std::vector<Command> commands;
    for (int i = 3; i < argc; ++i) {
        if (std::string(argv[i]) == "--") {
            commands.push_back({});
            continue;
        }
        if (commands.empty()) return 2;
        if (commands.back().name.empty())
            commands.back().name = argv[i];
        else
            commands.back().argv.push_back(argv[i]);
    }
    const bool recording = monitor::Start();
    if (recording) Measure(dir, commands.front().argv);  // not counted: it sets the sink's hold
    if (!recording || !monitor::Settle()) {
        std::printf("first audio: no sound server to record\n");
        return 1;
    }
    for (int round = 0; round < rounds; ++round)
        for (Command &c : commands) c.ms.push_back(Measure(dir, c.argv));
    for (Command &c : commands) {
        std::sort(c.ms.begin(), c.ms.end());
        std::printf(
            "exec to first audio at the monitor, %-12s median %5.1f ms  (min %5.1f, max %5.1f, %d "
            "rounds A B C)\n",
            c.name.c_str(), c.ms[c.ms.size() / 2], c.ms.front(), c.ms.back(), rounds);
    }
    std::fflush(stdout);
    std::_Exit(0);
}
