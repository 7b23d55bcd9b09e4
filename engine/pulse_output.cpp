// The PulseAudio output (also PipeWire's PulseAudio server): one stream on libpulse's
// threaded main loop, whose thread mixes straight into the server's buffers and is the only
// one to touch the stream: a press reaches it through an eventfd, and the listener's
// position goes out through NoteHeard, so no other thread takes the loop's lock.
//
// The queue at the server is long, so both processes wake a few times a second; the
// server's own latency is short, so a flush (on every press) is heard within it. While
// nothing sounds the stream is corked: no wake-ups here or at the server. A server that
// dies, or asks for nothing for a second while it should play, is lost: the clock thread
// closes the link and takes the timeline over. A stream opened while the clock keeps the
// timeline plays silence until the sink has really played it, then takes the timeline over
// where it stands.
#include "engine_core.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string>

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

// Every field but `lost` and `pressFd` is the main loop's (guarded by its lock, which is
// held in its callbacks).
struct OutputState {
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    pa_time_event *corkTimer = nullptr;  // corks once the last sound has been heard
    pa_time_event *watchdog = nullptr;   // declares the server stalled
    pa_io_event *pressed = nullptr;      // on pressFd
    int pressFd = -1;                    // an eventfd: presses whose take-back is due
    bool timedOut = false;               // while opening
    int64_t base = 0;                    // timeline position of the stream's write index 0
    int64_t end = 0;                     // timeline position after the last frame written
    int holding = 0;                     // take-backs under way; the stream is not fed meanwhile
    bool corked = true;
    bool uncork = false;      // once the take-back under way has fed the stream
    bool joining = false;     // the take-back under way takes the timeline over from the clock
    pa_usec_t startDue = 0;   // a stream started from corked is not thought stalled before this
    pa_usec_t heardUsec = 0;  // the stream's time at the last word on the listener
    int64_t heardAt = 0;      // and the listener's position then
    uint32_t feeds = 0;
    uint32_t titled = 0;  // the generation of the stream name the server has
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

void SetBufferAttr(OutputState *link, bool corked) {
    const pa_buffer_attr attr = BufferAttr(corked);
    pa_operation *op = pa_stream_set_buffer_attr(link->stream, &attr, nullptr, nullptr);
    if (op) pa_operation_unref(op);
}

void MarkLost(OutputState *link) {
    if (!link->lost.exchange(true)) NudgeOutputs();
}

void Arm(OutputState *link, pa_time_event *timer, pa_usec_t after) {
    if (timer)
        pa_context_rttime_restart(link->context, timer,
                                  after == PA_USEC_INVALID ? after : pa_rtclock_now() + after);
}

// A request that comes before the sink has come round to a just-started stream is no sign
// that the server plays it: the start's own allowance stands until it has passed.
void ArmWatchdog(OutputState *link) {
    const pa_usec_t now = pa_rtclock_now();
    Arm(link, link->watchdog, std::max(now + STALL_TIMEOUT, link->startDue) - now);
}

int64_t Frames(pa_usec_t usec) { return int64_t(usec * uint64_t(OutputRate()) / PA_USEC_PER_SEC); }

// Tells the core where the listener is. The stream's clock is trusted to go on in real time
// only once it has been seen to move: a stream just started or uncorked has not played yet.
void NoteListener(OutputState *link, pa_usec_t now) {
    const bool advancing = !link->corked && now > link->heardUsec;
    link->heardUsec = now;
    link->heardAt = link->base + Frames(now);
    NoteHeard(link->heardAt, std::chrono::steady_clock::now(), advancing);
}

void BeginTakeBack(OutputState *link);

// Mixes as much as the server asks for (at most `limit` bytes), then decides when to cork
// and when to give up.
void Feed(OutputState *link, size_t limit = size_t(-1)) {
    pa_stream *s = link->stream;
    size_t wanted = pa_stream_writable_size(s);
    if (wanted == size_t(-1)) return;
    wanted = std::min(wanted, limit);
    pa_usec_t now = 0;
    bool timed = pa_stream_get_time(s, &now) == 0;
    // Never more ahead of the listener than the queue: the rest could not be taken back
    // (and a stream corked with a longer queue may still have been asked for more).
    const int64_t heard = timed ? link->base + Frames(now) : link->heardAt;
    const int64_t room = std::max<int64_t>(QUEUE_FRAMES - (link->end - heard), 0);
    wanted = std::min(wanted, size_t(room) * FRAME_BYTES);
    bool mixed = true;
    while (wanted >= FRAME_BYTES) {
        void *data = nullptr;
        size_t bytes = wanted;
        if (pa_stream_begin_write(s, &data, &bytes) < 0 || !data) break;
        bytes = std::min(bytes, wanted) / FRAME_BYTES * FRAME_BYTES;
        if (bytes == 0) break;
        mixed &= MixForOutput(static_cast<int16_t *>(data), uint32_t(bytes / FRAME_BYTES));
        if (pa_stream_write(s, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
        link->end += int64_t(bytes / FRAME_BYTES);
        wanted -= bytes;
    }
    // The listener's position is interpolated from timing refreshed every few requests (and
    // on each press): automatic updates would go on waking both processes while corked.
    // A stream that waits to take the timeline over looks at every request.
    if (++link->feeds % 4 == 0 || !mixed)
        if (pa_operation *op = pa_stream_update_timing_info(s, nullptr, nullptr))
            pa_operation_unref(op);
    timed = pa_stream_get_time(s, &now) == 0;
    if (timed) NoteListener(link, now);
    // It played silence while the clock kept the timeline: once the sink has really played
    // it, the silence queued is dropped and the timeline sounds from where it stands.
    if (!mixed && timed && now > 0 && !link->corked && !link->uncork && !link->joining) {
        link->joining = true;
        BeginTakeBack(link);
    }
    int64_t soundUntil = 0;
    const bool sounding = OutputSounding(&soundUntil);
    const int64_t unheard = std::max<int64_t>(soundUntil - heard, 0);
    ArmWatchdog(link);
    Arm(link, link->corkTimer,
        sounding ? PA_USEC_INVALID
                 : pa_usec_t(unheard) * PA_USEC_PER_SEC / uint64_t(OutputRate()) + CORK_MARGIN);
}

void Cork(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata) {
    auto *link = static_cast<OutputState *>(userdata);
    if (link->holding || link->corked || link->uncork || OutputSounding()) return;
    pa_operation *op = pa_stream_cork(link->stream, 1, nullptr, nullptr);
    if (op) pa_operation_unref(op);
    SetBufferAttr(link, true);
    link->corked = true;
    Arm(link, link->watchdog, PA_USEC_INVALID);
}

void Stalled(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata) {
    auto *link = static_cast<OutputState *>(userdata);
    if (!link->corked || link->uncork) MarkLost(link);
}

void OpenTimedOut(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata) {
    auto *link = static_cast<OutputState *>(userdata);
    link->timedOut = true;
    pa_threaded_mainloop_signal(link->loop, 0);
}

void ContextState(pa_context *c, void *userdata) {
    auto *link = static_cast<OutputState *>(userdata);
    pa_context_state_t state = pa_context_get_state(c);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) MarkLost(link);
    pa_threaded_mainloop_signal(link->loop, 0);
}

void StreamState(pa_stream *s, void *userdata) {
    auto *link = static_cast<OutputState *>(userdata);
    pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) MarkLost(link);
    pa_threaded_mainloop_signal(link->loop, 0);
}

void StreamWrite(pa_stream *, size_t, void *userdata) {
    auto *link = static_cast<OutputState *>(userdata);
    if (!link->holding && !link->lost && !link->corked) Feed(link);
}

// The server has dropped what it had not played: the mix goes on from its write index.
void Timed(pa_stream *s, int success, void *userdata) {
    auto *link = static_cast<OutputState *>(userdata);
    const pa_timing_info *timing = success ? pa_stream_get_timing_info(s) : nullptr;
    if (timing && !timing->write_index_corrupt) {
        const int64_t index = timing->write_index / FRAME_BYTES;
        if (link->joining)
            link->base = JoinTimeline() - index;
        else
            link->base += TakeBackTo(link->base + index) - (link->base + index);
        link->end = link->base + index;
    }
    link->joining = false;
    if (--link->holding > 0 || link->lost) return;
    // Started only with its prebuffer filled, which the server plays from as soon as it has
    // it: a stream that runs dry at its start loses the frames the sink played as silence
    // meanwhile. The rest of the queue is mixed once that is on its way (the server asks for
    // it at once), not before.
    const pa_buffer_attr *attr = pa_stream_get_buffer_attr(s);
    Feed(link, link->uncork && attr ? size_t(attr->prebuf) : size_t(-1));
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
        --static_cast<OutputState *>(userdata)->holding;
}

// Drops what the server holds unplayed; Timed then takes the mix back and feeds again.
void BeginTakeBack(OutputState *link) {
    ++link->holding;
    pa_operation *op = pa_stream_flush(link->stream, Flushed, link);
    if (op)
        pa_operation_unref(op);
    else
        --link->holding;
}

// A new track has been started since the server last heard the stream's name.
void Retitle(OutputState *link) {
    std::string title;
    const uint32_t generation = StreamTitle(title);
    if (generation == link->titled) return;
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_NAME, title.c_str());
    pa_operation *op =
        pa_stream_proplist_update(link->stream, PA_UPDATE_REPLACE, props, nullptr, nullptr);
    pa_proplist_free(props);
    if (op) {
        pa_operation_unref(op);
        link->titled = generation;
    }
}

// A press, on the loop's thread: a corked stream with nothing to sound stays corked.
void Press(OutputState *link) {
    if (link->lost) return;
    Retitle(link);
    if (link->corked && !OutputSounding()) return;
    link->uncork = link->corked;
    if (link->uncork) {
        SetBufferAttr(link, false);
        link->startDue = pa_rtclock_now() + START_TIMEOUT;
    }
    Arm(link, link->corkTimer, PA_USEC_INVALID);
    ArmWatchdog(link);
    BeginTakeBack(link);
}

void Pressed(pa_mainloop_api *, pa_io_event *, int fd, pa_io_event_flags_t, void *userdata) {
    uint64_t presses;
    if (read(fd, &presses, sizeof presses) == sizeof presses)
        Press(static_cast<OutputState *>(userdata));
}

// With the loop's lock held: waits until `done` holds, or the open has taken too long.
template <class Done>
bool WaitOpen(OutputState *link, Done done) {
    while (!done()) {
        if (link->timedOut || link->lost) return false;
        pa_threaded_mainloop_wait(link->loop);
    }
    return true;
}

// With the loop's lock held, the context ready: the one stream, started corked.
bool OpenStream(OutputState *link) {
    const pa_sample_spec spec = {PA_SAMPLE_S16LE, uint32_t(OutputRate()), 2};
    std::string title;
    link->titled = StreamTitle(title);
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
    link->stream = pa_stream_new_with_proplist(link->context, title.c_str(), &spec, nullptr, props);
    pa_proplist_free(props);
    if (!link->stream) return false;
    pa_stream_set_state_callback(link->stream, StreamState, link);
    pa_stream_set_write_callback(link->stream, StreamWrite, link);
    const pa_buffer_attr attr = BufferAttr(false);
    const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                                         PA_STREAM_NOT_MONOTONIC);
    return pa_stream_connect_playback(link->stream, nullptr, &attr, flags, nullptr, nullptr) == 0 &&
           WaitOpen(link, [&] { return pa_stream_get_state(link->stream) == PA_STREAM_READY; });
}

bool Connect(OutputState *link) {
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(link->loop);
    // The desktop shows the stream under the program's name and icon; the id is its
    // AppStream id (packaging/lunvark.metainfo.xml.in).
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, PROGRAM_NAME);
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "org.lunvark.Lunvark");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "lunvark");
    link->context = pa_context_new_with_proplist(api, PROGRAM_NAME, props);
    pa_proplist_free(props);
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
        WaitOpen(link, [&] { return pa_context_get_state(link->context) == PA_CONTEXT_READY; }) &&
        OpenStream(link);
    if (ok) {
        link->corkTimer = pa_context_rttime_new(link->context, PA_USEC_INVALID, Cork, link);
        link->watchdog = pa_context_rttime_new(link->context, PA_USEC_INVALID, Stalled, link);
        link->pressed = api->io_new(api, link->pressFd, PA_IO_EVENT_INPUT, Pressed, link);
        ok = link->pressed != nullptr;
    }
    if (timeout) api->time_free(timeout);
    pa_threaded_mainloop_unlock(link->loop);
    return ok;
}

void CloseLink(OutputState *link) {
    if (link->loop) pa_threaded_mainloop_stop(link->loop);
    if (link->context) {
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(link->loop);
        if (link->corkTimer) api->time_free(link->corkTimer);
        if (link->watchdog) api->time_free(link->watchdog);
        if (link->pressed) api->io_free(link->pressed);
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
    if (link->pressFd >= 0) close(link->pressFd);
    delete link;
}

OutputState *OpenLink(int64_t base) {
    auto *link = new (std::nothrow) OutputState;
    if (!link) return nullptr;
    link->base = link->end = link->heardAt = base;
    link->pressFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    link->loop = link->pressFd >= 0 ? pa_threaded_mainloop_new() : nullptr;
    if (link->loop && Connect(link) && !link->lost) return link;
    CloseLink(link);
    return nullptr;
}

// From any thread, at once: the loop's thread takes the queue back.
void TakeBack(OutputState *link) {
    const uint64_t one = 1;
    if (write(link->pressFd, &one, sizeof one) != sizeof one) MarkLost(link);
}

bool LinkLost(const OutputState *link) { return link->lost; }

}  // namespace

const OutputDriver LINK_OUTPUT = {OpenLink, CloseLink, TakeBack, LinkLost};
