// exit() from any thread at any moment while the engine plays ends the process with the
// status asked for: no thread left to join at static destruction, no mixing into freed
// state (both once ended every run with the silent clock in an abort or a crash).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "audio_engine.h"
#include "exit_rounds.h"
#include "module_fixtures.h"

namespace {

// In the child: plays and presses until exit() comes from the main thread or another one.
[[noreturn]] void PlayUntilExit(const std::filesystem::path &module, bool fromOtherThread,
                                int delayMs) {
    BASS_Init(-1, 44100, 0, nullptr, nullptr);
    HMUSIC a = BASS_MusicLoad(FALSE, module.c_str(), 0, 0, 0, 0);
    HMUSIC b = BASS_MusicLoad(FALSE, module.c_str(), 0, 0, 0, 0);
    BASS_ChannelPlay(a, TRUE);
    const auto exitAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    if (fromOtherThread)
        std::thread([exitAt] {
            std::this_thread::sleep_until(exitAt);
            std::exit(7);
        }).detach();
    for (int press = 0;; ++press) {
        if (!fromOtherThread && std::chrono::steady_clock::now() >= exitAt) std::exit(7);
        HMUSIC h = press % 2 ? a : b;
        BASS_ChannelPlay(h, press % 3 == 0);
        BASS_ChannelIsActive(h);
        if (press % 5 == 0) BASS_ChannelPause(h);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
}

}  // namespace

void ExpectCleanExits(const std::filesystem::path &module, const std::string &pulseServer,
                      const char *output) {
    std::mt19937 rng(5);
    for (int run = 0; run < 40; ++run) {
        const bool fromOtherThread = run % 2;
        const int delayMs = int(rng() % 120);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("PULSE_SERVER", pulseServer.c_str(), 1);
            setenv("SDL_AUDIODRIVER", "lunvark-no-such-driver", 1);  // no fallback device
            PlayUntilExit(module, fromOtherThread, delayMs);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7)
            << output << ", run " << run << (fromOtherThread ? " (exit on another thread)" : "")
            << " after " << delayMs << " ms: "
            << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                    : "status " + std::to_string(WEXITSTATUS(status)));
    }
}

namespace {

// No server answers and SDL finds no device: the silent clock.
TEST(EngineExit, ExitFromAnyThreadWhilePlayingEndsWithItsStatus) {
    TempDir dir;
    const auto module = dir.path / "exit.it";
    WriteFixtureModule(module, 2.0, 1);
    ExpectCleanExits(module, "unix:" + (dir.path / "no-server").string(), "silent clock");
}

}  // namespace
