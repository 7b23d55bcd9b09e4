// A desktop background for a compositor that paints none of its own (kwin without a
// desktop shell shows black, where a shadow cannot be seen): one colour over the whole X
// screen, typed as the desktop so that the manager keeps it below every other window and
// leaves it undecorated. Runs until it is killed.
//   backdrop RRGGBB
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fputs("usage: backdrop RRGGBB\n", stderr);
        return 2;
    }
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        std::fputs("backdrop: no display\n", stderr);
        return 1;
    }
    const int screen = DefaultScreen(d);
    // The default visual of these servers is 24-bit TrueColor: the pixel is the colour.
    const unsigned long colour = std::strtoul(argv[1], nullptr, 16);
    Window w = XCreateSimpleWindow(
        d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(DisplayWidth(d, screen)),
        static_cast<unsigned>(DisplayHeight(d, screen)), 0, colour, colour);
    Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    Atom desktop = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    XChangeProperty(d, w, type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&desktop), 1);
    XMapWindow(d, w);
    XFlush(d);
    for (XEvent e;;) XNextEvent(d, &e);
}
