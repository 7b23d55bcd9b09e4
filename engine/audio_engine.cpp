// The audio engine: a store of module files kept as bytes, one live libopenmpt module per
// channel that is sounding, a saturating mixer, and the thing that pulls the mix in real
// time: SDL's audio callback, or a silent clock thread when no device opens.
//
// Threads: every BASS_* call comes from the application thread. The mix runs on SDL's
// audio thread (or the clock thread, or the caller of EngineRender) and takes `mixLock`
// once per block. The application thread takes it only to flip a channel's state; module
// creation and destruction happen outside it.
#include <libopenmpt/libopenmpt.h>

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "audio_engine.h"
#include "engine_render.h"

namespace {

// Largest block mixed under one lock; bigger requests are cut into these.
constexpr uint32_t MIX_FRAMES = 8192;
constexpr int32_t UNITY_GAIN = 1 << 16;
constexpr int32_t GAIN_STEP = (UNITY_GAIN + ENGINE_RAMP_FRAMES - 1) / ENGINE_RAMP_FRAMES;

enum class Phase : uint8_t { Stopped, Playing, Paused };

struct Channel {
    std::vector<uint8_t> bytes;      // the whole file, read once
    openmpt_module *live = nullptr;  // only while the channel sounds or holds a position
    Phase phase = Phase::Stopped;    // what BASS_ChannelIsActive answers
    bool ended = false;              // played to its end; stays there
    int32_t gain = 0;  // Q16, by GAIN_STEP per frame toward unity while playing, else toward 0
};

// Rendered by the mixer: playing, or still fading out.
bool Sounding(const Channel &ch) { return ch.phase == Phase::Playing || ch.gain > 0; }

struct Engine {
    bool initialised = false;
    int32_t rate = 0;
    SDL_AudioDeviceID device = 0;
    bool sdlAudio = false;
    std::thread clock;
    std::mutex clockLock;
    std::condition_variable clockWake;
    bool clockStop = false;

    std::mutex mixLock;
    std::vector<std::unique_ptr<Channel>> channels;  // handle = handleBase + index + 1
    uint32_t handleBase = 0;
    std::vector<int16_t> render;   // one channel's block
    std::vector<int32_t> sum;      // the block's mix before saturation
    std::vector<int16_t> discard;  // what the silent clock "plays"
};

Engine engine;

void SilentLog(void *, int, SDL_LogPriority, const char *) {}

#ifndef _WIN32
// alsa-lib prints its errors to stderr unless given a handler; SDL loads it at run time,
// so the handler is set through the same shared object.
extern "C" void SilentAlsaError(const char *, int, const char *, int, const char *, ...) {}

void SilenceAlsa() {
    using SetHandler = int (*)(void (*)(const char *, int, const char *, int, const char *, ...));
    static void *alsa = SDL_LoadObject("libasound.so.2");
    if (!alsa) return;
    if (auto set =
            reinterpret_cast<SetHandler>(SDL_LoadFunction(alsa, "snd_lib_error_set_handler")))
        set(SilentAlsaError);
}
#else
void SilenceAlsa() {}
#endif

openmpt_module *CreateModule(const std::vector<uint8_t> &bytes,
                             const openmpt_module_initial_ctl *ctls) {
    return openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent,
                                              nullptr, openmpt_error_func_ignore, nullptr, nullptr,
                                              nullptr, ctls);
}

// Plays once and ends at the module's own end, without libopenmpt's default fade past it,
// so a track ends when its length says. No dither: its noise is random per module, and a
// restart must sound exactly like the first start.
openmpt_module *CreateLiveModule(const std::vector<uint8_t> &bytes) {
    static const openmpt_module_initial_ctl live[] = {
        {"play.at_end", "stop"}, {"dither", "0"}, {nullptr, nullptr}};
    openmpt_module *mod = CreateModule(bytes, live);
    if (mod) openmpt_module_set_repeat_count(mod, 0);
    return mod;
}

// Accepting a file costs only parsing: samples and the song-length scan are skipped.
bool Accepts(const std::vector<uint8_t> &bytes) {
    static const openmpt_module_initial_ctl quick[] = {
        {"load.skip_samples", "1"}, {"load.skip_subsongs_init", "1"}, {nullptr, nullptr}};
    openmpt_module *mod = CreateModule(bytes, quick);
    if (!mod) return false;
    openmpt_module_destroy(mod);
    return true;
}

// libopenmpt sets itself up on the first module it creates (well over 10 ms): an empty
// module made here moves that cost to start-up.
void WarmUpDecoder() {
    std::vector<uint8_t> empty(194, 0);  // an IT header with an order list of two end marks
    const uint8_t magic[] = {'I', 'M', 'P', 'M'};
    std::copy(std::begin(magic), std::end(magic), empty.begin());
    empty[0x20] = 2;                   // orders
    empty[0x28] = empty[0x2A] = 0x14;  // made with / compatible with 2.14
    empty[0x29] = empty[0x2B] = 0x02;
    empty[0x2C] = 0x09;  // stereo, linear slides
    empty[0x30] = 128, empty[0x31] = 48, empty[0x32] = 6, empty[0x33] = 125, empty[0x34] = 128;
    std::fill_n(empty.begin() + 0x40, 64, 32);  // channel panning
    std::fill_n(empty.begin() + 0x80, 64, 64);  // channel volume
    empty[192] = empty[193] = 255;
    Accepts(empty);
}

// Far larger than any module of the playlist, and small enough that 30 of them fit in a
// 32-bit process.
constexpr uint64_t MAX_FILE_BYTES = 32u << 20;

// Only a regular file is read: a named pipe would hold the load forever and a device might
// never end. The file is opened without blocking, so a pipe with no writer is turned away.
FILE *OpenRegularFile(const char *path, uint64_t &size) {
#ifdef _WIN32
    FILE *file = std::fopen(path, "rb");
    struct _stat64 info;
    if (file && (_fstat64(_fileno(file), &info) != 0 || !S_ISREG(info.st_mode))) {
        std::fclose(file);
        file = nullptr;
    }
#else
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    FILE *file = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? fdopen(fd, "rb") : nullptr;
    if (!file) close(fd);
#endif
    if (file) size = static_cast<uint64_t>(info.st_size);
    return file;
}

// `length` 0 is the rest of the file from `offset`.
bool ReadWholeFile(const char *path, QWORD offset, uint32_t length, std::vector<uint8_t> &bytes) {
    uint64_t size = 0;
    FILE *file = OpenRegularFile(path, size);
    if (!file) return false;
    const uint64_t rest = offset < size ? size - offset : 0;
    const uint64_t wanted = length ? std::min<uint64_t>(length, rest) : rest;
    bool ok = wanted <= MAX_FILE_BYTES && offset <= 0x7FFFFFFF &&
              std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
    if (ok) {
        bytes.resize(static_cast<size_t>(wanted));
        ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    return ok;
}

Channel *Find(uint32_t handle) {
    if (!engine.initialised || handle <= engine.handleBase) return nullptr;
    uint32_t index = handle - engine.handleBase - 1;
    return index < engine.channels.size() ? engine.channels[index].get() : nullptr;
}

// A stopped channel whose fade has finished no longer needs its live module.
void ReleaseSilentModules() {
    std::vector<openmpt_module *> released;
    {
        std::lock_guard lock(engine.mixLock);
        for (auto &ch : engine.channels)
            if (ch->live && !Sounding(*ch) && ch->phase == Phase::Stopped) {
                released.push_back(ch->live);
                ch->live = nullptr;
            }
    }
    for (openmpt_module *mod : released) openmpt_module_destroy(mod);
}

// One channel's contribution to a block. A fading-out channel renders only up to the frame
// where its gain reaches 0, so a paused module resumes at the very next sample.
void MixChannel(Channel &ch, uint32_t frames) {
    const int32_t target = ch.phase == Phase::Playing ? UNITY_GAIN : 0;
    if (target == 0) {
        uint32_t fadeFrames = static_cast<uint32_t>((ch.gain + GAIN_STEP - 1) / GAIN_STEP);
        frames = std::min(frames, fadeFrames);
    }
    size_t got = frames ? openmpt_module_read_interleaved_stereo(ch.live, engine.rate, frames,
                                                                 engine.render.data())
                        : 0;
    const int16_t *in = engine.render.data();
    int32_t *out = engine.sum.data();
    for (size_t i = 0; i < got; ++i) {
        out[2 * i] += (in[2 * i] * ch.gain) >> 16;
        out[2 * i + 1] += (in[2 * i + 1] * ch.gain) >> 16;
        if (ch.gain < target)
            ch.gain = std::min(ch.gain + GAIN_STEP, target);
        else if (ch.gain > target)
            ch.gain = std::max(ch.gain - GAIN_STEP, target);
    }
    if (got < frames) {  // the module has played to its end
        ch.gain = 0;
        // A pause or stop whose fade runs into the end still holds: only a playing channel ends.
        if (ch.phase == Phase::Playing) {
            ch.phase = Phase::Stopped;
            ch.ended = true;
        }
    }
}

void Mix(int16_t *out, uint32_t frames) {
    while (frames > 0) {
        uint32_t block = std::min(frames, MIX_FRAMES);
        std::lock_guard lock(engine.mixLock);
        std::fill_n(engine.sum.begin(), 2 * block, 0);
        for (auto &ch : engine.channels)
            if (Sounding(*ch)) MixChannel(*ch, block);
        for (uint32_t i = 0; i < 2 * block; ++i)
            out[i] = static_cast<int16_t>(std::clamp(engine.sum[i], -32768, 32767));
        out += 2 * block;
        frames -= block;
    }
}

void SDLCALL DeviceCallback(void *, Uint8 *stream, int len) {
    Mix(reinterpret_cast<int16_t *>(stream), static_cast<uint32_t>(len) / 4);
}

// Without a device, the mix is consumed at the output rate so tracks still end on time.
void RunSilentClock() {
    using namespace std::chrono;
    const auto start = steady_clock::now();
    uint64_t framesPlayed = 0;
    std::unique_lock lock(engine.clockLock);
    while (!engine.clockStop) {
        lock.unlock();
        Mix(engine.discard.data(), ENGINE_DEVICE_FRAMES);
        lock.lock();
        framesPlayed += ENGINE_DEVICE_FRAMES;
        auto due = start + nanoseconds(framesPlayed * 1000000000ull / engine.rate);
        engine.clockWake.wait_until(lock, due, [] { return engine.clockStop; });
    }
}

bool OpenDevice() {
    SDL_SetMainReady();
    SDL_LogSetOutputFunction(SilentLog, nullptr);
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Lunvark");
    // SDL would turn Ctrl+C and SIGTERM into a quit event that nobody reads; the process
    // keeps the default handling, so it ends as any program does.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SilenceAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    engine.sdlAudio = true;
    SDL_AudioSpec want{};
    want.freq = engine.rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = ENGINE_DEVICE_FRAMES;
    want.callback = DeviceCallback;
    // No allowed changes: SDL converts if the device differs, the mix stays at `rate`.
    engine.device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (engine.device == 0) return false;
    SDL_PauseAudioDevice(engine.device, 0);
    return true;
}

void CloseOutput() {
    if (engine.device) SDL_CloseAudioDevice(engine.device);
    engine.device = 0;
    if (engine.sdlAudio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    engine.sdlAudio = false;
    if (engine.clock.joinable()) {
        {
            std::lock_guard lock(engine.clockLock);
            engine.clockStop = true;
        }
        engine.clockWake.notify_all();
        engine.clock.join();
    }
}

}  // namespace

BOOL BASS_Init(int device, uint32_t freq, uint32_t, void *, const void *) {
    if (engine.initialised || freq == 0) return FALSE;
    engine.rate = static_cast<int32_t>(freq);
    engine.render.assign(2 * MIX_FRAMES, 0);
    engine.sum.assign(2 * MIX_FRAMES, 0);
    engine.discard.assign(2 * ENGINE_DEVICE_FRAMES, 0);
    engine.initialised = true;
    WarmUpDecoder();
    if (device != ENGINE_NO_OUTPUT && !OpenDevice()) {
        CloseOutput();
        engine.clockStop = false;
        engine.clock = std::thread(RunSilentClock);
    }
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
    Channel *ch = Find(handle);
    if (!ch) return FALSE;
    ReleaseSilentModules();
    bool fromTop, ended;
    {
        std::lock_guard lock(engine.mixLock);  // the mixer ends channels
        fromTop = restart || ch->phase == Phase::Stopped;
        ended = ch->ended;
    }
    if (!restart && ended) return FALSE;  // it stands at its end
    openmpt_module *fresh = fromTop ? CreateLiveModule(ch->bytes) : nullptr;
    if (fromTop && !fresh) return FALSE;
    openmpt_module *old = nullptr;
    {
        std::lock_guard lock(engine.mixLock);
        if (fresh) {
            old = ch->live;
            ch->live = fresh;
            ch->gain = 0;
            ch->ended = false;
        }
        ch->phase = Phase::Playing;
    }
    if (old) openmpt_module_destroy(old);
    return TRUE;
}

BOOL BASS_ChannelPause(uint32_t handle) {
    Channel *ch = Find(handle);
    if (!ch) return FALSE;
    std::lock_guard lock(engine.mixLock);
    if (ch->phase != Phase::Playing) return FALSE;
    ch->phase = Phase::Paused;
    return TRUE;
}

// A stopped channel stands at its beginning again; its module goes once its fade is out.
BOOL BASS_ChannelStop(uint32_t handle) {
    Channel *ch = Find(handle);
    if (!ch) return FALSE;
    {
        std::lock_guard lock(engine.mixLock);
        ch->phase = Phase::Stopped;
        ch->ended = false;
    }
    ReleaseSilentModules();
    return TRUE;
}

uint32_t BASS_ChannelIsActive(uint32_t handle) {
    Channel *ch = Find(handle);
    if (!ch) return BASS_ACTIVE_STOPPED;
    ReleaseSilentModules();
    std::lock_guard lock(engine.mixLock);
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
