// Presses the Play/Pause control of the jukebox on $DISPLAY once, through XTest, at the
// window's scale, with the server held so the wandering window stays where it was read.
// For benchmarks that pause a program that has no other door to its transport.
#include <X11/Xlib.h>

#include "hot_spots.h"
#include "x11_test_support.h"

int main() {
    constexpr int WINDOW_SIZE = 365;  // at 96 dpi, before the artwork is shown
    x11test::Display *d = XOpenDisplay(nullptr);
    if (!d) return 1;
    x11test::Window w = x11test::WaitForWindow(d, "Lunvark");
    if (!w) return 1;
    {
        x11test::ServerHold hold(d);
        auto g = x11test::GetGeometry(d, w);
        if (!g) return 1;
        const int scale = g->width >= 2 * WINDOW_SIZE ? g->width / WINDOW_SIZE : 1;
        x11test::Click(d, g->x + scale * (PLAY_PAUSE_SPOT.left + PLAY_PAUSE_SPOT.width / 2),
                       g->y + scale * (PLAY_PAUSE_SPOT.top + PLAY_PAUSE_SPOT.height / 2));
    }
    XCloseDisplay(d);
    return 0;
}
