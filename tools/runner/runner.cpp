// The jukebox without a window: the playlist and the transport on the real engine, with a
// frame every 100 ms that only advances at the end of a track. Prints the slot whenever it
// changes; SIGINT or SIGTERM frees the engine and ends with 0.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "audio_engine.h"
#include "track_table.h"
#include "transport.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;

void OnSignal(int) { interrupted = 1; }

}  // namespace

int main() {
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    BASS_Init(-1, 44100, 0, nullptr, nullptr);
    LoadPlaylist();
    StartPlayback();
    int32_t shown = -1;
    while (!interrupted) {
        if (playerState.currentTrack != shown) {
            shown = playerState.currentTrack;
            std::printf("slot %d\n", shown);
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        AdvanceIfStopped();
    }
    BASS_Free();
    return 0;
}
