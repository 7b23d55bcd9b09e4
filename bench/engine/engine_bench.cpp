// Prints what the engine costs: loading the playlist, mixing against libopenmpt's own
// render of the same module, and the application-thread cost of a restart.
#include <libopenmpt/libopenmpt.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "audio_engine.h"
#include "byte_files.h"
#include "engine_render.h"
#include "test_modules.h"
#include "track_table.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t RATE = 44100, BLOCK = ENGINE_DEVICE_FRAMES;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes its own copy to sort, so the caller's order survives. The list must not be empty. An even
// count gives the upper of the two middle values: for 20 runs that is index 10, the eleventh
// smallest.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Times 21 loads and keeps run 0 apart, since it alone pays for whatever the process does once;
// the other 20 feed the median. Module paths are relative, so main must have changed into the
// benchmark folder first.
void BenchLoadPlaylist() {
    std::vector<double> runs;
    double first = 0, firstInit = 0;
    uint64_t bytes = 0;
    for (int32_t slot = 0; slot < TRACK_COUNT; ++slot)
        bytes += fs::file_size(TrackTable[slot].modulePath);
    for (int run = 0; run < 21; ++run) {
        auto t0 = Clock::now();
        BASS_Init(ENGINE_NO_OUTPUT, RATE, 0, nullptr, nullptr);
        if (run == 0) firstInit = Ms(Clock::now() - t0);
        // The clock starts again here so that BASS_Init stays out of the load figure.
        t0 = Clock::now();
        LoadPlaylist();
        double ms = Ms(Clock::now() - t0);
        // A zero handle marks a slot whose module did not load; its missing work would make the
        // figure look too good.
        if (std::count(std::begin(TrackHandles), std::end(TrackHandles), 0u) != 0)
            std::printf("  (some modules failed to load)\n");
        BASS_Free();
        if (run == 0)
            first = ms;
        else
            runs.push_back(ms);
    }
    std::printf(
        "LoadPlaylist, 30 modules, %.0f KB each: median %.2f ms of 20 (first in process "
        "%.2f ms, after a first BASS_Init of %.2f ms)\n",
        bytes / 30.0 / 1024, Median(runs), first, firstInit);
}

// Renders the same module to its end both ways within each run, so a change in the machine's speed
// during the benchmark touches both sides of the ratio.
void BenchMixCost() {
    const char *path = TrackTable[0].modulePath;
    std::vector<uint8_t> bytes;
    if (!ReadBytes(path, bytes)) {
        std::fprintf(stderr, "engine_bench: cannot read %s\n", path);
        return;
    }
    // Stereo, so two samples for each frame of a block.
    std::vector<int16_t> out(2 * BLOCK);
    std::vector<double> direct, engine;
    double seconds = 0;
    for (int run = 0; run < 7; ++run) {
        // Stopping at the end makes the read return 0, which is what ends the loop below. The null
        // pair closes the list.
        static const openmpt_module_initial_ctl ctls[] = {
            {"play.at_end", "stop"}, {"dither", "0"}, {nullptr, nullptr}};
        openmpt_module *mod = openmpt_module_create_from_memory2(
            bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
            nullptr, nullptr, nullptr, ctls);
        // Started after the module is created, so parsing is not counted as mixing.
        auto t0 = Clock::now();
        uint64_t frames = 0;
        while (size_t got = openmpt_module_read_interleaved_stereo(mod, RATE, BLOCK, out.data()))
            frames += got;
        direct.push_back(Ms(Clock::now() - t0));
        openmpt_module_destroy(mod);
        seconds = double(frames) / RATE;

        BASS_Init(ENGINE_NO_OUTPUT, RATE, 0, nullptr, nullptr);
        HMUSIC h = BASS_MusicLoad(FALSE, path, 0, 0, 0, 0);
        BASS_ChannelPlay(h, TRUE);
        // Loading and starting stay outside the timing. The loop pulls blocks itself and ends once
        // the channel no longer reports that it is playing.
        t0 = Clock::now();
        while (BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING) EngineRender(out.data(), BLOCK);
        engine.push_back(Ms(Clock::now() - t0));
        BASS_Free();
    }
    std::printf(
        "Mixing %.1f s of an 8-channel module at 44100 Hz in %u-frame blocks: engine %.1f ms, "
        "libopenmpt alone %.1f ms, ratio %.3f (medians of 7)\n",
        seconds, BLOCK, Median(engine), Median(direct), Median(engine) / Median(direct));
}

// Times only the restart call, going round the playlist's slots by remainder; the stop that
// follows each one is not counted.
void BenchRestart() {
    BASS_Init(ENGINE_NO_OUTPUT, RATE, 0, nullptr, nullptr);
    LoadPlaylist();
    std::vector<double> runs;
    for (int run = 0; run < 60; ++run) {
        HMUSIC h = TrackHandles[run % TRACK_COUNT];
        auto t0 = Clock::now();
        BASS_ChannelPlay(h, TRUE);
        runs.push_back(Ms(Clock::now() - t0));
        BASS_ChannelStop(h);
    }
    BASS_Free();
    std::printf(
        "BASS_ChannelPlay(restart TRUE) on the application thread: median %.2f ms, max %.2f ms\n",
        Median(runs), *std::max_element(runs.begin(), runs.end()));
}

}  // namespace

// Writes the modules into a fresh temporary folder and makes it the working directory before any
// benchmark runs, because the track table's paths are resolved from there.
int main() {
    std::string pattern = (fs::temp_directory_path() / "lunvark-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so root must be taken from pattern after this call.
    if (!mkdtemp(pattern.data())) return 1;
    fs::path root = pattern;
    fs::create_directories(root / "music");
    for (int32_t slot = 0; slot < TRACK_COUNT; ++slot)
        if (!modgen::WriteBenchModule((root / TrackTable[slot].modulePath).string(), 30, 200, slot))
            return 1;
    fs::current_path(root);
    BenchLoadPlaylist();
    BenchMixCost();
    BenchRestart();
    // Leaves the folder before deleting it, so the process does not remove its own working
    // directory.
    fs::current_path("/");
    fs::remove_all(root);
    return 0;
}
