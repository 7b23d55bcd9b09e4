/*
 * Reduces recorded sound to one peak per short window and dates each window on the steady clock. A
 * detached thread appends peaks and refines the time of frame 0, while callers look windows up by
 * index; one mutex guards both. Start must succeed before the other calls have anything to find.
 */
#include "monitor_recorder.h"

#include <pulse/simple.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace monitor {
namespace {

std::mutex lock;             // everything below
std::vector<int16_t> peaks;  // one per window, in recording order
// The maximum means that nothing has been read yet; each fragment can only move it earlier.
Clock::time_point frameZero = Clock::time_point::max();

constexpr int64_t Micros(uint64_t frames) { return int64_t(frames * 1000000 / RATE); }

void Record(pa_simple *source) {
    std::vector<int16_t> buf(2 * FRAGMENT);
    for (uint64_t frames = 0;; frames += FRAGMENT) {
        if (pa_simple_read(source, buf.data(), buf.size() * sizeof buf[0], nullptr) < 0) return;
        // Taken before the lock, so waiting for a caller to release it does not count as arrival
        // delay.
        const auto arrived = Clock::now();
        std::lock_guard hold(lock);
        for (uint32_t w = 0; w < FRAGMENT; w += WINDOW) {
            int peak = 0;
            for (uint32_t i = 2 * w; i < 2 * (w + WINDOW); ++i)
                peak = std::max(peak, std::abs(int(buf[i])));
            // The absolute value of -32768 is 32768, one more than int16_t holds.
            peaks.push_back(int16_t(std::min(peak, 32767)));
        }
        frameZero = std::min(frameZero, arrived - std::chrono::microseconds(Micros(frames)));
    }
}

}  // namespace

bool Start() {
    const pa_sample_spec spec = {PA_SAMPLE_S16LE, RATE, 2};
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    // In bytes: 256 frames of two 16-bit samples make 1024.
    attr.fragsize = FRAGMENT * 4;
    pa_simple *source = pa_simple_new(nullptr, "monitor recorder", PA_STREAM_RECORD, nullptr,
                                      "monitor", &spec, nullptr, &attr, nullptr);
    if (!source) return false;
    // Room for ten minutes of windows, reserved before the thread exists and so without the lock.
    peaks.reserve(size_t(RATE / WINDOW) * 600);
    std::thread(Record, source).detach();
    return true;
}

bool Settle() {
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard hold(lock);
        if (peaks.size() * WINDOW >= RATE / 2) return true;  // half a second in fragments
    }
    return false;
}

uint64_t FirstWindowAfter(Clock::time_point t) {
    std::lock_guard hold(lock);
    if (frameZero == Clock::time_point::max() || t <= frameZero) return 0;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t - frameZero).count();
    // The division drops to the window that holds t, and 1 steps past it: 1000 us is frame 44, in
    // window 1, so the answer is window 2, starting at frame 64.
    return uint64_t(us) * RATE / 1000000 / WINDOW + 1;
}

bool WindowAt(uint64_t i, int &peak, Clock::time_point &played) {
    std::lock_guard hold(lock);
    if (i >= peaks.size()) return false;
    peak = peaks[i];
    played = frameZero + std::chrono::microseconds(Micros(i * WINDOW));
    return true;
}

}  // namespace monitor
