// The X connection, opened on first use, and what is known of the display once: its pixel
// layout, MIT-SHM, the atoms. Also the lookups from handles and X windows to our records.
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <errno.h>
#include <poll.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "host.h"
#include "session_bus.h"

namespace win32 {
namespace {

const char *const ATOM_NAMES[ATOM_COUNT] = {
    "WM_PROTOCOLS",        "WM_DELETE_WINDOW", "_MOTIF_WM_HINTS",
    "_NET_WM_NAME",        "UTF8_STRING",      "_NET_WM_ICON",
    "_NET_WM_MOVERESIZE",  "_NET_SUPPORTED",   "_NET_SUPPORTING_WM_CHECK",
    "_NET_WM_PID",         "_COMPTON_SHADOW",  "_NET_ACTIVE_WINDOW",
    "_XSETTINGS_SETTINGS",
};

void MaskLayout(unsigned long mask, int &shift, int &bits) {
    shift = 0;
    bits = 0;
    if (!mask) return;
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++bits;
    }
}

// The connection is gone (the server ended or was killed, the session closed): the program
// ends as it does when no display opens, with one line on stderr and exit status 0, through
// exit() so that the process's own clean-up runs. Nothing here touches the connection or
// the records again.
int DisplayLost(Display *d) {
    std::fprintf(stderr, "%s: lost display \"%s\"\n", program_invocation_short_name,
                 DisplayString(d));
    std::fflush(stderr);
    std::exit(0);
}

// Claims the errors of the trapped requests only; any other goes on to the handler that
// was in place.
int TrapError(Display *d, XErrorEvent *e) {
    ErrorTrap &t = host().trap;
    if (e->serial < t.from || e->serial >= t.to) return t.outer ? t.outer(d, e) : 0;
    t.refused = true;
    return 0;
}

}  // namespace

// Never destroyed: exit() may come from inside an Xlib call (a lost display) with our calls
// on the stack, and nothing at exit needs the records gone. What they hold (the display,
// the process's windows, contexts, bitmaps, regions) stays reachable until the end.
Host &host() {
    static Host &h = *new Host;
    return h;
}

Display *Connect() {
    Host &h = host();
    if (h.display || h.displayTried) return h.display;
    h.displayTried = true;
    h.display = XOpenDisplay(nullptr);
    if (!h.display) {
        std::fprintf(stderr, "%s: cannot open display \"%s\"\n", program_invocation_short_name,
                     XDisplayName(nullptr));
        return nullptr;
    }
    Display *d = h.display;
    XSetIOErrorHandler(DisplayLost);
    // A write to a connection the server has closed must reach DisplayLost as EPIPE rather
    // than end the process by SIGPIPE before the line is printed.
    std::signal(SIGPIPE, SIG_IGN);
    h.screen = DefaultScreen(d);
    h.root = RootWindow(d, h.screen);
    // Compositors (and XWayland) show a window's pixels whole, shape or not: with an alpha
    // channel the pixels outside the shape can be transparent, so that is the choice.
    XVisualInfo argb{};
    if (XMatchVisualInfo(d, h.screen, 32, TrueColor, &argb) &&
        ~(argb.red_mask | argb.green_mask | argb.blue_mask) & 0xFFFFFFFFu) {
        h.visual = argb.visual;
        h.depth = 32;
        h.alphaMask = static_cast<uint32_t>(~(argb.red_mask | argb.green_mask | argb.blue_mask));
        h.colormap = XCreateColormap(d, h.root, h.visual, AllocNone);
    } else {
        h.visual = DefaultVisual(d, h.screen);
        h.depth = DefaultDepth(d, h.screen);
        h.colormap = DefaultColormap(d, h.screen);
    }
    MaskLayout(h.visual->red_mask, h.redShift, h.redBits);
    MaskLayout(h.visual->green_mask, h.greenShift, h.greenBits);
    MaskLayout(h.visual->blue_mask, h.blueShift, h.blueBits);
    int count = 0;
    XPixmapFormatValues *formats = XListPixmapFormats(d, &count);
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == h.depth) h.pixels32 = formats[i].bits_per_pixel == 32;
    XFree(formats);
    h.shm = h.pixels32 && XShmQueryExtension(d);
    XInternAtoms(d, const_cast<char **>(ATOM_NAMES), ATOM_COUNT, False, h.atoms);
    return d;
}

uint32_t PixelOf(uint8_t r, uint8_t g, uint8_t b) {
    const Host &h = host();
    auto channel = [](uint8_t v, int shift, int bits) {
        return static_cast<uint32_t>(bits >= 8 ? v << (bits - 8) : v >> (8 - bits)) << shift;
    };
    return channel(r, h.redShift, h.redBits) | channel(g, h.greenShift, h.greenBits) |
           channel(b, h.blueShift, h.blueBits) | h.alphaMask;
}

void WaitForInput(const timespec &deadline) {
    Display *d = host().display;
    if (!d) {
        while (clock_nanosleep(CLOCK_BOOTTIME, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
        return;
    }
    if (busWait.serve) busWait.serve(false);
    XFlush(d);
    if (XEventsQueued(d, QueuedAlready) || !host().deferred.empty()) return;
    timespec now;
    clock_gettime(CLOCK_BOOTTIME, &now);
    long long ns = (deadline.tv_sec - now.tv_sec) * 1000000000LL + (deadline.tv_nsec - now.tv_nsec);
    if (ns <= 0) return;
    timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {-1, 0, 0}};
    if (busWait.prepare) p[1].fd = busWait.prepare(p[1].events);
    ppoll(p, 2, &timeout, nullptr);
    if (p[1].revents && busWait.serve) {
        busWait.serve(true);
        XFlush(d);
    }
}

void WaitReadable(int timeoutMs) {
    XFlush(host().display);  // what we wait on may answer requests still in the buffer
    pollfd p{ConnectionNumber(host().display), POLLIN, 0};
    poll(&p, 1, timeoutMs);
}

bool ServerAccepts(const std::function<void()> &requests) {
    Host &h = host();
    Display *d = h.display;
    XSync(d, False);  // earlier requests' errors reach the handler in place
    h.trap = {NextRequest(d), ~0UL, false, XSetErrorHandler(TrapError)};
    requests();
    h.trap.to = NextRequest(d);
    XSync(d, False);
    XSetErrorHandler(h.trap.outer);
    return !h.trap.refused;
}

RECT ChoosePrimary(const std::vector<Monitor> &monitors, const RECT &screen) {
    for (const Monitor &m : monitors)
        if (m.primary) return m.rect;
    return monitors.empty() ? screen : monitors.front().rect;
}

// Asked each time: monitors come and go while the program runs.
RECT PrimaryMonitor() {
    Host &h = host();
    const RECT screen = {0, 0, DisplayWidth(h.display, h.screen),
                         DisplayHeight(h.display, h.screen)};
    int event, error, major = 0, minor = 0;
    if (!XRRQueryExtension(h.display, &event, &error) ||
        !XRRQueryVersion(h.display, &major, &minor) || major * 100 + minor < 105)
        return screen;
    int count = 0;
    XRRMonitorInfo *listed = XRRGetMonitors(h.display, h.root, True, &count);
    RECT chosen = screen;
    try {
        std::vector<Monitor> monitors;
        for (int i = 0; i < count; ++i)
            monitors.push_back({{listed[i].x, listed[i].y, listed[i].x + listed[i].width,
                                 listed[i].y + listed[i].height},
                                listed[i].primary != 0});
        chosen = ChoosePrimary(monitors, screen);
    } catch (const std::bad_alloc &) {
    }
    if (listed) XRRFreeMonitors(listed);
    return chosen;
}

Win *FindWindow(HWND hwnd) { return host().windows.Find(hwnd); }

Win *WindowOf(::Window xid) {
    auto it = host().byXid.find(xid);
    return it == host().byXid.end() ? nullptr : it->second;
}

}  // namespace win32
