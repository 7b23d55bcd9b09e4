// The audio engine's core: a store of module files kept as bytes, the mixer (mixer.cpp) with
// one live libopenmpt module per channel that is sounding, and the outputs that play the
// timeline in real time, all of one shape (engine_core.h): a link (a PulseAudio stream on
// Linux, a WASAPI stream on Windows), SDL's audio callback, and the silent clock beside them.
//
// Start at BASS_Init and ChooseOutput (which output runs), then Change (how a press reaches
// a queue the output can take back) and the calls the outputs make back. Threads are
// described in playback/audio_engine.h. Locks, always taken in this order: `outputs.lock`
// (which outputs run; held only to switch them or for their calls that return at once),
// then `mixer.lock`. Neither is ever held across a device or server call or a wait.
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "aside_work.h"
#include "audio_engine.h"
#include "engine_core.h"
#include "mixer.h"
#include "module_tags.h"

namespace {

using Steady = std::chrono::steady_clock;

// How often a lost or absent sound server is tried again: one failed connect, a few µs.
constexpr auto RETRY_PERIOD = std::chrono::seconds(3);
// How long a press waits for the output being opened: longer than a link takes to give up.
constexpr auto OPEN_WAIT = std::chrono::milliseconds(1000);

// The link's word on the listener, published by the output's thread so that the application
// thread reads it without waiting on that thread: written under an odd `seq`.
struct HeardSnapshot {
    std::atomic<uint32_t> seq{0};
    std::atomic<int64_t> position{0};
    std::atomic<int64_t> at{0};  // steady clock, ns
    std::atomic<bool> advancing{false};
    std::atomic<bool> valid{false};  // a link plays: else what is mixed is what is heard
};

struct Heard {
    int64_t position;
    Steady::time_point at;
    bool advancing, valid;
};

struct Outputs {
    // Written by the application thread in BASS_Init and BASS_Free only.
    bool initialised = false;
    bool defaultOutput = false;  // device -1: the sound server is retried when lost

    std::mutex lock;  // the fields below but the opener's
    const OutputDriver *driver =
        nullptr;  // the output that plays, or has yet to play, the timeline
    OutputState *state = nullptr;
    OutputState *clock = nullptr;  // beside any output but SDL's
    // The link is opened on a thread of its own while start-up goes on; the application
    // thread chooses the output once it is done (at the latest at the first press).
    bool opening = false;
    OutputState *opened = nullptr;       // what the opener got
    std::condition_variable openedWake;  // opening has become false
    std::thread opener;                  // joined by the application thread

    Steady::time_point retryAt;  // the clock thread's alone
    HeardSnapshot heard;
};

// Never destroyed, like the mixer.
Outputs &outputs = *new Outputs;

Heard ReadHeard() {
    const HeardSnapshot &s = outputs.heard;
    for (;;) {
        const uint32_t seq = s.seq.load(std::memory_order_acquire);
        Heard h{s.position.load(std::memory_order_relaxed),
                Steady::time_point(Steady::duration(s.at.load(std::memory_order_relaxed))),
                s.advancing.load(std::memory_order_relaxed),
                s.valid.load(std::memory_order_relaxed)};
        std::atomic_thread_fence(std::memory_order_acquire);
        if (!(seq & 1) && s.seq.load(std::memory_order_relaxed) == seq) return h;
    }
}

void WriteHeard(const Heard &h) {
    HeardSnapshot &s = outputs.heard;
    const uint32_t seq = s.seq.load(std::memory_order_relaxed);
    s.seq.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    s.position.store(h.position, std::memory_order_relaxed);
    s.at.store(h.at.time_since_epoch().count(), std::memory_order_relaxed);
    s.advancing.store(h.advancing, std::memory_order_relaxed);
    s.valid.store(h.valid, std::memory_order_relaxed);
    s.seq.store(seq + 2, std::memory_order_release);
}

// Where real time has taken the listener by `now`, by the link's last word.
int64_t RealTimePosition(const Heard &h, Steady::time_point now) {
    if (!h.advancing || now <= h.at) return h.position;
    return h.position +
           int64_t(std::chrono::duration_cast<std::chrono::microseconds>(now - h.at).count() *
                   mixer.rate / 1000000);
}

// With the mixer's lock held: where the listener is. Never past what is mixed.
int64_t HeardNow() {
    const Heard h = ReadHeard();
    if (mixer.keeper == Keeper::Clock || !h.valid) return mixer.written;
    return std::min(RealTimePosition(h, Steady::now()), mixer.written);
}

// The first module loaded (slot 0) is made live on a thread of its own as soon as the
// decoder's set-up is over, while the rest of the playlist loads, so that its first play
// costs no parse and no wait for the set-up. Never destroyed: exit() waits for the maker.
struct Prepared {
    AsideWork maker;
    const Channel *channel = nullptr;  // the channel it is made for, this session
    openmpt_module *module = nullptr;  // null once taken, or when it could not be made
};

Prepared &prepared = *new Prepared;

// On the application thread, for a channel just loaded: the first of the session is made
// live aside. With no thread to be had, the first play makes it.
void Prepare(const Channel *ch) {
    if (prepared.channel) return;
    prepared.channel = ch;
    prepared.maker.Begin([ch] { prepared.module = CreateLiveModule(ch->bytes); });
}

// The module made aside for `ch`, once it is done; null when none was.
openmpt_module *TakePrepared(const Channel *ch) {
    if (prepared.channel != ch) return nullptr;
    prepared.maker.Wait();
    return std::exchange(prepared.module, nullptr);
}

// Before the channels' bytes go (BASS_Free): a module made and never played goes with them.
void ForgetPrepared() {
    prepared.maker.Wait();
    if (prepared.module) openmpt_module_destroy(prepared.module);
    prepared.module = nullptr;
    prepared.channel = nullptr;
}

// The stream's name, left here by the application thread for the outputs' threads.
struct TitleSlot {
    std::mutex lock;
    std::string title = PROGRAM_NAME;
    uint32_t generation = 0;
};

TitleSlot &titleSlot = *new TitleSlot;

// The old text is freed by the caller, after the lock.
void SetStreamTitle(std::string title) {
    std::lock_guard lock(titleSlot.lock);
    if (title == titleSlot.title) return;
    titleSlot.title.swap(title);
    ++titleSlot.generation;
}

std::string TrackTitle(const ModuleTags &tags) {
    if (!tags.title.empty() && !tags.author.empty()) return tags.title + " – " + tags.author;
    if (tags.title.empty() && tags.author.empty()) return PROGRAM_NAME;
    return tags.title + tags.author;
}

Channel *Find(uint32_t handle) {
    if (!outputs.initialised || handle <= mixer.handleBase) return nullptr;
    uint32_t index = handle - mixer.handleBase - 1;
    return index < mixer.channels.size() ? mixer.channels[index].get() : nullptr;
}

int64_t Heard() {
    std::lock_guard lock(mixer.lock);
    return HeardNow();
}

// A press: `apply` changes the channels under the mixer's lock and says whether anything
// changed; the output then takes back what it queued, so the change is heard at once.
template <class Apply>
bool Change(Apply apply) {
    bool changed, clockKeeps;
    {
        std::lock_guard lock(mixer.lock);
        changed = apply();
        clockKeeps = mixer.keeper == Keeper::Clock;
    }
    if (!changed) return false;
    std::lock_guard lock(outputs.lock);
    if (outputs.driver) outputs.driver->takeBack(outputs.state);
    if (clockKeeps) NudgeOutputs();
    return true;
}

// The steps of SuperviseOutputs.

// The link's server or device is gone: the clock keeps the timeline from where real time
// stands. What was queued and not played is taken back; the time a stalled server took to
// be given up passes in silence.
void HandOverLostOutput(Steady::time_point now) {
    const OutputDriver *driver = nullptr;
    OutputState *lost = nullptr;
    {
        std::lock_guard lock(outputs.lock);
        if (!outputs.driver || !outputs.driver->lost(outputs.state)) return;
        std::swap(driver, outputs.driver);
        std::swap(lost, outputs.state);
    }
    int64_t skip = 0;
    {
        std::lock_guard lock(mixer.lock);
        if (mixer.keeper == Keeper::Output) {
            const int64_t to = RealTimePosition(ReadHeard(), now);
            if (to < mixer.written) Rewind(to);
            skip = to - mixer.written;
        }
        mixer.keeper = Keeper::Clock;
    }
    std::vector<int16_t> dropped(2 * size_t(MIX_FRAMES));
    while (skip > 0) {
        const uint32_t frames = uint32_t(std::min<int64_t>(skip, MIX_FRAMES));
        if (!MixForClock(dropped.data(), frames)) break;
        skip -= frames;
    }
    driver->close(lost);
    outputs.retryAt = now + RETRY_PERIOD;
}

// A server that answers again gets the timeline: at once when nothing sounds, else once it
// has really played (JoinTimeline), the clock keeping time until then.
void RetryDefaultOutput(Steady::time_point now) {
    if (!outputs.defaultOutput || now < outputs.retryAt) return;
    {
        std::lock_guard lock(outputs.lock);
        if (outputs.driver) return;
    }
    outputs.retryAt = now + RETRY_PERIOD;
    int64_t base;
    {
        std::lock_guard lock(mixer.lock);
        base = mixer.written;
    }
    OutputState *link = LINK_OUTPUT.open(base);
    if (!link) return;
    std::lock_guard lock(outputs.lock);
    outputs.driver = &LINK_OUTPUT;
    outputs.state = link;
    {
        std::lock_guard mix(mixer.lock);
        if (!AnySounding()) {
            mixer.keeper = Keeper::Output;
            WriteHeard({base, Steady::now(), false, true});
        }
    }
    LINK_OUTPUT.takeBack(link);  // sound goes on where the timeline stands
}

// On the opener thread: a link costs a round trip or two to the server, which start-up
// spends on the decoder's set-up and the playlist meanwhile.
void OpenLinkAside() {
    OutputState *link = LINK_OUTPUT.open(0);
    {
        std::lock_guard lock(outputs.lock);
        outputs.opened = link;
        outputs.opening = false;
    }
    outputs.openedWake.notify_all();
}

// On the application thread, once the link's open is done (waiting up to `wait` for it):
// outputs in order of preference, the silent clock alone when none opens. SDL opens here,
// on the thread that closes it. The clock runs beside any output but SDL's, to take the
// timeline over when the server goes. Until an output is chosen nothing plays the mix, so
// no start of a track is lost. Chosen whatever the handle, so that the output opens at
// start-up even when every slot failed.
void ChooseOutput(std::chrono::milliseconds wait) {
    if (!outputs.opener.joinable()) return;
    OutputState *link;
    {
        std::unique_lock lock(outputs.lock);
        if (!outputs.openedWake.wait_for(lock, wait, [] { return !outputs.opening; })) return;
        link = std::exchange(outputs.opened, nullptr);
    }
    outputs.opener.join();
    const OutputDriver *driver = link ? &LINK_OUTPUT : &SDL_OUTPUT;
    OutputState *state = link ? link : SDL_OUTPUT.open(0);
    if (!state) driver = nullptr;
    if (link) WriteHeard({0, Steady::now(), false, true});
    {
        std::lock_guard lock(mixer.lock);
        mixer.keeper = driver ? Keeper::Output : Keeper::Clock;
    }
    {
        std::lock_guard lock(outputs.lock);
        outputs.driver = driver;
        outputs.state = state;
    }
    outputs.retryAt = Steady::now() + RETRY_PERIOD;
    if (driver != &SDL_OUTPUT) outputs.clock = CLOCK_OUTPUT.open(0);
    if (link) Change([] { return true; });  // a press that could not wait
}

void CloseOutputs() {
    if (outputs.opener.joinable()) outputs.opener.join();
    OutputState *clock = std::exchange(outputs.clock, nullptr);
    if (clock) CLOCK_OUTPUT.close(clock);  // no more supervision: the output stays as it is
    const OutputDriver *driver;
    OutputState *state, *unchosen;
    {
        std::lock_guard lock(outputs.lock);
        driver = std::exchange(outputs.driver, nullptr);
        state = std::exchange(outputs.state, nullptr);
        unchosen = std::exchange(outputs.opened, nullptr);
    }
    if (driver) driver->close(state);
    if (unchosen) LINK_OUTPUT.close(unchosen);
}

// exit() runs libopenmpt's destructors: its set-up must be over and the mixer halted.
void BeforeExit() {
    prepared.maker.Wait();
    FinishWarmUp();
    HaltAtExit();
}

}  // namespace

int32_t OutputRate() { return mixer.rate; }

uint32_t StreamTitle(std::string &title) {
    std::lock_guard lock(titleSlot.lock);
    title = titleSlot.title;
    return titleSlot.generation;
}

bool MixForOutput(int16_t *out, uint32_t frames) {
    bool mixed = true;
    while (frames > 0) {
        const uint32_t block = std::min(frames, MIX_FRAMES);
        {
            std::lock_guard lock(mixer.lock);
            if (mixer.keeper == Keeper::Clock) {
                mixed = false;
                std::fill_n(out, 2 * block, int16_t(0));
            } else {
                MixBlock(out, block);
            }
        }
        out += 2 * block;
        frames -= block;
    }
    return mixed;
}

bool MixForClock(int16_t *out, uint32_t frames) {
    std::lock_guard lock(mixer.lock);
    if (mixer.keeper != Keeper::Clock || !AnySounding()) return false;
    MixBlock(out, std::min(frames, MIX_FRAMES));
    return true;
}

int64_t TakeBackTo(int64_t played) {
    std::lock_guard lock(mixer.lock);
    if (mixer.keeper == Keeper::Clock) return played;  // it queued silence: nothing to take back
    // A queue that ran dry has played silence past what was mixed.
    if (played >= mixer.written) return mixer.written;
    return Rewind(played) ? played : mixer.written;
}

int64_t JoinTimeline() {
    std::lock_guard lock(mixer.lock);
    mixer.keeper = Keeper::Output;
    return mixer.written;
}

void NoteHeard(int64_t position, Steady::time_point at, bool advancing) {
    WriteHeard({position, at, advancing, true});
}

bool OutputSounding(int64_t *soundUntil) {
    std::lock_guard lock(mixer.lock);
    if (soundUntil) *soundUntil = mixer.soundUntil;
    return AnySounding();
}

Steady::time_point SuperviseOutputs(Steady::time_point now) {
    HandOverLostOutput(now);
    RetryDefaultOutput(now);
    std::lock_guard lock(outputs.lock);
    return outputs.defaultOutput && !outputs.driver ? outputs.retryAt : Steady::time_point::max();
}

BOOL BASS_Init(int device, uint32_t freq, uint32_t, void *, const void *) {
    if (outputs.initialised || freq == 0) return FALSE;
    static const bool haltRegistered = std::atexit(BeforeExit) == 0;
    (void)haltRegistered;
    ResetMixer(static_cast<int32_t>(freq));
    SetStreamTitle(PROGRAM_NAME);
    WriteHeard({0, Steady::now(), false, false});
    outputs.defaultOutput = device == -1;
    outputs.initialised = true;
    if (device != ENGINE_NO_OUTPUT) {
        outputs.opening = true;
        outputs.opener = std::thread(OpenLinkAside);
    }
    StartWarmUp();
    return TRUE;
}

// A file too large for the memory left fails like any other bad file.
HMUSIC BASS_MusicLoad(BOOL mem, const void *file, QWORD offset, uint32_t length, uint32_t,
                      uint32_t) {
    if (!outputs.initialised || mem || !file) return 0;
    try {
        auto ch = std::make_unique<Channel>();
        if (!ReadWholeFile(static_cast<const char *>(file), offset, length, ch->bytes) ||
            ch->bytes.empty() || !Accepts(ch->bytes))
            return 0;
        const Channel *loaded = ch.get();
        {
            std::lock_guard lock(mixer.lock);
            mixer.channels.push_back(std::move(ch));
        }
        Prepare(loaded);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    return mixer.handleBase + static_cast<uint32_t>(mixer.channels.size());
}

BOOL BASS_ChannelPlay(uint32_t handle, BOOL restart) {
    ChooseOutput(OPEN_WAIT);
    Channel *ch = Find(handle);
    if (!ch) return FALSE;
    ReleaseSilentModules(Heard());
    bool fromTop, ended;
    {
        std::lock_guard lock(mixer.lock);
        Settle(*ch, HeardNow());
        fromTop = restart || ch->phase == Phase::Stopped;
        ended = ch->ended;
    }
    if (!restart && ended) return FALSE;  // it stands at its end
    openmpt_module *fresh = nullptr;
    std::unique_ptr<MixedHistory> history;
    if (fromTop) {
        history.reset(new (std::nothrow) MixedHistory);
        if (history) fresh = TakePrepared(ch);
        if (history && !fresh) fresh = CreateLiveModule(ch->bytes);
        if (!fresh) return FALSE;
        // Read from the module just made, so a press costs no parse of its own.
        if (ch->title.empty()) ch->title = TrackTitle(ReadModuleTags(fresh));
        SetStreamTitle(ch->title);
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
    return Change([&] {
        Settle(*ch, HeardNow());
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
    ReleaseSilentModules(Heard());
    std::lock_guard lock(mixer.lock);
    Settle(*ch, HeardNow());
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
    if (!outputs.initialised) return FALSE;
    CloseOutputs();
    ForgetPrepared();
    std::lock_guard lock(mixer.lock);
    for (auto &ch : mixer.channels)
        if (ch->live) openmpt_module_destroy(ch->live);
    mixer.handleBase += static_cast<uint32_t>(mixer.channels.size());
    mixer.channels.clear();
    outputs.initialised = false;
    return TRUE;
}

// The render door opens no output, so the mix is the output's: the clock never keeps it.
bool EngineRender(int16_t *out, uint32_t frames) {
    if (!outputs.initialised) return false;
    MixForOutput(out, frames);
    return true;
}

bool EngineRewind(uint32_t frames) {
    if (!outputs.initialised) return false;
    std::lock_guard lock(mixer.lock);
    return Rewind(mixer.written - int64_t(frames));
}
