// One main-loop frame of the native program in a private Xvfb: RunFrame (the advance
// check, leave tracking, hover, composition and present, wander step) with the real
// engine and the real artwork, timed frame by frame; ComposeFrame alone beside it; and the
// pixels the frames change and send. GDK_SCALE=2 in the environment shows it at twice the size.
//   frame_bench [FRAMES]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "compose.h"
#include "host.h"
#include "main_loop.h"
#include "window.h"
#include "x11_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Frames come 20 ms apart, as in the program (90 ms there): each is timed from a settled
// server, so the figure is the frame's own cost and not the server's backlog.
template <typename F>
std::vector<double> TimeEach(int count, F step) {
    std::vector<double> us;
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Pump();
        auto t0 = Clock::now();
        step();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    return us;
}

// The pixels the frames change in the window and those they send the server, both in the
// server's pixels, and the rectangles those go in, while the pointer rests outside the window and
// then over the Next spot.
void CountPixels(int count, int hoverX, int hoverY, Display *harness) {
    const win32::Bitmap &back = *reinterpret_cast<win32::Dc *>(artSurfaces.backSurface->dc)->bitmap;
    const int scale = win32::FindWindow(mainWindow)->scale;
    auto picture = [&] {
        std::vector<uint32_t> p;
        for (int y = 0; y < back.height; ++y)
            p.insert(p.end(), back.pixels + y * back.stride,
                     back.pixels + y * back.stride + back.width);
        return p;
    };
    uint64_t changed = 0, sent = 0, rectangles = 0;
    for (int half = 0; half < 2; ++half) {
        if (half == 1) {
            RECT r{};
            GetWindowRect(mainWindow, &r);
            x11test::MovePointer(harness, (r.left + hoverX) * scale, (r.top + hoverY) * scale);
        }
        std::vector<uint32_t> before = picture();
        for (int i = 0; i < count / 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Pump();
            const uint64_t sentBefore = win32::host().pixelsSent;
            const uint64_t rectanglesBefore = win32::host().rectanglesSent;
            RunFrame();
            sent += win32::host().pixelsSent - sentBefore;
            rectangles += win32::host().rectanglesSent - rectanglesBefore;
            std::vector<uint32_t> now = picture();
            for (size_t k = 0; k < now.size(); ++k) changed += now[k] != before[k];
            before = std::move(now);
        }
    }
    changed *= static_cast<uint64_t>(scale * scale);
    // The program's frames come every 93.75 ms: six ticks of 15.625 ms.
    const double perSecond = 1000.0 / 93.75 / count;
    std::printf(
        "pixels a second (at %.2f frames a second): sent %.0f, changed %.0f, sent / changed %.2f;"
        " rectangles a frame %.1f\n",
        1000.0 / 93.75, static_cast<double>(sent) * perSecond,
        static_cast<double>(changed) * perSecond,
        changed ? static_cast<double>(sent) / static_cast<double>(changed) : 0.0,
        static_cast<double>(rectangles) / count);
}

void Print(const char *what, const std::vector<double> &us) {
    double sum = 0;
    for (double v : us) sum += v;
    std::printf(
        "%-12s median %7.1f us   p90 %7.1f us   p99 %7.1f us   mean %7.1f us   (%zu frames)\n",
        what, us[us.size() / 2], us[us.size() * 9 / 10], us[us.size() * 99 / 100],
        sum / static_cast<double>(us.size()), us.size());
}

}  // namespace

int main(int argc, char **argv) {
    int frames = argc > 1 ? std::max(100, std::atoi(argv[1])) : 500;
    const char *scaleWord = std::getenv("GDK_SCALE");
    const int scale = scaleWord ? std::max(1, std::atoi(scaleWord)) : 1;
    x11test::XvfbServer server(1920 * scale, 1080 * scale, 0x202020);
    if (!server.ok()) return 1;
    setenv("DISPLAY", server.name().c_str(), 1);
    if (chdir(LUNVARK_SOURCE_DIR) != 0) return 1;  // music/ is found from here

    if (!StartUp(win32::ModuleInstance(), SW_SHOWDEFAULT)) return 1;  // all but the loop

    TimeEach(50, RunFrame);  // warm caches and the server
    std::printf("presenting through %s, window 400 x 400, back buffer %d x %d\n",
                win32::host().shm ? "MIT-SHM" : "XPutImage", artSurfaces.backWidth,
                artSurfaces.backHeight);
    // Each with the write of its requests, which the program makes when it next looks for input.
    Display *display = win32::host().display;
    Print("RunFrame", TimeEach(frames, [&] {
              RunFrame();
              XFlush(display);
          }));

    Print("ComposeFrame", TimeEach(frames, [&] {
              ComposeFrame();
              XFlush(display);
          }));
    CountPixels(frames, 201, 126, server.display());
    DestroyWindow(mainWindow);
    return 0;
}
