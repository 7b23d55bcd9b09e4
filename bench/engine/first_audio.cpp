// Exec to first audio: records the default source (a null sink's monitor) in 5 ms
// fragments, starts each command in turn, and takes the time from exec to the arrival of
// the first fragment that is not silent, less that fragment's own length. The monitor's
// delay is the same for every command, so the figures compare side by side.
//   first_audio ROUNDS DIR -- NAME CMD... [-- NAME CMD...]...   (each command run from DIR)
#include <pulse/simple.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t RATE = 44100, FRAGMENT = 220;

std::mutex heardLock;
Clock::time_point lastSound;  // arrival of the latest fragment that was not silent
bool anySound = false;

void Record(pa_simple *source) {
    std::vector<int16_t> buf(2 * FRAGMENT);
    for (;;) {
        if (pa_simple_read(source, buf.data(), buf.size() * 2, nullptr) < 0) return;
        auto now = Clock::now();
        if (std::any_of(buf.begin(), buf.end(), [](int16_t v) { return std::abs(v) > 8; })) {
            std::lock_guard lock(heardLock);
            if (!anySound) lastSound = now - std::chrono::microseconds(FRAGMENT * 1000000 / RATE);
            anySound = true;
        }
    }
}

// Milliseconds from exec to the first sound, -1 when none within 5 s.
double Measure(const std::string &dir, const std::vector<std::string> &argv) {
    {
        std::lock_guard lock(heardLock);
        anySound = false;
    }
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
        std::lock_guard lock(heardLock);
        if (anySound) {
            ms = std::chrono::duration<double, std::milli>(lastSound - start).count();
            break;
        }
    }
    kill(pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // Let the monitor fall silent again before the next start.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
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
    const pa_sample_spec spec = {PA_SAMPLE_S16LE, RATE, 2};
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.fragsize = FRAGMENT * 4;
    pa_simple *source = pa_simple_new(nullptr, "first_audio", PA_STREAM_RECORD, nullptr, "monitor",
                                      &spec, nullptr, &attr, nullptr);
    if (!source) {
        std::printf("first audio: no sound server to record\n");
        return 1;
    }
    std::thread(Record, source).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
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
