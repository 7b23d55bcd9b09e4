// Presses the Play/Pause control of the jukebox on $DISPLAY, with the server held so the
// wandering window stays where it was read. For benchmarks that pause a program that has
// no other door to its transport.
#include "hot_spots.h"
#include "x11_test_support.h"

#include <X11/Xlib.h>

int main() {
    x11test::Display *d = XOpenDisplay(nullptr);
    if (!d) return 1;
    x11test::Window w = x11test::WaitForWindow(d, "Lunvark");
    if (!w) return 1;
    {
        x11test::ServerHold hold(d);
        auto geometry = x11test::GetGeometry(d, w);
        if (!geometry) return 1;
        x11test::Click(d, geometry->x + PLAY_PAUSE_SPOT.left + PLAY_PAUSE_SPOT.width / 2,
                       geometry->y + PLAY_PAUSE_SPOT.top + PLAY_PAUSE_SPOT.height / 2);
    }
    return 0;
}
