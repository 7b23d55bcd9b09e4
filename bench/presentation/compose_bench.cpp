// One frame's composition at the artwork's real sizes, present included; the present is a
// copy into memory here, so the figure is the compositor's own cost without a display.
#include <benchmark/benchmark.h>

#include "compose.h"
#include "hot_spots.h"
#include "memory_surface.h"

namespace {

// Light strokes on black, roughly as the real sheets are, so OR does real work.
Surface Sheet(int32_t width, int32_t height) {
    Surface s = MakeSurface(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if ((x + 2 * y) % 5 == 0) SetPixel(s, x, y, {0xE0, 0xD0, 0xC0});
    return s;
}

void ComposeOneFrame(benchmark::State &state) {
    Surface face = MakeSurface(349, 367, Rgb{0x60, 0x40, 0x30});
    Surface controls = Sheet(177, 57);
    Surface titles = Sheet(580, 602);
    Surface back = MakeSurface(365, 365);
    artSurfaces = {&face, &controls, &titles, &back, 365, 365};
    pointerState = {};
    pointerState.hoverNext = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) {
        ComposeFrame();
        benchmark::DoNotOptimize(presentedFrames.lastFrame.pixels.data());
    }
    artSurfaces = {};
}

BENCHMARK(ComposeOneFrame)
    ->ArgName("hoverNext")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
