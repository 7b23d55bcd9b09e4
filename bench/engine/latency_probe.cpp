// Press-to-sound latency through a real output device: a steady tone plays while the
// default source (a sound server's monitor of that output) is recorded, and each call's
// effect is found in the recording, at the time the sink played it (monitor_recorder.h).
// Run by realtime.sh against a PulseAudio null sink.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio_engine.h"
#include "fixture.h"
#include "monitor_recorder.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int LOUD = 1500, QUIET = 30;

}  // namespace

int main() {
    if (!monitor::Start(monitor::DEVICE_MS) || !monitor::Settle()) {
        std::printf("latency: no sound server to record\n");
        return 1;
    }
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("lunvark-latency-" + std::to_string(getpid()) + ".it"))
                                .string();
    if (!modgen::WriteFixture(dir, 120, 0)) return 1;
    BASS_Init(-1, monitor::RATE, 0, nullptr, nullptr);
    HMUSIC h = BASS_MusicLoad(FALSE, dir.c_str(), 0, 0, 0, 0);
    std::filesystem::remove(dir);
    if (!h) {
        std::printf("latency: no module\n");
        return 1;
    }
    std::mt19937 rng(7);

    struct Press {
        const char *name;
        bool becomesLoud;
        void (*call)(HMUSIC);
        std::vector<double> ms;
    };
    Press presses[] = {
        {"BASS_ChannelPause", false, [](HMUSIC m) { BASS_ChannelPause(m); }, {}},
        {"BASS_ChannelPlay (resume)", true, [](HMUSIC m) { BASS_ChannelPlay(m, FALSE); }, {}},
        {"BASS_ChannelStop", false, [](HMUSIC m) { BASS_ChannelStop(m); }, {}},
        {"BASS_ChannelPlay (restart)", true, [](HMUSIC m) { BASS_ChannelPlay(m, TRUE); }, {}},
    };
    BASS_ChannelPlay(h, FALSE);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (int round = 0; round < 20; ++round)
        for (Press &p : presses) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400 + rng() % 400));
            auto call = Clock::now();
            p.call(h);
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            p.ms.push_back(monitor::MsUntil(
                call, [&](int peak) { return p.becomesLoud ? peak > LOUD : peak < QUIET; }));
        }
    for (Press &p : presses) {
        const auto missed = std::count(p.ms.begin(), p.ms.end(), -1.0);
        std::sort(p.ms.begin(), p.ms.end());
        std::printf(
            "latency %-28s to the change at the sink's monitor: median %.0f ms, max %.0f ms "
            "(%zu presses, %td without the change)\n",
            p.name, p.ms[p.ms.size() / 2], p.ms.back(), p.ms.size(), missed);
    }
    BASS_Free();
    // The recorder's threads still run: no static destructor may go from under them.
    std::fflush(stdout);
    std::_Exit(0);
}
