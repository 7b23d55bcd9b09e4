// The real engine of the Windows program, driven one call a line from standard input so a
// test on the host can put it through a sound server of its own under Wine (see
// tests/engine/wasapi_test.cpp). Each line answers with the call's result on one line:
//   init DEVICE | load PATH | play HANDLE RESTART | pause HANDLE | stop HANDLE
//   active HANDLE | free | render PATH FRAMES OUT   (the render door's frames of PATH from
//   its start, written to OUT) | quit
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio_engine.h"
#include "engine_render.h"

namespace {

constexpr uint32_t RATE = 44100;

long Render(const char *module, uint32_t frames, const char *out) {
    if (!BASS_Init(ENGINE_NO_OUTPUT, RATE, 0, nullptr, nullptr)) return 0;
    std::vector<int16_t> samples(2 * size_t(frames));
    const HMUSIC h = BASS_MusicLoad(FALSE, module, 0, 0, 0, 0);
    bool ok = h && BASS_ChannelPlay(h, TRUE) && EngineRender(samples.data(), frames);
    BASS_Free();
    FILE *f = ok ? std::fopen(out, "wb") : nullptr;
    ok = f && std::fwrite(samples.data(), 2, samples.size(), f) == samples.size();
    if (f) ok = std::fclose(f) == 0 && ok;
    return ok;
}

long Call(const char *line) {
    char verb[16] = "", path[1024] = "", out[1024] = "";
    unsigned long a = 0, b = 0;
    long device = 0;
    if (std::sscanf(line, "%15s", verb) != 1) return -1;
    const std::string v = verb;
    if (v == "init" && std::sscanf(line, "%*s %ld", &device) == 1)
        return BASS_Init(int(device), RATE, 0, nullptr, nullptr);
    if (v == "load" && std::sscanf(line, "%*s %1023s", path) == 1)
        return long(BASS_MusicLoad(FALSE, path, 0, 0, 0, 0));
    if (v == "play" && std::sscanf(line, "%*s %lu %lu", &a, &b) == 2)
        return BASS_ChannelPlay(uint32_t(a), b ? TRUE : FALSE);
    if (v == "pause" && std::sscanf(line, "%*s %lu", &a) == 1) return BASS_ChannelPause(uint32_t(a));
    if (v == "stop" && std::sscanf(line, "%*s %lu", &a) == 1) return BASS_ChannelStop(uint32_t(a));
    if (v == "active" && std::sscanf(line, "%*s %lu", &a) == 1)
        return long(BASS_ChannelIsActive(uint32_t(a)));
    if (v == "free") return BASS_Free();
    if (v == "render" && std::sscanf(line, "%*s %1023s %lu %1023s", path, &a, out) == 3)
        return Render(path, uint32_t(a), out);
    return -1;
}

}  // namespace

int main() {
    for (char line[4096]; std::fgets(line, sizeof line, stdin);) {
        if (std::strncmp(line, "quit", 4) == 0) break;
        std::printf("%ld\n", Call(line));
        std::fflush(stdout);
    }
    BASS_Free();
    return 0;
}
