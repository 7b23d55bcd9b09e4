// Presses the Play/Pause spot (the nose) of the running program's window once, through
// XTest, at the window's scale: native-bench pauses the program with it.
#include <X11/Xlib.h>

#include "x11_test_support.h"

int main() {
    constexpr int NOSE_X = 207, NOSE_Y = 159, WINDOW_SIZE = 400;
    x11test::Display *d = XOpenDisplay(nullptr);
    if (!d) return 1;
    x11test::Window w = x11test::WaitForWindow(d, "lunvark");
    auto g = w ? x11test::GetGeometry(d, w) : std::nullopt;
    if (!g) return 1;
    const int scale = g->width >= WINDOW_SIZE ? g->width / WINDOW_SIZE : 1;
    x11test::Click(d, g->x + NOSE_X * scale, g->y + NOSE_Y * scale);
    XCloseDisplay(d);
    return 0;
}
