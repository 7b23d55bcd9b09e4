// The headless runner end to end on the silent clock: real files, real engine, real time.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "module_fixtures.h"
#include "track_table.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Runner {
    pid_t pid = -1;
    int out = -1, err = -1;
    std::string stdoutText, stderrText;
};

Runner StartRunner(const std::filesystem::path &cwd, const std::vector<std::string> &env) {
    int outPipe[2], errPipe[2];
    EXPECT_EQ(pipe(outPipe), 0);
    EXPECT_EQ(pipe(errPipe), 0);
    Runner r;
    r.pid = fork();
    if (r.pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        for (const std::string &e : env) putenv(const_cast<char *>(e.c_str()));
        execl(LUNVARK_RUNNER, LUNVARK_RUNNER, static_cast<char *>(nullptr));
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    r.out = outPipe[0];
    r.err = errPipe[0];
    return r;
}

// Reads whatever both streams have until `done` holds or the time runs out.
template <typename Done>
void ReadUntil(Runner &r, Clock::duration limit, Done done) {
    auto deadline = Clock::now() + limit;
    while (!done() && Clock::now() < deadline) {
        pollfd fds[2] = {{r.out, POLLIN, 0}, {r.err, POLLIN, 0}};
        if (poll(fds, 2, 100) <= 0) continue;
        char buf[4096];
        for (int i = 0; i < 2; ++i)
            if (fds[i].revents & (POLLIN | POLLHUP)) {
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) (i == 0 ? r.stdoutText : r.stderrText).append(buf, size_t(n));
            }
    }
}

// Sends SIGTERM and waits; the exit code, or -1 when the runner does not end in time.
int Terminate(Runner &r) {
    kill(r.pid, SIGTERM);
    auto deadline = Clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (waitpid(r.pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(r.pid, SIGKILL);
            waitpid(r.pid, &status, 0);
            return -1;
        }
        ReadUntil(r, std::chrono::milliseconds(50), [] { return false; });
    }
    ReadUntil(r, std::chrono::milliseconds(200), [] { return false; });
    close(r.out);
    close(r.err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string SlotLines(const std::vector<int32_t> &slots) {
    std::string text;
    for (int32_t s : slots) text += "slot " + std::to_string(s) + "\n";
    return text;
}

// Slots 0-2 play their 1-second modules; 3-29 are missing and passed one per frame; then
// slot 0 again. Whichever way the device fails to open, nothing is printed but the slots.
TEST(Runner, CyclesThroughThePlaylistOnTheSilentClock) {
    struct NoDevice {
        const char *what;
        std::vector<std::string> env;
    };
    const NoDevice cases[] = {
        {"no such audio driver", {"SDL_AUDIODRIVER=lunvark-no-such-driver"}},
        {"ALSA without its device", {"SDL_AUDIODRIVER=alsa", "AUDIODEV=lunvark_no_such_pcm"}},
    };
    std::vector<int32_t> expected;
    for (int32_t s = 0; s < TRACK_COUNT; ++s) expected.push_back(s);
    expected.push_back(0);
    const std::string want = SlotLines(expected);

    for (const NoDevice &c : cases) {
        TempDir root;
        for (int32_t slot = 0; slot < 3; ++slot) WriteSlotModule(root.path, slot, 1.0, slot);
        Runner r = StartRunner(root.path, c.env);
        auto start = Clock::now();
        ReadUntil(r, std::chrono::seconds(60), [&] { return r.stdoutText.size() >= want.size(); });
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(Terminate(r), 0) << c.what;
        EXPECT_EQ(r.stdoutText.substr(0, want.size()), want) << c.what;
        EXPECT_EQ(r.stderrText, "") << c.what;
        // Three modules of 1 s each must have been played out, not skipped.
        EXPECT_GE(seconds, 3.0) << c.what;
    }
}

}  // namespace
