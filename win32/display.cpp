// The X connection, opened on first use, and what is known of the display once: its pixel
// layout, MIT-SHM, the atoms. Also the lookups from handles and X windows to our records.
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <errno.h>
#include <poll.h>

#include <cstdio>
#include <new>

#include "host.h"

namespace win32 {
namespace {

const char *const ATOM_NAMES[ATOM_COUNT] = {
    "WM_PROTOCOLS",       "WM_DELETE_WINDOW", "_MOTIF_WM_HINTS",
    "_NET_WM_NAME",       "UTF8_STRING",      "_NET_WM_ICON",
    "_NET_WM_MOVERESIZE", "_NET_SUPPORTED",   "_NET_SUPPORTING_WM_CHECK",
    "_NET_WM_PID",        "_COMPTON_SHADOW",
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

}  // namespace

Host &host() {
    static Host h;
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
    int firstEvent = 0, firstError = 0;
    if (h.shm && XQueryExtension(d, SHMNAME, &h.shmOpcode, &firstEvent, &firstError))
        h.shmCompletion = firstEvent + ShmCompletion;
    else
        h.shm = false;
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
    XFlush(d);
    if (XEventsQueued(d, QueuedAlready) || !host().deferred.empty()) return;
    timespec now;
    clock_gettime(CLOCK_BOOTTIME, &now);
    long long ns = (deadline.tv_sec - now.tv_sec) * 1000000000LL + (deadline.tv_nsec - now.tv_nsec);
    if (ns <= 0) return;
    timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    ppoll(&p, 1, &timeout, nullptr);
}

void WaitReadable(int timeoutMs) {
    pollfd p{ConnectionNumber(host().display), POLLIN, 0};
    poll(&p, 1, timeoutMs);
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
