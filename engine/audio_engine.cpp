// The audio engine: a store of module files kept as bytes, one live libopenmpt module per
// channel that is sounding, a saturating mixer that keeps what it mixed until it is heard,
// and the thing that plays the mix in real time: a link (a PulseAudio stream on Linux, a
// WASAPI stream on Windows), SDL's audio callback, or a silent clock thread when neither
// opens or the link's server or device goes away.
//
// Start at BASS_Init and ChooseOutput (which output runs), then Mix (what each block holds)
// and Change (how a press reaches a queue the output can take back). Threads are described in
// playback/audio_engine.h; the locks and what each guards in engine_core.h. The mixer, the
// clock thread and the seven calls stay together (over 400 lines) because they share the
// channel records; the outputs and the module files sit beside them.
#include <libopenmpt/libopenmpt.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "audio_engine.h"
#include "engine_core.h"
#include "engine_render.h"

// Never destroyed: exit() may come from any thread while an output thread still mixes, so
// nothing it touches may go away under it (see HaltAtExit).
Engine &engine = *new Engine;

namespace {

constexpr int32_t UNITY_GAIN = 1 << 16;
constexpr int32_t GAIN_STEP = (UNITY_GAIN + ENGINE_RAMP_FRAMES - 1) / ENGINE_RAMP_FRAMES;
// How often a lost or absent sound server is tried again: one failed connect, a few µs.
constexpr auto RETRY_PERIOD = std::chrono::seconds(3);
// How long a press waits for the output being opened: longer than a link takes to give up.
constexpr auto OPEN_WAIT = std::chrono::milliseconds(1000);

bool Sounding(const Channel &ch) {
    return ch.live && !ch.drained && (ch.phase == Phase::Playing || ch.gain > 0);
}

Channel *Find(uint32_t handle) {
    if (!engine.initialised || handle <= engine.handleBase) return nullptr;
    uint32_t index = handle - engine.handleBase - 1;
    return index < engine.channels.size() ? engine.channels[index].get() : nullptr;
}

// With mixLock held: a playing channel whose end the listener has reached has ended.
void Settle(Channel &ch, int64_t heard) {
    if (ch.phase == Phase::Playing && ch.drained && heard >= ch.endAt) {
        ch.phase = Phase::Stopped;
        ch.ended = true;
    }
}

// Where the listener is: the output's own word while a server plays, else what is mixed.
int64_t Heard() {
    std::lock_guard output(engine.outputLock);
    if (engine.output == Output::Link && !LinkLost(engine.link)) return LinkHeard(engine.link);
    std::lock_guard lock(engine.mixLock);
    return engine.output == Output::Link ? engine.heard : engine.written;
}

// The gain a run gave its frame k: the ramp moves one step per frame and stops at its target.
int32_t GainAt(const MixedRun &run, uint64_t k) {
    const int32_t moved = int32_t(std::min<uint64_t>(k, ENGINE_RAMP_FRAMES)) * GAIN_STEP;
    return run.target >= run.gain ? std::min(run.gain + moved, run.target)
                                  : std::max(run.gain - moved, run.target);
}

// Timeline position after the channel's last mixed frame; none when nothing mixed is kept.
int64_t MixedUntil(const Channel &ch) {
    const MixedHistory &h = *ch.history;
    if (h.runsTo == h.runsFrom) return INT64_MIN;
    const MixedRun &last = h.runs[(h.runsTo - 1) % HISTORY_RUNS];
    return last.at + int64_t(ch.emitted - last.first);
}

// A stopped channel whose last frame has been heard no longer needs its live module.
void ReleaseSilentModules(int64_t heard) {
    std::vector<openmpt_module *> released;
    {
        std::lock_guard lock(engine.mixLock);
        for (auto &ch : engine.channels)
            if (ch->live && !Sounding(*ch) && ch->phase == Phase::Stopped &&
                MixedUntil(*ch) <= heard) {
                released.push_back(ch->live);
                engine.releasedUntil = std::max(engine.releasedUntil, MixedUntil(*ch));
                ch->live = nullptr;
                ch->history.reset();
            }
    }
    for (openmpt_module *mod : released) openmpt_module_destroy(mod);
}

// Decodes up to `frames` new frames into the history after the replayed ones; how many came.
uint32_t Decode(Channel &ch, uint32_t frames) {
    uint32_t got = 0;
    while (got < frames) {
        const uint32_t at = uint32_t((ch.emitted + ch.replay + got) % HISTORY_FRAMES);
        const uint32_t want = std::min(frames - got, HISTORY_FRAMES - at);
        const size_t read = openmpt_module_read_interleaved_stereo(ch.live, engine.rate, want,
                                                                   ch.history->samples + 2 * at);
        got += uint32_t(read);
        if (read < want) break;
    }
    return got;
}

// The frames mixed next at `at` continue the last run when they follow it on the timeline
// under the same ramp; else they begin a run of their own.
void NoteRun(Channel &ch, int64_t at, int32_t target) {
    MixedHistory &h = *ch.history;
    if (h.runsTo > h.runsFrom) {
        const MixedRun &last = h.runs[(h.runsTo - 1) % HISTORY_RUNS];
        const uint64_t k = ch.emitted - last.first;
        if (last.target == target && last.at + int64_t(k) == at && GainAt(last, k) == ch.gain)
            return;
    }
    h.runs[h.runsTo++ % HISTORY_RUNS] = {at, ch.emitted, ch.gain, target};
    if (h.runsTo - h.runsFrom > HISTORY_RUNS) ++h.runsFrom;
}

// Adds `frames` of the history from frame `from` into the block's sum, moving `gain` toward
// `target` one step per frame; once there, the gain is constant.
void AddFrames(const int16_t *samples, uint64_t from, uint32_t frames, int32_t *out, int32_t &gain,
               int32_t target) {
    for (uint32_t done = 0; done < frames;) {
        const uint32_t at = uint32_t((from + done) % HISTORY_FRAMES);
        const uint32_t span = std::min(frames - done, HISTORY_FRAMES - at);
        const int16_t *in = samples + 2 * at;
        int32_t *sum = out + 2 * done;
        uint32_t i = 0;
        for (; i < span && gain != target; ++i) {
            sum[2 * i] += (in[2 * i] * gain) >> 16;
            sum[2 * i + 1] += (in[2 * i + 1] * gain) >> 16;
            gain = gain < target ? std::min(gain + GAIN_STEP, target)
                                 : std::max(gain - GAIN_STEP, target);
        }
        const int32_t steady = gain;
        for (; i < span; ++i) {
            sum[2 * i] += (in[2 * i] * steady) >> 16;
            sum[2 * i + 1] += (in[2 * i + 1] * steady) >> 16;
        }
        done += span;
    }
}

// One channel's contribution to a block that starts at timeline position `at`. A fading-out
// channel renders only up to the frame where its gain reaches 0, so a paused module resumes
// at the very next sample. Frames taken back by a rewind sound again before new ones; new
// ones are decoded straight into the history.
void MixChannel(Channel &ch, uint32_t frames, int64_t at) {
    const int32_t target = ch.phase == Phase::Playing ? UNITY_GAIN : 0;
    if (target == 0) {
        uint32_t fadeFrames = static_cast<uint32_t>((ch.gain + GAIN_STEP - 1) / GAIN_STEP);
        frames = std::min(frames, fadeFrames);
    }
    const uint32_t again = std::min(ch.replay, frames);
    const uint32_t got = again + (frames > again ? Decode(ch, frames - again) : 0);
    ch.replay -= again;
    if (got > 0) {
        NoteRun(ch, at, target);
        AddFrames(ch.history->samples, ch.emitted, got, engine.sum.data(), ch.gain, target);
    }
    ch.emitted += got;
    if (got < frames) {  // the module has played to its end
        ch.gain = 0;
        ch.drained = true;
        ch.endAt = at + static_cast<int64_t>(got);
    }
}

// exit() runs static destructors (libopenmpt's among them) while an output thread may still
// be mixing: from here on it mixes silence. Waits at most one block; takes no lock but
// mixLock, which no thread holds while it could be the one calling exit().
void HaltAtExit() {
    std::lock_guard lock(engine.mixLock);
    engine.halted = true;
}

}  // namespace

void Mix(int16_t *out, uint32_t frames) {
    while (frames > 0) {
        uint32_t block = std::min(frames, MIX_FRAMES);
        std::lock_guard lock(engine.mixLock);
        std::fill_n(engine.sum.begin(), 2 * block, 0);
        bool sounded = false;
        if (!engine.halted)
            for (auto &ch : engine.channels)
                if (Sounding(*ch)) {
                    MixChannel(*ch, block, engine.written);
                    sounded = true;
                }
        for (uint32_t i = 0; i < 2 * block; ++i)
            out[i] = static_cast<int16_t>(std::clamp(engine.sum[i], -32768, 32767));
        engine.written += block;
        if (sounded) engine.soundUntil = engine.written;
        out += 2 * block;
        frames -= block;
    }
}

bool AnySounding() {
    return !engine.halted && std::any_of(engine.channels.begin(), engine.channels.end(),
                                         [](const auto &ch) { return Sounding(*ch); });
}

namespace {

// The channel's first frame at or after timeline position `to`, or false when the frames or
// runs it would need are no longer kept.
bool FirstFrameFrom(const Channel &ch, int64_t to, uint64_t &from) {
    const MixedHistory &h = *ch.history;
    from = ch.emitted;
    uint64_t r = h.runsTo;
    for (; r > h.runsFrom; --r) {
        const MixedRun &run = h.runs[(r - 1) % HISTORY_RUNS];
        if (run.at < to) {
            from = std::min(from, run.first + uint64_t(to - run.at));
            break;
        }
        from = run.first;
    }
    // Every kept run lies at or after `to`: a dropped one may have too.
    if (r == h.runsFrom && h.runsFrom > 0) return false;
    const uint64_t kept = std::min<uint64_t>(ch.emitted, HISTORY_FRAMES - ch.replay);
    return from >= ch.emitted - kept;
}

}  // namespace

bool Rewind(int64_t to) {
    if (to >= engine.written) return true;
    if (to < engine.releasedUntil) return false;
    uint64_t from;
    for (const auto &ch : engine.channels)
        if (ch->history && !FirstFrameFrom(*ch, to, from)) return false;
    for (auto &chp : engine.channels) {
        Channel &ch = *chp;
        if (!ch.history) continue;
        MixedHistory &h = *ch.history;
        FirstFrameFrom(ch, to, from);
        if (from < ch.emitted) {
            while (h.runsTo > h.runsFrom + 1 && h.runs[(h.runsTo - 1) % HISTORY_RUNS].first > from)
                --h.runsTo;
            const MixedRun &run = h.runs[(h.runsTo - 1) % HISTORY_RUNS];
            ch.gain = GainAt(run, from - run.first);
            if (run.first == from) --h.runsTo;
            ch.replay += static_cast<uint32_t>(ch.emitted - from);
            ch.emitted = from;
        }
        if (ch.drained && ch.endAt > to) ch.drained = false;
    }
    engine.written = to;
    engine.soundUntil = std::min(engine.soundUntil, to);
    return true;
}

void NudgeClock() {
    {
        std::lock_guard lock(engine.clockLock);
        engine.clockNudged = true;
    }
    engine.clockWake.notify_all();
}

namespace {

// A press: `apply` changes the channels under mixLock and says whether anything changed; a
// link then takes back what it queued, so the change is heard at once.
template <class Apply>
bool Change(Apply apply) {
    std::lock_guard output(engine.outputLock);
    OutputLink *link = engine.output == Output::Link ? engine.link : nullptr;
    if (link && !HoldLink(link)) link = nullptr;
    bool changed;
    {
        std::lock_guard lock(engine.mixLock);
        changed = apply();
    }
    if (link) TakeBack(link, changed);
    if (changed && engine.output == Output::Clock) NudgeClock();
    return changed;
}

// The clock thread: while no sound server plays, it consumes the mix at the output rate so
// tracks still end on time, and it tries the default server again now and then. It takes
// the timeline over when a server is lost, and hands it to one that comes back. Idle (no
// wake-ups) while a server plays, or while nothing sounds and nothing is to be retried.
void RunClock() {
    using namespace std::chrono;
    const auto tick = nanoseconds(uint64_t(ENGINE_DEVICE_FRAMES) * 1000000000ull / engine.rate);
    auto due = steady_clock::now();
    auto retryAt = due + RETRY_PERIOD;
    bool wasTicking = false;
    for (;;) {
        OutputLink *lost = nullptr;
        Output output;
        {
            std::lock_guard lock(engine.outputLock);
            if (engine.output == Output::Link && LinkLost(engine.link)) {
                lost = engine.link;
                engine.link = nullptr;
                engine.output = Output::Clock;
            }
            output = engine.output;
        }
        auto now = steady_clock::now();
        if (lost) {
            CloseLink(lost);
            // What the server had queued is gone: the timeline goes on from the frame heard.
            std::lock_guard lock(engine.mixLock);
            Rewind(engine.heard);
            retryAt = now + RETRY_PERIOD;
        }
        bool ticking = false;
        if (output == Output::Clock) {
            {
                std::lock_guard lock(engine.mixLock);
                ticking = AnySounding();
            }
            if (ticking && !wasTicking) due = now;
            if (ticking && now >= due) {
                Mix(engine.discard.data(), ENGINE_DEVICE_FRAMES);
                due += tick;
            }
            if (engine.defaultOutput && now >= retryAt) {
                retryAt = now + RETRY_PERIOD;
                int64_t base;
                {
                    std::lock_guard lock(engine.mixLock);
                    base = engine.written;
                }
                if (OutputLink *link = OpenLink(base)) {
                    {
                        std::lock_guard lock(engine.outputLock);
                        engine.link = link;
                        engine.output = Output::Link;
                    }
                    Change([] { return true; });  // sound goes on where the timeline stands
                    ticking = false;
                }
            }
        }
        wasTicking = ticking;
        std::unique_lock lock(engine.clockLock);
        if (engine.clockStop) break;
        if (!engine.clockNudged) {
            if (ticking)
                engine.clockWake.wait_until(lock, due);
            else if (output == Output::Clock && engine.defaultOutput)
                engine.clockWake.wait_until(lock, retryAt);
            else
                engine.clockWake.wait(lock, [] { return engine.clockNudged || engine.clockStop; });
        }
        engine.clockNudged = false;
        if (engine.clockStop) break;
    }
}

void StopClock() {
    if (!engine.clock.joinable()) return;
    {
        std::lock_guard lock(engine.clockLock);
        engine.clockStop = true;
    }
    engine.clockWake.notify_all();
    engine.clock.join();
}

// On the opener thread: a link costs a round trip or two to the server, which start-up
// spends on the decoder's set-up and the playlist meanwhile.
void OpenLinkAside() {
    OutputLink *link = OpenLink(0);
    {
        std::lock_guard lock(engine.outputLock);
        engine.link = link;
        engine.opening = false;
    }
    engine.opened.notify_all();
}

// On the application thread, once the link's open is done (waiting up to `wait` for it):
// outputs in order of preference, the silent clock when none opens. SDL opens here, on the
// thread that closes it. The clock thread runs beside any output but SDL's, to take the
// timeline over when the server goes. Until an output is chosen nothing plays the mix, so
// no start of a track is lost. Chosen whatever the handle, so that the output opens at
// start-up even when every slot failed.
void ChooseOutput(std::chrono::milliseconds wait) {
    if (!engine.opener.joinable()) return;
    OutputLink *link;
    {
        std::unique_lock lock(engine.outputLock);
        if (!engine.opened.wait_for(lock, wait, [] { return !engine.opening; })) return;
        link = engine.link;
    }
    engine.opener.join();
    Output output = Output::Clock;
    if (link)
        output = Output::Link;
    else if (OpenSdl())
        output = Output::Sdl;
    else
        CloseSdl();
    {
        std::lock_guard lock(engine.outputLock);
        engine.output = output;
    }
    if (output != Output::Sdl) {
        engine.clockStop = engine.clockNudged = false;
        engine.clock = std::thread(RunClock);
    }
    if (output == Output::Link) Change([] { return true; });  // a press that could not wait
}

void StartOpening() {
    engine.opening = true;
    engine.opener = std::thread(OpenLinkAside);
}

void CloseOutput() {
    if (engine.opener.joinable()) engine.opener.join();
    StopClock();
    OutputLink *link;
    {
        std::lock_guard lock(engine.outputLock);
        link = engine.link;
        engine.link = nullptr;
        engine.output = Output::None;
    }
    if (link) CloseLink(link);
    CloseSdl();
}

}  // namespace

BOOL BASS_Init(int device, uint32_t freq, uint32_t, void *, const void *) {
    if (engine.initialised || freq == 0) return FALSE;
    static const bool haltRegistered = std::atexit(HaltAtExit) == 0;
    (void)haltRegistered;
    engine.rate = static_cast<int32_t>(freq);
    engine.sum.assign(2 * MIX_FRAMES, 0);
    engine.discard.assign(2 * ENGINE_DEVICE_FRAMES, 0);
    engine.written = engine.heard = engine.soundUntil = engine.releasedUntil = 0;
    engine.defaultOutput = device == -1;
    engine.initialised = true;
    if (device != ENGINE_NO_OUTPUT) StartOpening();
    WarmUpDecoder();
    return TRUE;
}

// A file too large for the memory left fails like any other bad file.
HMUSIC BASS_MusicLoad(BOOL mem, const void *file, QWORD offset, uint32_t length, uint32_t,
                      uint32_t) {
    if (!engine.initialised || mem || !file) return 0;
    try {
        auto ch = std::make_unique<Channel>();
        if (!ReadWholeFile(static_cast<const char *>(file), offset, length, ch->bytes) ||
            ch->bytes.empty() || !Accepts(ch->bytes))
            return 0;
        std::lock_guard lock(engine.mixLock);
        engine.channels.push_back(std::move(ch));
    } catch (const std::bad_alloc &) {
        return 0;
    }
    return engine.handleBase + static_cast<uint32_t>(engine.channels.size());
}

BOOL BASS_ChannelPlay(uint32_t handle, BOOL restart) {
    ChooseOutput(OPEN_WAIT);
    Channel *ch = Find(handle);
    if (!ch) return FALSE;
    const int64_t heard = Heard();
    ReleaseSilentModules(heard);
    bool fromTop, ended;
    {
        std::lock_guard lock(engine.mixLock);
        Settle(*ch, heard);
        fromTop = restart || ch->phase == Phase::Stopped;
        ended = ch->ended;
    }
    if (!restart && ended) return FALSE;  // it stands at its end
    openmpt_module *fresh = nullptr;
    std::unique_ptr<MixedHistory> history;
    if (fromTop) {
        history.reset(new (std::nothrow) MixedHistory);
        fresh = history ? CreateLiveModule(ch->bytes) : nullptr;
        if (!fresh) return FALSE;
    }
    openmpt_module *old = nullptr;
    Change([&] {
        if (fresh) {
            old = ch->live;
            ch->live = fresh;
            ch->history.swap(history);
            ch->emitted = ch->replay = 0;
            ch->gain = 0;
            ch->ended = ch->drained = false;
        }
        ch->phase = Phase::Playing;
        return true;
    });
    if (old) openmpt_module_destroy(old);
    return TRUE;
}

BOOL BASS_ChannelPause(uint32_t handle) {
    ChooseOutput(OPEN_WAIT);
    Channel *ch = Find(handle);
    if (!ch) return FALSE;
    const int64_t heard = Heard();
    return Change([&] {
        Settle(*ch, heard);
        if (ch->phase != Phase::Playing) return false;
        ch->phase = Phase::Paused;
        return true;
    });
}

// A stopped channel stands at its beginning again; its module goes once its fade is heard.
BOOL BASS_ChannelStop(uint32_t handle) {
    ChooseOutput(OPEN_WAIT);
    Channel *ch = Find(handle);
    if (!ch) return FALSE;
    Change([&] {
        ch->phase = Phase::Stopped;
        ch->ended = false;
        return true;
    });
    ReleaseSilentModules(Heard());
    return TRUE;
}

uint32_t BASS_ChannelIsActive(uint32_t handle) {
    ChooseOutput(std::chrono::milliseconds(0));  // after a press that could not wait
    Channel *ch = Find(handle);
    if (!ch) return BASS_ACTIVE_STOPPED;
    const int64_t heard = Heard();
    ReleaseSilentModules(heard);
    std::lock_guard lock(engine.mixLock);
    Settle(*ch, heard);
    switch (ch->phase) {
        case Phase::Playing:
            return BASS_ACTIVE_PLAYING;
        case Phase::Paused:
            return BASS_ACTIVE_PAUSED;
        case Phase::Stopped:
            break;
    }
    return BASS_ACTIVE_STOPPED;
}

BOOL BASS_Free() {
    if (!engine.initialised) return FALSE;
    CloseOutput();
    std::lock_guard lock(engine.mixLock);
    for (auto &ch : engine.channels)
        if (ch->live) openmpt_module_destroy(ch->live);
    engine.handleBase += static_cast<uint32_t>(engine.channels.size());
    engine.channels.clear();
    engine.initialised = false;
    return TRUE;
}

bool EngineRender(int16_t *out, uint32_t frames) {
    if (!engine.initialised) return false;
    Mix(out, frames);
    return true;
}

bool EngineRewind(uint32_t frames) {
    if (!engine.initialised) return false;
    std::lock_guard lock(engine.mixLock);
    return Rewind(engine.written - int64_t(frames));
}
