/*
 * Runs another program as a child process and talks to it through two pipes, one text line out and
 * one number back. Start makes the pipes and the child, Call does one exchange, and the destructor
 * ends the child and reaps it. Call keeps what it has read but not yet used in pending, so calls
 * must not overlap.
 */
#include "wine_probe.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

}  // namespace

std::string WinePath(const std::filesystem::path &path) { return "Z:" + path.string(); }

bool WineProbe::Start(const std::string &winePrivate, const std::string &prefix,
                      const std::string &probe) {
    int down[2], up[2];
    if (pipe(down) != 0) return false;
    if (pipe(up) != 0) {
        close(down[0]);
        close(down[1]);
        return false;
    }
    pid = fork();
    if (pid == 0) {
        dup2(down[0], 0);
        dup2(up[1], 1);
        if (FILE *null = std::fopen("/dev/null", "wb")) dup2(fileno(null), 2);
        // A copy of this write end left open here would keep the child's own standard input from
        // ever reaching end of file.
        close(down[1]);
        close(up[0]);
        execl(winePrivate.c_str(), winePrivate.c_str(), prefix.c_str(), probe.c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    close(down[0]);
    close(up[1]);
    in = fdopen(down[1], "w");
    out = up[0];
    return pid > 0 && in;
}

long WineProbe::Call(const std::string &line) {
    if (!in || std::fputs((line + "\n").c_str(), in) < 0 || std::fflush(in) != 0) return -1000;
    const auto deadline = Clock::now() + 120s;
    for (;;) {
        // Looks in pending before polling, as one read may bring several lines: from "5\n7\n" this
        // call returns 5 and leaves "7\n" for the next.
        if (auto end = pending.find('\n'); end != std::string::npos) {
            const long answer = std::strtol(pending.c_str(), nullptr, 10);
            pending.erase(0, end + 1);
            return answer;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{out, POLLIN, 0};
        char buf[256];
        ssize_t got;
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0 ||
            (got = read(out, buf, sizeof buf)) <= 0)
            return -1000;
        pending.append(buf, size_t(got));
    }
}

WineProbe::~WineProbe() {
    if (in) {
        std::fputs("quit\n", in);
        std::fclose(in);
    }
    if (out >= 0) close(out);
    if (pid <= 0) return;
    // Gives the child 60 s to leave by itself before the signal.
    for (auto deadline = Clock::now() + 60s; Clock::now() < deadline;
         std::this_thread::sleep_for(50ms))
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    kill(pid, SIGTERM);  // wine-private then ends its wineserver
    waitpid(pid, nullptr, 0);
}
