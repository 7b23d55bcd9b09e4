// The PulseAudio output (also PipeWire's PulseAudio server): one stream on libpulse's
// threaded main loop, whose thread mixes straight into the server's buffers.
//
// The queue at the server is long, so both processes wake a few times a second; the
// server's own latency is short, so a flush (on every press) is heard within it. While
// nothing sounds the stream is corked: no wake-ups here or at the server. A server that
// dies, or asks for nothing for a second while it should play, is lost: the clock thread
// closes the link and takes the timeline over.
#include "engine_core.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <atomic>
#include <new>

namespace {

// A request every REQUEST_FRAMES (300 ms); SERVER_FRAMES (35 ms) is what the server's
// sink holds beyond our queue, so a flush is heard that soon.
constexpr uint32_t REQUEST_FRAMES = 13230;
constexpr uint32_t SERVER_FRAMES = 1543;
constexpr uint32_t QUEUE_FRAMES = 2 * REQUEST_FRAMES + SERVER_FRAMES;
// A flush takes back at most the queue; the frames the sink has read are heard anyway.
static_assert(QUEUE_FRAMES + SERVER_FRAMES + MIX_FRAMES <= HISTORY_FRAMES);
constexpr uint32_t FRAME_BYTES = 4;
constexpr pa_usec_t OPEN_TIMEOUT = 500 * PA_USEC_PER_MSEC;
constexpr pa_usec_t STALL_TIMEOUT = 1000 * PA_USEC_PER_MSEC;
// A sink that was idle may have rendered up to 2 s of silence ahead (a null sink does) and
// reads a stream that starts only when it comes round again.
constexpr pa_usec_t START_TIMEOUT = 2500 * PA_USEC_PER_MSEC;
// Past the moment the last sound is due at the sink, before the stream is corked.
constexpr pa_usec_t CORK_MARGIN = 50 * PA_USEC_PER_MSEC;

}  // namespace

// Every field but `lost` is guarded by the main loop's lock (held in its callbacks).
struct OutputLink {
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    pa_time_event *corkTimer = nullptr;  // corks once the last sound has been heard
    pa_time_event *watchdog = nullptr;   // declares the server stalled
    bool timedOut = false;               // while opening
    int64_t base = 0;                    // timeline position of the stream's write index 0
    int holding = 0;  // presses whose take-back is under way; the stream is not fed meanwhile
    bool corked = true;
    bool uncork = false;     // once the take-back under way has fed the stream
    pa_usec_t startDue = 0;  // a stream started from corked is not thought stalled before this
    uint32_t feeds = 0;
    std::atomic<bool> lost{false};
};

namespace {

// Playing: the queue and the server's latency above. Corked: a corked stream still asks the
// sink for its latency, and a sink with a short one wakes every few ms for nothing.
pa_buffer_attr BufferAttr(bool corked) {
    pa_buffer_attr attr{};
    attr.maxlength = attr.prebuf = attr.fragsize = uint32_t(-1);
    attr.minreq = (corked ? 4 * REQUEST_FRAMES : REQUEST_FRAMES) * FRAME_BYTES;
    attr.tlength = 2 * attr.minreq + (corked ? 20 * REQUEST_FRAMES : SERVER_FRAMES) * FRAME_BYTES;
    return attr;
}

void SetBufferAttr(OutputLink *link, bool corked) {
    const pa_buffer_attr attr = BufferAttr(corked);
    pa_operation *op = pa_stream_set_buffer_attr(link->stream, &attr, nullptr, nullptr);
    if (op) pa_operation_unref(op);
}

void MarkLost(OutputLink *link) {
    if (!link->lost.exchange(true)) NudgeClock();
}

void Arm(OutputLink *link, pa_time_event *timer, pa_usec_t after) {
    if (timer)
        pa_context_rttime_restart(link->context, timer,
                                  after == PA_USEC_INVALID ? after : pa_rtclock_now() + after);
}

// A request that comes before the sink has come round to a just-started stream is no sign
// that the server plays it: the start's own allowance stands until it has passed.
void ArmWatchdog(OutputLink *link) {
    const pa_usec_t now = pa_rtclock_now();
    Arm(link, link->watchdog, std::max(now + STALL_TIMEOUT, link->startDue) - now);
}

int64_t Frames(pa_usec_t usec) { return int64_t(usec * uint64_t(engine.rate) / PA_USEC_PER_SEC); }

// Mixes as much as the server asks for, then decides when to cork and when to give up.
void Feed(OutputLink *link) {
    pa_stream *s = link->stream;
    size_t wanted = pa_stream_writable_size(s);
    if (wanted == size_t(-1)) return;
    pa_usec_t now = 0;
    bool timed = pa_stream_get_time(s, &now) == 0;
    {
        // Never more ahead of the listener than the queue: the rest could not be taken back
        // (and a stream corked with a longer queue may still have been asked for more).
        std::lock_guard lock(engine.mixLock);
        const int64_t heard = timed ? link->base + Frames(now) : engine.heard;
        const int64_t room = std::max<int64_t>(QUEUE_FRAMES - (engine.written - heard), 0);
        wanted = std::min(wanted, size_t(room) * FRAME_BYTES);
    }
    while (wanted >= FRAME_BYTES) {
        void *data = nullptr;
        size_t bytes = wanted;
        if (pa_stream_begin_write(s, &data, &bytes) < 0 || !data) break;
        bytes = std::min(bytes, wanted) / FRAME_BYTES * FRAME_BYTES;
        if (bytes == 0) break;
        Mix(static_cast<int16_t *>(data), uint32_t(bytes / FRAME_BYTES));
        if (pa_stream_write(s, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
        wanted -= bytes;
    }
    // The listener's position is interpolated from timing refreshed every few requests (and
    // on each press): automatic updates would go on waking both processes while corked.
    if (++link->feeds % 4 == 0)
        if (pa_operation *op = pa_stream_update_timing_info(s, nullptr, nullptr))
            pa_operation_unref(op);
    timed = pa_stream_get_time(s, &now) == 0;
    bool sounding;
    int64_t unheard;
    {
        std::lock_guard lock(engine.mixLock);
        if (timed) engine.heard = link->base + Frames(now);
        sounding = AnySounding();
        unheard = std::max<int64_t>(engine.soundUntil - engine.heard, 0);
    }
    ArmWatchdog(link);
    Arm(link, link->corkTimer,
        sounding ? PA_USEC_INVALID
                 : pa_usec_t(unheard) * PA_USEC_PER_SEC / uint64_t(engine.rate) + CORK_MARGIN);
}

void Cork(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata) {
    auto *link = static_cast<OutputLink *>(userdata);
    bool sounding;
    {
        std::lock_guard lock(engine.mixLock);
        sounding = AnySounding();
    }
    if (link->holding || link->corked || link->uncork || sounding) return;
    pa_operation *op = pa_stream_cork(link->stream, 1, nullptr, nullptr);
    if (op) pa_operation_unref(op);
    SetBufferAttr(link, true);
    link->corked = true;
    Arm(link, link->watchdog, PA_USEC_INVALID);
}

void Stalled(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata) {
    auto *link = static_cast<OutputLink *>(userdata);
    if (!link->corked || link->uncork) MarkLost(link);
}

void OpenTimedOut(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata) {
    auto *link = static_cast<OutputLink *>(userdata);
    link->timedOut = true;
    pa_threaded_mainloop_signal(link->loop, 0);
}

void ContextState(pa_context *c, void *userdata) {
    auto *link = static_cast<OutputLink *>(userdata);
    pa_context_state_t state = pa_context_get_state(c);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) MarkLost(link);
    pa_threaded_mainloop_signal(link->loop, 0);
}

void StreamState(pa_stream *s, void *userdata) {
    auto *link = static_cast<OutputLink *>(userdata);
    pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) MarkLost(link);
    pa_threaded_mainloop_signal(link->loop, 0);
}

void StreamWrite(pa_stream *, size_t, void *userdata) {
    auto *link = static_cast<OutputLink *>(userdata);
    if (!link->holding && !link->lost && !link->corked) Feed(link);
}

// The server has dropped what it had not played: the mix goes on from its write index.
void Timed(pa_stream *s, int success, void *userdata) {
    auto *link = static_cast<OutputLink *>(userdata);
    const pa_timing_info *timing = success ? pa_stream_get_timing_info(s) : nullptr;
    if (timing && !timing->write_index_corrupt) {
        std::lock_guard lock(engine.mixLock);
        const int64_t to = link->base + timing->write_index / FRAME_BYTES;
        if (to > engine.written) link->base -= to - engine.written;  // the sink ran dry
        Rewind(to);
    }
    if (--link->holding > 0 || link->lost) return;
    Feed(link);
    // Started only with its queue filled: a stream that runs dry at its start loses the
    // frames the sink played as silence meanwhile.
    if (link->uncork) {
        pa_operation *op = pa_stream_cork(s, 0, nullptr, nullptr);
        if (op) pa_operation_unref(op);
        link->corked = link->uncork = false;
    }
}

void Flushed(pa_stream *s, int, void *userdata) {
    pa_operation *op = pa_stream_update_timing_info(s, Timed, userdata);
    if (op)
        pa_operation_unref(op);
    else
        --static_cast<OutputLink *>(userdata)->holding;
}

// With the loop's lock held: waits until `done` holds, or the open has taken too long.
template <class Done>
bool WaitOpen(OutputLink *link, Done done) {
    while (!done()) {
        if (link->timedOut || link->lost) return false;
        pa_threaded_mainloop_wait(link->loop);
    }
    return true;
}

bool Connect(OutputLink *link) {
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(link->loop);
    link->context = pa_context_new(api, "Lunvark");
    if (!link->context) return false;
    pa_context_set_state_callback(link->context, ContextState, link);
    // Never start a server: one that is not running is simply not there.
    if (pa_context_connect(link->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    if (pa_threaded_mainloop_start(link->loop) < 0) return false;
    pa_threaded_mainloop_lock(link->loop);
    pa_time_event *timeout =
        pa_context_rttime_new(link->context, pa_rtclock_now() + OPEN_TIMEOUT, OpenTimedOut, link);
    bool ok =
        WaitOpen(link, [&] { return pa_context_get_state(link->context) == PA_CONTEXT_READY; });
    if (ok) {
        const pa_sample_spec spec = {PA_SAMPLE_S16LE, uint32_t(engine.rate), 2};
        link->stream = pa_stream_new(link->context, "Lunvark", &spec, nullptr);
        ok = link->stream != nullptr;
    }
    if (ok) {
        pa_stream_set_state_callback(link->stream, StreamState, link);
        pa_stream_set_write_callback(link->stream, StreamWrite, link);
        const pa_buffer_attr attr = BufferAttr(false);
        const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                                             PA_STREAM_NOT_MONOTONIC);
        ok = pa_stream_connect_playback(link->stream, nullptr, &attr, flags, nullptr, nullptr) ==
                 0 &&
             WaitOpen(link, [&] { return pa_stream_get_state(link->stream) == PA_STREAM_READY; });
    }
    if (ok) {
        link->corkTimer = pa_context_rttime_new(link->context, PA_USEC_INVALID, Cork, link);
        link->watchdog = pa_context_rttime_new(link->context, PA_USEC_INVALID, Stalled, link);
    }
    if (timeout) api->time_free(timeout);
    pa_threaded_mainloop_unlock(link->loop);
    return ok;
}

}  // namespace

OutputLink *OpenLink(int64_t base) {
    auto *link = new (std::nothrow) OutputLink;
    if (!link) return nullptr;
    link->base = base;
    link->loop = pa_threaded_mainloop_new();
    if (link->loop && Connect(link) && !link->lost) return link;
    CloseLink(link);
    return nullptr;
}

void CloseLink(OutputLink *link) {
    if (link->loop) pa_threaded_mainloop_stop(link->loop);
    if (link->context) {
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(link->loop);
        if (link->corkTimer) api->time_free(link->corkTimer);
        if (link->watchdog) api->time_free(link->watchdog);
        if (link->stream) {
            pa_stream_set_state_callback(link->stream, nullptr, nullptr);
            pa_stream_set_write_callback(link->stream, nullptr, nullptr);
            pa_stream_disconnect(link->stream);
            pa_stream_unref(link->stream);
        }
        pa_context_set_state_callback(link->context, nullptr, nullptr);
        pa_context_disconnect(link->context);
        pa_context_unref(link->context);
    }
    if (link->loop) pa_threaded_mainloop_free(link->loop);
    delete link;
}

bool LinkLost(const OutputLink *link) { return link->lost; }

bool HoldLink(OutputLink *link) {
    if (link->lost) return false;
    pa_threaded_mainloop_lock(link->loop);
    ++link->holding;
    return true;
}

void TakeBack(OutputLink *link, bool changed) {
    bool sounding;
    {
        std::lock_guard lock(engine.mixLock);
        sounding = AnySounding();
    }
    pa_operation *op = nullptr;
    if (changed && !link->lost && (sounding || !link->corked)) {
        link->uncork = link->corked;
        if (link->uncork) {
            SetBufferAttr(link, false);
            link->startDue = pa_rtclock_now() + START_TIMEOUT;
        }
        Arm(link, link->corkTimer, PA_USEC_INVALID);
        ArmWatchdog(link);
        op = pa_stream_flush(link->stream, Flushed, link);
    }
    if (op)
        pa_operation_unref(op);  // Timed lets the stream be fed again
    else
        --link->holding;
    pa_threaded_mainloop_unlock(link->loop);
}

int64_t LinkHeard(OutputLink *link) {
    pa_threaded_mainloop_lock(link->loop);
    pa_usec_t now = 0;
    const bool timed = pa_stream_get_time(link->stream, &now) == 0;
    int64_t heard;
    {
        std::lock_guard lock(engine.mixLock);
        heard = timed ? std::min(link->base + Frames(now), engine.written) : engine.heard;
    }
    pa_threaded_mainloop_unlock(link->loop);
    return heard;
}
