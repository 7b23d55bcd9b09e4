// Press-to-sound latency through a real output device: a steady tone plays while the
// default source (a sound server's monitor of that output) is recorded, and each call's
// effect is found in the recording. The recording's own delay is measured first with a
// reference stream of 256-frame buffers, which stays open (silent) and is subtracted.
// Run by realtime.sh against a PulseAudio null sink.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio_engine.h"
#include "fixture.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int RATE = 44100, WINDOW = 32;
constexpr int LOUD = 1500, QUIET = 30;

struct Window {
    Clock::time_point arrived;
    int peak;
};

std::mutex recordLock;
std::vector<Window> recording;
std::atomic<bool> referenceOn{false};

void SDLCALL Reference(void *, Uint8 *stream, int len) {
    int16_t *s = reinterpret_cast<int16_t *>(stream);
    for (int i = 0; i < len / 2; ++i) s[i] = referenceOn ? ((i / 2) % 100 < 50 ? 8000 : -8000) : 0;
}

void SDLCALL Captured(void *, Uint8 *stream, int len) {
    auto now = Clock::now();
    const int16_t *s = reinterpret_cast<const int16_t *>(stream);
    int frames = len / 4;
    std::lock_guard lock(recordLock);
    for (int w = 0; w + WINDOW <= frames; w += WINDOW) {
        int peak = 0;
        for (int i = 2 * w; i < 2 * (w + WINDOW); ++i) peak = std::max(peak, std::abs(int(s[i])));
        auto arrived =
            now - std::chrono::microseconds(int64_t(frames - w - WINDOW) * 1000000 / RATE);
        recording.push_back({arrived, peak});
    }
}

// Milliseconds from `call` to the first window that shows the expected change; -1 if none.
double LatencyAfter(Clock::time_point call, bool becomesLoud) {
    std::lock_guard lock(recordLock);
    for (const Window &w : recording)
        if (w.arrived > call && (becomesLoud ? w.peak > LOUD : w.peak < QUIET))
            return std::chrono::duration<double, std::milli>(w.arrived - call).count();
    return -1;
}

}  // namespace

int main() {
    std::string dir = (std::filesystem::temp_directory_path() / "lunvark-latency.it").string();
    if (!modgen::WriteFixture(dir, 120, 0)) return 1;
    BASS_Init(-1, RATE, 0, nullptr, nullptr);
    HMUSIC h = BASS_MusicLoad(FALSE, dir.c_str(), 0, 0, 0, 0);
    std::filesystem::remove(dir);

    SDL_SetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1");
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    SDL_AudioSpec want{};
    want.freq = RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 256;
    want.callback = Captured;
    recording.reserve(1 << 20);
    SDL_AudioDeviceID capture = SDL_OpenAudioDevice(nullptr, 1, &want, nullptr, 0);
    if (!h || !capture) {
        std::printf("latency: no module or no capture device (%s)\n", SDL_GetError());
        return 1;
    }
    SDL_PauseAudioDevice(capture, 0);
    want.callback = Reference;
    SDL_AudioDeviceID reference = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    SDL_PauseAudioDevice(reference, 0);
    std::mt19937 rng(7);
    std::vector<double> delay;
    for (int round = 0; round < 8; ++round)
        for (bool on : {true, false}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300 + rng() % 300));
            auto call = Clock::now();
            referenceOn = on;
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            delay.push_back(LatencyAfter(call, on));
        }
    std::sort(delay.begin(), delay.end());
    const double recordingDelay = delay[delay.size() / 2];
    std::printf(
        "latency: a 256-frame reference stream reaches the recording in %.0f ms (median), "
        "subtracted below\n",
        recordingDelay);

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
            p.ms.push_back(LatencyAfter(call, p.becomesLoud) - recordingDelay);
        }
    for (Press &p : presses) {
        std::sort(p.ms.begin(), p.ms.end());
        std::printf(
            "latency %-28s to the change at the sink's monitor: median %.0f ms, max %.0f ms "
            "(%zu presses)\n",
            p.name, p.ms[p.ms.size() / 2], p.ms.back(), p.ms.size());
    }
    SDL_CloseAudioDevice(reference);
    SDL_CloseAudioDevice(capture);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    BASS_Free();
    return 0;
}
