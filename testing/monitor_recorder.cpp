#include "monitor_recorder.h"

#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace monitor {
namespace {

const pa_sample_spec SPEC = {PA_SAMPLE_S16LE, RATE, 2};
constexpr uint32_t FRAME_BYTES = 4;

std::mutex lock;                           // everything below
std::vector<int16_t> peaks;                // one per window, in recording order
std::vector<Clock::time_point> frameZero;  // where each read placed frame 0
uint64_t frames = 0;                       // recorded so far
std::vector<int16_t> pending;              // the start of a window not yet complete
pa_threaded_mainloop *loop = nullptr;      // the timing recording's; never freed

constexpr int64_t Micros(uint64_t n) { return int64_t(n * 1000000 / RATE); }

void Take(const int16_t *s, size_t count) {
    std::lock_guard hold(lock);
    frames += count / 2;
    pending.insert(pending.end(), s, s + count);
    size_t used = 0;
    for (; used + 2 * WINDOW <= pending.size(); used += 2 * WINDOW) {
        int peak = 0;
        for (size_t i = used; i < used + 2 * WINDOW; ++i)
            peak = std::max(peak, std::abs(int(pending[i])));
        peaks.push_back(int16_t(std::min(peak, 32767)));
    }
    pending.erase(pending.begin(), pending.begin() + ptrdiff_t(used));
}

// The server's word on the position played now is on its sink's clock, which no late reader
// moves: frame 0 was played that long ago.
void Readable(pa_stream *s, size_t, void *) {
    pa_usec_t position;
    if (pa_stream_get_time(s, &position) == 0 && position > 0) {
        std::lock_guard hold(lock);
        frameZero.push_back(Clock::now() - std::chrono::microseconds(position));
    }
    const void *data;
    size_t bytes;
    while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) == 0 && bytes) {
        if (data)
            Take(static_cast<const int16_t *>(data), bytes / 2);
        else {  // a hole: the server lost frames, which never happens while it keeps up
            std::vector<int16_t> silence(bytes / 2);
            Take(silence.data(), silence.size());
        }
        pa_stream_drop(s);
    }
}

void Signal(pa_context *, void *) { pa_threaded_mainloop_signal(loop, 0); }
void StreamSignal(pa_stream *, void *) { pa_threaded_mainloop_signal(loop, 0); }

// A recording of the default source that asks the sink for no latency of its own.
bool StartTiming() {
    loop = pa_threaded_mainloop_new();
    if (!loop) return false;
    pa_context *context = pa_context_new(pa_threaded_mainloop_get_api(loop), "monitor timing");
    pa_context_set_state_callback(context, Signal, nullptr);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop) < 0)
        return false;
    pa_threaded_mainloop_lock(loop);
    bool ok = true;
    for (pa_context_state_t st; ok && (st = pa_context_get_state(context)) != PA_CONTEXT_READY;)
        if (PA_CONTEXT_IS_GOOD(st))
            pa_threaded_mainloop_wait(loop);
        else
            ok = false;
    pa_stream *stream = ok ? pa_stream_new(context, "monitor timing", &SPEC, nullptr) : nullptr;
    if (stream) {
        pa_stream_set_state_callback(stream, StreamSignal, nullptr);
        pa_stream_set_read_callback(stream, Readable, nullptr);
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.fragsize = FRAGMENT * FRAME_BYTES;
        const auto flags = pa_stream_flags_t(
            PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_NOT_MONOTONIC);
        ok = pa_stream_connect_record(stream, nullptr, &attr, flags) == 0;
        for (pa_stream_state_t st; ok && (st = pa_stream_get_state(stream)) != PA_STREAM_READY;)
            if (PA_STREAM_IS_GOOD(st))
                pa_threaded_mainloop_wait(loop);
            else
                ok = false;
    }
    pa_threaded_mainloop_unlock(loop);
    return ok && stream;
}

// A recording that asks for `latencyMs` and is read only to be dropped: it holds the sink
// at that latency.
bool StartHold(double latencyMs) {
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.fragsize = uint32_t(latencyMs * RATE / 1000) * FRAME_BYTES;
    pa_simple *hold = pa_simple_new(nullptr, "monitor latency", PA_STREAM_RECORD, nullptr,
                                    "latency", &SPEC, nullptr, &attr, nullptr);
    if (!hold) return false;
    std::thread([hold, bytes = attr.fragsize] {
        std::vector<uint8_t> buf(bytes);
        while (pa_simple_read(hold, buf.data(), buf.size(), nullptr) == 0) {
        }
    }).detach();
    return true;
}

}  // namespace

bool Start(double latencyMs) {
    peaks.reserve(size_t(RATE / WINDOW) * 600);
    return StartHold(latencyMs) && StartTiming();
}

// Placements made while the sink still played what it rendered before are off by that
// much: they are dropped once it has played half a second in blocks.
bool Settle() {
    bool dropped = false;
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard hold(lock);
        if (frames < RATE / 2) continue;
        if (dropped && frameZero.size() >= 10) return true;
        if (!dropped) frameZero.clear();
        dropped = true;
    }
    return false;
}

namespace {

// With the lock held: the median of the reads' placements, so that a timing update that
// came back late does not move it.
Clock::time_point FrameZero() {
    if (frameZero.empty()) return Clock::time_point::max();
    std::vector<Clock::time_point> sorted = frameZero;
    std::nth_element(sorted.begin(), sorted.begin() + ptrdiff_t(sorted.size() / 2), sorted.end());
    return sorted[sorted.size() / 2];
}

}  // namespace

uint64_t FirstWindowAfter(Clock::time_point t) {
    std::lock_guard hold(lock);
    const Clock::time_point zero = FrameZero();
    if (zero == Clock::time_point::max() || t <= zero) return 0;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t - zero).count();
    return uint64_t(us) * RATE / 1000000 / WINDOW + 1;
}

bool WindowAt(uint64_t i, int &peak, Clock::time_point &played) {
    std::lock_guard hold(lock);
    if (i >= peaks.size()) return false;
    peak = peaks[i];
    played = FrameZero() + std::chrono::microseconds(Micros(i * WINDOW));
    return true;
}

}  // namespace monitor
