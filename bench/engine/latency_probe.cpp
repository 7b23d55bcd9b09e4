// Press-to-sound latency through a real output device: a steady tone plays while the
// default source (a sound server's monitor of that output) is recorded, and each call's
// effect is found in the recording, at the time the sink played it (monitor_timing.h).
// Run by realtime.sh against a PulseAudio null sink.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "audio_engine.h"
#include "monitor_timing.h"
#include "presses.h"
#include "test_modules.h"

int main() {
    if (!monitor::Start()) {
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
    BASS_ChannelPlay(h, FALSE);
    if (!monitor::Settle()) {
        std::printf("latency: the engine's stream never played into the sink\n");
        return 1;
    }
    std::printf("latency: sink held at %.1f ms, what the engine's stream asks of it\n",
                monitor::HeldMs());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // In the order of monitor::Press.
    static void (*const CALLS[])(HMUSIC) = {
        [](HMUSIC m) { BASS_ChannelPause(m); },
        [](HMUSIC m) { BASS_ChannelPlay(m, FALSE); },
        [](HMUSIC m) { BASS_ChannelStop(m); },
        [](HMUSIC m) { BASS_ChannelPlay(m, TRUE); },
    };
    monitor::MeasurePresses("latency", [h](monitor::Press press) { CALLS[size_t(press)](h); });
    BASS_Free();
    // The recorder's threads still run: no static destructor may go from under them.
    std::fflush(stdout);
    std::_Exit(0);
}
