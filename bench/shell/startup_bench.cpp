// Figures for the whole program in a private Xvfb: the time from process start to the
// first frame on screen, and the CPU time that the program's processes take over 30 s of
// playback with the window shown. The program's command line follows "--", so the same
// harness measures the native program and lunvark.exe under Wine:
//   startup_bench [--runs=N] [--seconds=S] [--match-env=NAME=PREFIX] -- PROGRAM [ARGS...]
// --match-env also counts processes outside the program's process group whose environment
// holds a variable starting so (Wine's wineserver, which leaves the group).
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "byte_files.h"
#include "picture_files.h"
#include "x11_test_support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::vector<std::string> programCommand;
int runs = 5;
int playSeconds = 30;
std::string matchEnv;


std::string ReadWhole(const std::string &path) {
    std::vector<uint8_t> bytes;
    ReadBytes(path, bytes);  // a process gone by now reads as nothing
    return {bytes.begin(), bytes.end()};
}

struct Cpu {
    double group;   // the program's process group
    double others;  // processes outside it that --match-env claims
};

// utime + stime in seconds of every process that belongs to the run.
Cpu CpuSeconds(pid_t group) {
    double groupTicks = 0, otherTicks = 0;
    DIR *proc = opendir("/proc");
    if (!proc) return {0, 0};
    while (dirent *entry = readdir(proc)) {
        const pid_t pid = atoi(entry->d_name);
        if (pid <= 0) continue;
        const std::string dir = std::string("/proc/") + entry->d_name;
        std::string stat = ReadWhole(dir + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string f[13];
        long pgrp = 0, utime = 0, stime = 0;
        fields >> f[0] >> f[1] >> pgrp;  // state, ppid, pgrp
        for (int i = 0; i < 8; ++i) fields >> f[i];
        fields >> utime >> stime;
        if (pgrp == group) {
            groupTicks += utime + stime;
        } else if (!matchEnv.empty() &&
                   ReadWhole(dir + "/environ").find(matchEnv) != std::string::npos) {
            otherTicks += utime + stime;
        }
    }
    closedir(proc);
    const double tick = sysconf(_SC_CLK_TCK);
    return {groupTicks / tick, otherTicks / tick};
}

struct Picture {
    int width = 0, height = 0;
    std::vector<Rgb8> pixels;
};

uint32_t FacePixel(const Picture &face, int x, int y) {
    const Rgb8 p = face.pixels[static_cast<size_t>(y) * face.width + x];
    return static_cast<uint32_t>(p.r << 16 | p.g << 8 | p.b);
}

pid_t Start(const std::string &display, const std::string &tempDir) {
    return x11test::StartProgram(programCommand, display, tempDir, LUNVARK_SOURCE_DIR);
}

void Stop(pid_t child) {
    kill(-child, SIGTERM);
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline) {
        if (waitpid(child, nullptr, WNOHANG) == child) return;
        std::this_thread::sleep_for(20ms);
    }
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);
}

}  // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            programCommand.assign(argv + i + 1, argv + argc);
            break;
        }
        if (arg.rfind("--runs=", 0) == 0) runs = std::max(1, atoi(arg.c_str() + 7));
        if (arg.rfind("--seconds=", 0) == 0) playSeconds = std::max(1, atoi(arg.c_str() + 10));
        if (arg.rfind("--match-env=", 0) == 0) matchEnv = arg.substr(12);
    }
    if (programCommand.empty()) {
        fprintf(stderr, "usage: %s [--runs=N] [--seconds=S] [--match-env=NAME=PREFIX] -- PROGRAM...\n",
                argv[0]);
        return 2;
    }
    Picture face;
    std::vector<uint8_t> bytes;
    if (!ReadBytes(std::string(LUNVARK_SOURCE_DIR) + "/resources/face.bmp", bytes) ||
        !DecodeBmp(bytes, face.width, face.height, face.pixels)) {
        fprintf(stderr, "cannot read resources/face.bmp\n");
        return 1;
    }
    const uint32_t centre = FacePixel(face, 175, 171);

    std::vector<double> firstFrame;
    Cpu cpu = {0, 0};
    for (int run = 0; run <= runs; ++run) {
        const bool measureCpu = run == runs;  // one more run, held for the CPU figure
        x11test::XvfbServer server(1024, 768, 0x000000);
        if (!server.ok()) {
            fprintf(stderr, "Xvfb did not start\n");
            return 1;
        }
        char pattern[] = "/tmp/lunvark-bench.XXXXXX";
        if (!mkdtemp(pattern)) return 1;
        const auto t0 = Clock::now();
        const pid_t child = Start(server.name(), pattern);
        if (child < 0) return 1;
        // The first frame is on screen when the picture's centre shows at the window's place,
        // looked at every millisecond (a coarser look would round the figure up by as much).
        auto onScreen = [&] {
            x11test::Window w = x11test::FindWindow(server.display(), "Lunvark");
            if (!w) return false;
            auto g = x11test::GetGeometry(server.display(), w);
            return g && x11test::ReadPixel(server.display(), g->x + 175, g->y + 171) == centre;
        };
        bool shown = false;
        while (!(shown = onScreen()) && Clock::now() - t0 < 120s)
            std::this_thread::sleep_for(1ms);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!shown) {
            fprintf(stderr, "run %d: no frame within 120 s\n", run);
            Stop(child);
            std::filesystem::remove_all(pattern);
            return 1;
        }
        if (!measureCpu) {
            firstFrame.push_back(seconds);
        } else {
            const Cpu before = CpuSeconds(child);
            std::this_thread::sleep_for(std::chrono::seconds(playSeconds));
            const Cpu after = CpuSeconds(child);
            cpu = {after.group - before.group, after.others - before.others};
        }
        Stop(child);
        std::filesystem::remove_all(pattern);
    }
    std::sort(firstFrame.begin(), firstFrame.end());
    printf("start to first frame: median %.3f s, min %.3f s, max %.3f s over %d runs\n",
           firstFrame[firstFrame.size() / 2], firstFrame.front(), firstFrame.back(), runs);
    const double total = cpu.group + cpu.others;
    printf("CPU over %d s of playback, window shown: %.2f s (%.2f %% of one core): "
           "%.2f s in the program's process group, %.2f s in matched processes outside it\n",
           playSeconds, total, 100.0 * total / playSeconds, cpu.group, cpu.others);
    return 0;
}
