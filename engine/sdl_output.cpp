// The SDL output: where no sound server answers (ALSA alone), and on Windows. SDL cannot take
// back what it has queued, so its device buffer stays short (ENGINE_DEVICE_FRAMES).
#include <SDL.h>

#include <cstdlib>

#include "engine_core.h"
#include "engine_render.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

struct OutputState {
    SDL_AudioDeviceID device = 0;
    bool audio = false;  // the audio subsystem is up
};

namespace {

// SDL's audio subsystem is one per process.
OutputState sdl;

// The SDL calls made here. Linked into the Windows program; elsewhere the library is loaded
// only when no sound server answers, since loading it and the sixteen libraries it needs
// would cost every start a few milliseconds before main.
// clang-format off
#define SDL_CALLS(X)                                                                      \
    X(SDL_SetMainReady) X(SDL_LogSetOutputFunction) X(SDL_SetHint) X(SDL_LoadObject)     \
    X(SDL_LoadFunction) X(SDL_InitSubSystem) X(SDL_QuitSubSystem) X(SDL_OpenAudioDevice) \
    X(SDL_CloseAudioDevice) X(SDL_PauseAudioDevice)
// clang-format on

struct SdlCalls {
#define SDL_CALL_FIELD(name) decltype(&::name) name = nullptr;
    SDL_CALLS(SDL_CALL_FIELD)
#undef SDL_CALL_FIELD
};

// Once found, for good; null until then, and when SDL is not to be had.
const SdlCalls *sdlCalls = nullptr;

bool FindSdl() {
    static SdlCalls found;
    static const bool ok = [] {
#ifdef _WIN32
#define SDL_CALL_FIND(name) found.name = &::name;
#else
        void *library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) return false;
#define SDL_CALL_FIND(name)                                                  \
    found.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
    if (!found.name) return false;
#endif
        SDL_CALLS(SDL_CALL_FIND)
#undef SDL_CALL_FIND
        return true;
    }();
    if (ok) sdlCalls = &found;
    return ok;
}

void SilentLog(void *, int, SDL_LogPriority, const char *) {}

#ifndef _WIN32
// alsa-lib prints its errors to stderr unless given a handler; SDL loads it at run time,
// so the handler is set through the same shared object.
extern "C" void SilentAlsaError(const char *, int, const char *, int, const char *, ...) {}

void SilenceAlsa() {
    using SetHandler = int (*)(void (*)(const char *, int, const char *, int, const char *, ...));
    static void *alsa = sdlCalls->SDL_LoadObject("libasound.so.2");
    if (!alsa) return;
    if (auto set = reinterpret_cast<SetHandler>(
            sdlCalls->SDL_LoadFunction(alsa, "snd_lib_error_set_handler")))
        set(SilentAlsaError);
}
#else
void SilenceAlsa() {}
#endif

void SDLCALL DeviceCallback(void *, Uint8 *stream, int len) {
    MixForOutput(reinterpret_cast<int16_t *>(stream), static_cast<uint32_t>(len) / 4);
}

// Undoes whatever OpenSdl got to.
void CloseSdl(OutputState *) {
    if (sdl.device) sdlCalls->SDL_CloseAudioDevice(sdl.device);
    sdl.device = 0;
    if (sdl.audio) sdlCalls->SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdl.audio = false;
}

// From the application thread, which also closes it: the default device, playing the
// timeline from where it stands.
bool StartSdl() {
    sdlCalls->SDL_SetMainReady();
    sdlCalls->SDL_LogSetOutputFunction(SilentLog, nullptr);
    sdlCalls->SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, PROGRAM_NAME);
    // SDL would turn Ctrl+C and SIGTERM into a quit event that nobody reads; the process
    // keeps the default handling, so it ends as any program does.
    sdlCalls->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL raises the system timer to 1 ms by default, which turns the main loop's Sleep(1)
    // into a thousand wake-ups a second.
    sdlCalls->SDL_SetHint(SDL_HINT_TIMER_RESOLUTION, "0");
#ifndef _WIN32
    // The sound server did not answer; SDL's own client for it could start one, and its
    // PipeWire client prints. With no session bus, libdbus (SDL asks it for thread
    // priorities) would run dbus-launch.
    sdlCalls->SDL_SetHint(SDL_HINT_AUDIODRIVER, "alsa");
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
#endif
    SilenceAlsa();
    if (sdlCalls->SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    sdl.audio = true;
    SDL_AudioSpec want{};
    want.freq = OutputRate();
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = ENGINE_DEVICE_FRAMES;
    want.callback = DeviceCallback;
    // No allowed changes: SDL converts if the device differs, the mix stays at `rate`.
    sdl.device = sdlCalls->SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (sdl.device == 0) return false;
    sdlCalls->SDL_PauseAudioDevice(sdl.device, 0);
    return true;
}

OutputState *OpenSdl(int64_t) {
    if (!FindSdl()) return nullptr;
    if (StartSdl()) return &sdl;
    CloseSdl(&sdl);
    return nullptr;
}

// What SDL has handed to the device cannot be taken back; its buffer is short instead.
void KeepQueue(OutputState *) {}

bool NeverLost(const OutputState *) { return false; }

}  // namespace

const OutputDriver SDL_OUTPUT = {OpenSdl, CloseSdl, KeepQueue, NeverLost};
