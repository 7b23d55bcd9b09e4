#include "monitor_timing.h"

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
double heldMs = 0;                         // the latency the sink is held at, once it is
uint64_t framesAtHold = 0;                 // recorded when the hold began

// The timing recording's, never freed.
pa_threaded_mainloop *loop = nullptr;
pa_context *context = nullptr;
pa_stream *timing = nullptr;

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
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "monitor timing");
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
    timing = stream;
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

// With the loop locked: waits for the answer to an introspection call, whose callback
// signals the loop.
void Await(pa_operation *op) {
    if (!op) return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
    pa_operation_unref(op);
}

// What the server says of the sink whose monitor is recorded.
struct SinkWord {
    uint32_t index = PA_INVALID_INDEX;
    pa_usec_t configured = 0;  // the latency its streams ask of it now
    bool playing = false;      // a stream plays into it (not corked)
};

SinkWord AskServer() {
    SinkWord word;
    pa_threaded_mainloop_lock(loop);
    Await(pa_context_get_source_info_by_index(
        context, pa_stream_get_device_index(timing),
        [](pa_context *, const pa_source_info *i, int, void *w) {
            if (i) static_cast<SinkWord *>(w)->index = i->monitor_of_sink;
            pa_threaded_mainloop_signal(loop, 0);
        },
        &word));
    if (word.index != PA_INVALID_INDEX) {
        Await(pa_context_get_sink_info_by_index(
            context, word.index,
            [](pa_context *, const pa_sink_info *i, int, void *w) {
                if (i) static_cast<SinkWord *>(w)->configured = i->configured_latency;
                pa_threaded_mainloop_signal(loop, 0);
            },
            &word));
        Await(pa_context_get_sink_input_info_list(
            context,
            [](pa_context *, const pa_sink_input_info *i, int, void *w) {
                auto *word = static_cast<SinkWord *>(w);
                if (i && i->sink == word->index && !i->corked) word->playing = true;
                pa_threaded_mainloop_signal(loop, 0);
            },
            &word));
    }
    pa_threaded_mainloop_unlock(loop);
    return word;
}

// Until a stream plays into the sink, then for 300 ms while it plays (a player may ask for
// its playing latency just after it starts): the least latency the sink is configured at
// meanwhile is the one to hold it at.
void HoldWhenPlayed() {
    using namespace std::chrono_literals;
    pa_usec_t least = 0;
    for (auto until = Clock::time_point::max(); Clock::now() < until;) {
        std::this_thread::sleep_for(20ms);
        const SinkWord word = AskServer();
        if (!word.playing || word.configured == 0) {
            if (least) break;  // it stopped: what it asked while it played stands
            continue;
        }
        if (!least) until = Clock::now() + 300ms;
        least = least ? std::min(least, word.configured) : word.configured;
    }
    const double ms = double(least) / PA_USEC_PER_MSEC;
    if (!StartHold(ms)) return;
    std::lock_guard hold(lock);
    heldMs = ms;
    framesAtHold = frames;
}

}  // namespace

bool Start() {
    peaks.reserve(size_t(RATE / WINDOW) * 600);
    if (!StartTiming()) return false;
    std::thread(HoldWhenPlayed).detach();
    return true;
}

double HeldMs() {
    std::lock_guard hold(lock);
    return heldMs;
}

// Placements made while the sink still played what it rendered before are off by that
// much: they are dropped once it has played half a second in blocks.
bool Settle() {
    for (int i = 0; i < 200 && HeldMs() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bool dropped = false;
    for (int i = 0; HeldMs() > 0 && i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard hold(lock);
        if (frames - framesAtHold < RATE / 2) continue;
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
