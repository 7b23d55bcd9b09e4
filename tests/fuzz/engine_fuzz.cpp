// One fuzz input through the engine's render door: the input is loaded as a module file,
// and its last bytes (up to SCRIPT_BYTES) also script the transport calls made on it, so a
// plain module is a seed and mutations reach both the loader and the call sequence.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio_engine.h"
#include "engine_render.h"

namespace {

constexpr uint32_t RATE = 44100;
constexpr size_t SCRIPT_BYTES = 16;
constexpr uint32_t RENDER_UNIT = 256;  // frames per step of a render call's argument

constexpr uint32_t REWIND_UNIT = 2560;  // frames per step of a rewind's: past what is kept

// PlayOn after Pause is a resume.
enum Op : uint8_t {
    PlayRestart,
    PlayOn,
    Pause,
    Stop,
    Render,
    IsActive,
    LoadAgain,
    Restart,
    Rewind,
};
constexpr uint8_t OP_COUNT = Rewind + 1;

// A broken promise of the engine's contract is a finding like a crash.
void Check(bool holds, const char *what) {
    if (holds) return;
    std::fprintf(stderr, "engine_fuzz: %s\n", what);
    std::abort();
}

bool Known(uint32_t state) {
    return state == BASS_ACTIVE_STOPPED || state == BASS_ACTIVE_PLAYING ||
           state == BASS_ACTIVE_PAUSED;
}

// The engine loads only from a path: one anonymous file, rewritten for every input.
std::string InputPath(const uint8_t *data, size_t size) {
    static const int fd = memfd_create("engine_fuzz_input", MFD_CLOEXEC);
    Check(fd >= 0 && ftruncate(fd, 0) == 0, "no memory file for the input");
    for (size_t done = 0; done < size;) {
        ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        Check(n > 0, "cannot write the input");
        done += static_cast<size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = InputPath(data, size);
    Check(BASS_Init(ENGINE_NO_OUTPUT, RATE, 0, nullptr, nullptr), "BASS_Init failed");
    std::vector<HMUSIC> handles = {BASS_MusicLoad(FALSE, path.c_str(), 0, 0, 0, 0)};
    static std::vector<int16_t> out, again;
    // Straight play since the last call that changed a channel, and since BASS_Init.
    static std::vector<int16_t> straight;
    straight.clear();
    uint64_t rendered = 0;
    bool rewound = false;  // frames taken back and not sounded again shrink what is kept
    const size_t scriptBytes = std::min(size, SCRIPT_BYTES);
    for (const uint8_t *step = data + size - scriptBytes; step < data + size; ++step) {
        const uint32_t argument = *step / OP_COUNT;  // the rest picks the call
        const HMUSIC h = handles[argument % handles.size()];
        const auto op = static_cast<Op>(*step % OP_COUNT);
        if (op != Render && op != IsActive && op != Rewind) straight.clear();
        switch (op) {
            case PlayRestart:
                if (BASS_ChannelPlay(h, TRUE)) {
                    Check(h != 0, "played no module");
                    Check(BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING, "play did not hold");
                }
                break;
            case PlayOn:
                BASS_ChannelPlay(h, FALSE);
                break;
            case Pause:
                if (BASS_ChannelPause(h))
                    Check(BASS_ChannelIsActive(h) == BASS_ACTIVE_PAUSED, "pause did not hold");
                break;
            case Stop:
                Check(BASS_ChannelStop(h) == (h != 0), "stop answered wrongly");
                Check(BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED, "stop did not hold");
                break;
            case Render:
                out.resize(2 * size_t(RENDER_UNIT) * (argument + 1));
                Check(EngineRender(out.data(), RENDER_UNIT * (argument + 1)), "render refused");
                straight.insert(straight.end(), out.begin(), out.end());
                rendered += RENDER_UNIT * (argument + 1);
                break;
            case IsActive:
                Check(Known(BASS_ChannelIsActive(h)), "unknown activity");
                break;
            case LoadAgain:  // two channels of the same file mix together
                if (handles.size() < 4)
                    handles.push_back(BASS_MusicLoad(FALSE, path.c_str(), argument, 0, 0, 0));
                break;
            case Restart:  // free with everything sounding, and start over
                Check(BASS_Free(), "free failed");
                for (HMUSIC freed : handles)
                    Check(BASS_ChannelIsActive(freed) == BASS_ACTIVE_STOPPED, "active after free");
                Check(BASS_Init(ENGINE_NO_OUTPUT, RATE, 0, nullptr, nullptr), "re-init failed");
                handles = {BASS_MusicLoad(FALSE, path.c_str(), 0, 0, 0, 0)};
                rendered = 0;
                rewound = false;
                break;
            case Rewind: {  // taken back and rendered again, as an output that drops its queue
                const uint32_t frames = REWIND_UNIT * (argument + 1);
                if (!EngineRewind(frames)) {
                    Check(rewound || frames > std::min<uint64_t>(ENGINE_HISTORY_FRAMES, rendered),
                          "a rewind within what is kept was refused");
                    break;
                }
                Check(frames <= rendered, "a rewind past what was rendered was taken");
                rewound = true;
                again.resize(2 * size_t(frames));
                Check(EngineRender(again.data(), frames), "render refused");
                // With no change in the frames taken back, they sound again exactly.
                if (straight.size() >= again.size())
                    Check(std::equal(again.begin(), again.end(), straight.end() - again.size()),
                          "a rewind sounded unlike straight play");
                break;
            }
        }
    }
    Check(BASS_Free(), "free failed");
    for (HMUSIC h : handles)
        Check(BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED, "active after free");
    return 0;
}
