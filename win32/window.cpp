// Windows and the message queue on X11. Start reading at PeekMessageW: it takes posted
// messages first, then one X event at a time translated by HandleEvent, then the quit
// request, then paint for an invalid window, as a Windows thread queue does.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <errno.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host.h"

namespace win32 {
namespace {

constexpr WPARAM MK_LBUTTON = 0x0001, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008;
constexpr long NET_WM_MOVERESIZE_MOVE = 8, NET_WM_MOVERESIZE_CANCEL = 11;
constexpr int SHOW_TIMEOUT_MS = 2000;  // how long ShowWindow waits for the map to show

enum AtomIndex {
    WM_PROTOCOLS_ATOM,
    WM_DELETE_WINDOW_ATOM,
    MOTIF_WM_HINTS,
    NET_WM_NAME,
    UTF8_STRING,
    NET_WM_ICON,
    NET_WM_MOVERESIZE,
    NET_SUPPORTED,
    NET_SUPPORTING_WM_CHECK,
    ATOM_COUNT
};
const char *const ATOM_NAMES[ATOM_COUNT] = {
    "WM_PROTOCOLS",       "WM_DELETE_WINDOW", "_MOTIF_WM_HINTS",
    "_NET_WM_NAME",       "UTF8_STRING",      "_NET_WM_ICON",
    "_NET_WM_MOVERESIZE", "_NET_SUPPORTED",   "_NET_SUPPORTING_WM_CHECK",
};
Atom atoms[ATOM_COUNT];

struct KeyMapping {
    KeySym keysym;
    BYTE vk;
};
// Keys that have a virtual-key code of their own; letters and digits are mapped by range.
const KeyMapping KEY_TABLE[] = {
    {XK_BackSpace, 0x08},  {XK_Tab, 0x09},         {XK_Return, 0x0D},     {XK_KP_Enter, 0x0D},
    {XK_Shift_L, 0x10},    {XK_Shift_R, 0x10},     {XK_Control_L, 0x11},  {XK_Control_R, 0x11},
    {XK_Alt_L, 0x12},      {XK_Alt_R, 0x12},       {XK_Pause, 0x13},      {XK_Caps_Lock, 0x14},
    {XK_Escape, 0x1B},     {XK_space, 0x20},       {XK_Prior, 0x21},      {XK_Next, 0x22},
    {XK_End, 0x23},        {XK_Home, 0x24},        {XK_Left, 0x25},       {XK_Up, 0x26},
    {XK_Right, 0x27},      {XK_Down, 0x28},        {XK_Insert, 0x2D},     {XK_Delete, 0x2E},
    {XK_Super_L, 0x5B},    {XK_Super_R, 0x5C},     {XK_Menu, 0x5D},       {XK_KP_Multiply, 0x6A},
    {XK_KP_Add, 0x6B},     {XK_KP_Subtract, 0x6D}, {XK_KP_Decimal, 0x6E}, {XK_KP_Divide, 0x6F},
    {XK_Num_Lock, 0x90},   {XK_Scroll_Lock, 0x91}, {XK_semicolon, 0xBA},  {XK_equal, 0xBB},
    {XK_comma, 0xBC},      {XK_minus, 0xBD},       {XK_period, 0xBE},     {XK_slash, 0xBF},
    {XK_grave, 0xC0},      {XK_bracketleft, 0xDB}, {XK_backslash, 0xDC},  {XK_bracketright, 0xDD},
    {XK_apostrophe, 0xDE},
};

BYTE VirtualKey(KeySym sym) {
    if (sym >= XK_a && sym <= XK_z) return static_cast<BYTE>('A' + (sym - XK_a));
    if (sym >= XK_A && sym <= XK_Z) return static_cast<BYTE>(sym);
    if (sym >= XK_0 && sym <= XK_9) return static_cast<BYTE>(sym);
    if (sym >= XK_KP_0 && sym <= XK_KP_9) return static_cast<BYTE>(0x60 + (sym - XK_KP_0));
    if (sym >= XK_F1 && sym <= XK_F24) return static_cast<BYTE>(0x70 + (sym - XK_F1));
    for (const KeyMapping &k : KEY_TABLE)
        if (k.keysym == sym) return k.vk;
    return 0;
}

// Low word x, high word y, 16 bits each, as Windows packs a client point.
LPARAM PackPoint(int x, int y) {
    return static_cast<LPARAM>(static_cast<DWORD>((static_cast<DWORD>(y) & 0xFFFF) << 16 |
                                                  (static_cast<DWORD>(x) & 0xFFFF)));
}

std::string Utf8(const std::wstring &text) {
    std::string out;
    for (wchar_t wc : text) {
        auto c = static_cast<uint32_t>(wc);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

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

Win *WindowOf(::Window xid) {
    auto it = host().byXid.find(xid);
    return it == host().byXid.end() ? nullptr : it->second;
}

HWND Handle(Win *w) { return reinterpret_cast<HWND>(w); }

bool InRange(UINT message, UINT min, UINT max) {
    return (min == 0 && max == 0) || (message >= min && message <= max);
}

// Windows sends pointer messages to the window under the pointer; X keeps sending them to
// the pressed window until release, so points outside the shape are dropped here.
bool PointInWindow(const Win &w, int x, int y) {
    if (x < 0 || y < 0 || x >= w.rect.right - w.rect.left || y >= w.rect.bottom - w.rect.top)
        return false;
    return !w.hasShape || w.shape.Contains(x, y);
}

void PushInput(Win *w, UINT message, WPARAM wParam, LPARAM lParam, Time time) {
    MSG m{};
    m.hwnd = Handle(w);
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = static_cast<DWORD>(time);
    host().input.push_back(m);
}

WPARAM ButtonState(unsigned state) {
    return (state & Button1Mask ? MK_LBUTTON : 0) | (state & ShiftMask ? MK_SHIFT : 0) |
           (state & ControlMask ? MK_CONTROL : 0);
}

// Positions from the server: synthetic notices from a manager are in root coordinates,
// real ones relative to the parent, which is the root unless a manager reparented us.
void NoteGeometry(Win &w, const XConfigureEvent &e) {
    // A notice the server sent before it saw our latest move describes an older place.
    if (e.serial < w.configureSerial) return;
    int x = e.x, y = e.y;
    if (!e.send_event && w.parent != host().root) {
        ::Window child;
        XTranslateCoordinates(host().display, w.xid, host().root, 0, 0, &x, &y, &child);
    }
    RECT r = {x, y, x + e.width, y + e.height};
    if (r.left == w.rect.left && r.top == w.rect.top && r.right == w.rect.right &&
        r.bottom == w.rect.bottom)
        return;
    w.rect = r;
    SendMessageW(Handle(&w), WM_WINDOWPOSCHANGED, 0, 0);
}

void HandleEvent(XEvent &e) {
    if (e.type == host().shmCompletion) return NoteShmCompletion(e);
    Win *w = WindowOf(e.xany.window);
    if (!w || w->destroyed) return;
    switch (e.type) {
        case Expose:
            if (w->visible) w->invalid = true;
            break;
        case ConfigureNotify:
            NoteGeometry(*w, e.xconfigure);
            break;
        case ReparentNotify:
            w->parent = e.xreparent.parent;
            break;
        case KeyPress: {
            BYTE vk = VirtualKey(XLookupKeysym(&e.xkey, 0));
            if (!vk) break;
            // One repeat, the scan code, and with Alt held the context bit of a system key.
            bool alt = e.xkey.state & Mod1Mask;
            LPARAM data = 1 | static_cast<LPARAM>((e.xkey.keycode - 8) & 0xFF) << 16 |
                          (alt ? LPARAM{1} << 29 : 0);
            PushInput(w, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, data, e.xkey.time);
            break;
        }
        case ButtonPress:
        case ButtonRelease:
            if (e.xbutton.button != Button1 || !PointInWindow(*w, e.xbutton.x, e.xbutton.y)) break;
            if (e.type == ButtonPress) host().pressRoot = {e.xbutton.x_root, e.xbutton.y_root};
            PushInput(w, e.type == ButtonPress ? WM_LBUTTONDOWN : WM_LBUTTONUP,
                      ButtonState(e.xbutton.state) ^ MK_LBUTTON,
                      PackPoint(e.xbutton.x, e.xbutton.y), e.xbutton.time);
            break;
        case MotionNotify: {
            // Windows keeps only the latest move in the queue.
            XEvent next;
            if (XEventsQueued(host().display, QueuedAlready) &&
                (XPeekEvent(host().display, &next),
                 next.type == MotionNotify && next.xmotion.window == e.xmotion.window))
                break;
            if (!PointInWindow(*w, e.xmotion.x, e.xmotion.y)) break;
            PushInput(w, WM_MOUSEMOVE, ButtonState(e.xmotion.state),
                      PackPoint(e.xmotion.x, e.xmotion.y), e.xmotion.time);
            break;
        }
        case EnterNotify:
            if (e.xcrossing.detail != NotifyInferior) w->pointerInside = true;
            break;
        case LeaveNotify:
            if (e.xcrossing.detail == NotifyInferior) break;
            w->pointerInside = false;
            if (w->trackLeave) {
                w->trackLeave = false;
                host().posted.push_back(MSG{Handle(w), WM_MOUSELEAVE, 0, 0, 0, {}});
            }
            break;
        case ClientMessage:
            if (e.xclient.message_type == atoms[WM_PROTOCOLS_ATOM] &&
                static_cast<Atom>(e.xclient.data.l[0]) == atoms[WM_DELETE_WINDOW_ATOM])
                SendMessageW(Handle(w), WM_CLOSE, 0, 0);
            break;
        default:
            break;
    }
}

bool NextEvent(XEvent &e) {
    Host &h = host();
    if (!h.deferred.empty()) {
        e = h.deferred.front();
        h.deferred.pop_front();
        return true;
    }
    if (!h.display || !XPending(h.display)) return false;
    XNextEvent(h.display, &e);
    return true;
}

bool TakeMatching(std::deque<MSG> &queue, MSG *msg, HWND hwnd, UINT min, UINT max, bool remove) {
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if ((hwnd && it->hwnd != hwnd) || !InRange(it->message, min, max)) continue;
        *msg = *it;
        if (remove) queue.erase(it);
        return true;
    }
    return false;
}

void WaitReadable(int timeoutMs) {
    pollfd p{ConnectionNumber(host().display), POLLIN, 0};
    poll(&p, 1, timeoutMs);
}

bool ButtonHeld() {
    ::Window rootReturn, child;
    int rx, ry, wx, wy;
    unsigned mask = 0;
    XQueryPointer(host().display, host().root, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask);
    return mask & Button1Mask;
}

bool ManagerMoves() {
    Display *d = host().display;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(d, host().root, atoms[NET_SUPPORTING_WM_CHECK], 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) != Success ||
        count != 1) {
        if (data) XFree(data);
        return false;
    }
    XFree(data);
    data = nullptr;
    bool supported = false;
    if (XGetWindowProperty(d, host().root, atoms[NET_SUPPORTED], 0, 4096, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        auto *list = reinterpret_cast<Atom *>(data);
        supported = std::find(list, list + count, atoms[NET_WM_MOVERESIZE]) != list + count;
        XFree(data);
    }
    return supported;
}

void SendMoveResize(Win &w, int x, int y, long direction) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w.xid;
    e.xclient.message_type = atoms[NET_WM_MOVERESIZE];
    e.xclient.format = 32;
    e.xclient.data.l[0] = x;
    e.xclient.data.l[1] = y;
    e.xclient.data.l[2] = direction;
    e.xclient.data.l[3] = Button1;
    e.xclient.data.l[4] = 1;  // a normal application
    XSendEvent(host().display, host().root, False,
               SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(host().display);
}

// One event seen inside the move loop: geometry, exposure and the server's read notices
// are handled at once, the release ends the loop, everything else waits for the queue.
// A read notice set aside would leave a paint in the loop waiting for it for ever.
bool MoveLoopEvent(XEvent &e) {
    if (e.type == ButtonRelease && e.xbutton.button == Button1) return false;
    if (e.type == Expose || e.type == ConfigureNotify || e.type == ReparentNotify ||
        e.type == host().shmCompletion)
        HandleEvent(e);
    else if (e.type != MotionNotify)
        host().deferred.push_back(e);
    return true;
}

void PaintIfInvalid(Win &w) {
    if (!w.destroyed && w.visible && w.invalid) SendMessageW(Handle(&w), WM_PAINT, 0, 0);
}

// The window manager moves the window (XWayland compositors only allow that); we follow
// its notices until the button is up.
void ManagerMoveLoop(Win &w, int rootX, int rootY) {
    Display *d = host().display;
    XUngrabPointer(d, CurrentTime);
    SendMoveResize(w, rootX, rootY, NET_WM_MOVERESIZE_MOVE);
    bool held = true;
    while (held && !w.destroyed) {
        if (!XPending(d)) WaitReadable(20);
        while (held && !w.destroyed && XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (WindowOf(e.xany.window) == &w)
                held = MoveLoopEvent(e);
            else
                host().deferred.push_back(e);
        }
        PaintIfInvalid(w);
        held = held && ButtonHeld();
    }
    // Ends a move the manager may have begun after the button was already up.
    SendMoveResize(w, rootX, rootY, NET_WM_MOVERESIZE_CANCEL);
    XSync(d, False);
    XEvent e;
    while (!w.destroyed && XPending(d)) {
        XNextEvent(d, &e);
        if (WindowOf(e.xany.window) == &w)
            MoveLoopEvent(e);
        else
            host().deferred.push_back(e);
    }
    PaintIfInvalid(w);
}

void MoveTo(Win &w, int x, int y) {
    if (x == w.rect.left && y == w.rect.top) return;
    int width = w.rect.right - w.rect.left, height = w.rect.bottom - w.rect.top;
    w.rect = {x, y, x + width, y + height};
    w.configureSerial = NextRequest(host().display);
    XMoveWindow(host().display, w.xid, x, y);
    SendMessageW(Handle(&w), WM_WINDOWPOSCHANGED, 0, 0);
}

// Without a manager the window follows the pointer under our own grab.
void GrabMoveLoop(Win &w, int rootX, int rootY) {
    Display *d = host().display;
    if (XGrabPointer(d, w.xid, False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                     GrabModeAsync, None, None, CurrentTime) != GrabSuccess)
        return;
    int startLeft = w.rect.left, startTop = w.rect.top;
    bool held = true;
    while (held && !w.destroyed) {
        if (!XPending(d)) {
            WaitReadable(100);
            // A grab the server broke ends the move; a release that came in with the
            // answer is still taken below.
            if (!XPending(d) && !ButtonHeld()) held = XPending(d);
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        if (WindowOf(e.xany.window) != &w) {
            host().deferred.push_back(e);
            continue;
        }
        if (e.type == MotionNotify) {
            XEvent next;
            bool newer = XEventsQueued(d, QueuedAlready) &&
                         (XPeekEvent(d, &next), next.type == MotionNotify);
            if (!newer)
                MoveTo(w, startLeft + e.xmotion.x_root - rootX,
                       startTop + e.xmotion.y_root - rootY);
        } else if (e.type == ButtonRelease && e.xbutton.button == Button1) {
            MoveTo(w, startLeft + e.xbutton.x_root - rootX, startTop + e.xbutton.y_root - rootY);
        }
        held = MoveLoopEvent(e);
        PaintIfInvalid(w);
    }
    XUngrabPointer(d, CurrentTime);
    XFlush(d);
}

struct ReleaseSearch {
    ::Window xid;
    bool found;
};

// Looks through the queue without taking anything from it.
Bool NoteRelease(Display *, XEvent *e, XPointer arg) {
    auto *search = reinterpret_cast<ReleaseSearch *>(arg);
    if (e->type == ButtonRelease && e->xbutton.window == search->xid &&
        e->xbutton.button == Button1)
        search->found = true;
    return False;
}

void MoveLoop(Win &w) {
    Display *d = host().display;
    ::Window rootReturn, child;
    int rootX, rootY, wx, wy;
    unsigned mask = 0;
    XQueryPointer(d, host().root, &rootReturn, &child, &rootX, &rootY, &wx, &wy, &mask);
    if (mask & Button1Mask) {
        // The window keeps its place under the point that was pressed, also when the pointer
        // moved on before the loop began: the manager follows the pointer from that point.
        if (ManagerMoves())
            ManagerMoveLoop(w, host().pressRoot.x, host().pressRoot.y);
        else
            GrabMoveLoop(w, host().pressRoot.x, host().pressRoot.y);
    } else {
        // Released already (the press waited in the queue): the loop still takes the moves
        // and the release queued behind it, as Windows' loop takes them from its queue.
        XSync(d, False);
        XEvent e;
        ReleaseSearch search{w.xid, false};
        XCheckIfEvent(d, &e, NoteRelease, reinterpret_cast<XPointer>(&search));
        if (search.found) GrabMoveLoop(w, host().pressRoot.x, host().pressRoot.y);
    }
    if (!w.destroyed) SendMessageW(Handle(&w), WM_CAPTURECHANGED, 0, 0);
}

void SetProperties(Win &w, const std::wstring &className, const std::wstring &title) {
    Display *d = host().display;
    std::string name = Utf8(title), instance = Utf8(className);
    XStoreName(d, w.xid, name.c_str());
    XChangeProperty(d, w.xid, atoms[NET_WM_NAME], atoms[UTF8_STRING], 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(name.data()),
                    static_cast<int>(name.size()));
    XClassHint hint{instance.data(), name.data()};
    XSetClassHint(d, w.xid, &hint);
    XSetWMProtocols(d, w.xid, &atoms[WM_DELETE_WINDOW_ATOM], 1);

    // Motif hints: decorations flag set, no decorations.
    long motif[5] = {2, 0, 0, 0, 0};
    XChangeProperty(d, w.xid, atoms[MOTIF_WM_HINTS], atoms[MOTIF_WM_HINTS], 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(motif), 5);

    XSizeHints size{};
    size.flags = USPosition | PPosition | PSize;
    size.x = w.rect.left;
    size.y = w.rect.top;
    size.width = w.rect.right - w.rect.left;
    size.height = w.rect.bottom - w.rect.top;
    XSetWMNormalHints(d, w.xid, &size);

    XWMHints wm{};
    wm.flags = InputHint | StateHint;
    wm.input = True;
    wm.initial_state = NormalState;
    XSetWMHints(d, w.xid, &wm);

    const WNDCLASSEXW &info = w.windowClass->info;
    Icon *icon = FindIcon(info.hIcon ? info.hIcon : info.hIconSm);
    if (icon && !icon->netWmIcon.empty())
        XChangeProperty(d, w.xid, atoms[NET_WM_ICON], XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(icon->netWmIcon.data()),
                        static_cast<int>(icon->netWmIcon.size()));
    if (info.hCursor) XDefineCursor(d, w.xid, XCreateFontCursor(d, XC_left_ptr));
}

// Waits for the map to take effect and its exposure, so that the window is shown and
// invalid when ShowWindow returns, as on Windows.
void AwaitMapped(Win &w) {
    Display *d = host().display;
    XEvent e;
    bool mapped = false;
    for (int waited = 0; waited < SHOW_TIMEOUT_MS; waited += 10) {
        if (!mapped && XCheckTypedWindowEvent(d, w.xid, MapNotify, &e)) mapped = true;
        if (mapped && XCheckTypedWindowEvent(d, w.xid, Expose, &e) && e.xexpose.count == 0) return;
        WaitReadable(10);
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
    h.visual = DefaultVisual(d, h.screen);
    h.depth = DefaultDepth(d, h.screen);
    MaskLayout(h.visual->red_mask, h.redShift, h.redBits);
    MaskLayout(h.visual->green_mask, h.greenShift, h.greenBits);
    MaskLayout(h.visual->blue_mask, h.blueShift, h.blueBits);
    int count = 0;
    XPixmapFormatValues *formats = XListPixmapFormats(d, &count);
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == h.depth) h.pixels32 = formats[i].bits_per_pixel == 32;
    XFree(formats);
    h.shm = h.pixels32 && XShmQueryExtension(d);
    if (h.shm) h.shmCompletion = XShmGetEventBase(d) + ShmCompletion;
    XInternAtoms(d, const_cast<char **>(ATOM_NAMES), ATOM_COUNT, False, atoms);
    return d;
}

uint32_t PixelOf(uint8_t r, uint8_t g, uint8_t b) {
    const Host &h = host();
    auto channel = [](uint8_t v, int shift, int bits) {
        return static_cast<uint32_t>(bits >= 8 ? v << (bits - 8) : v >> (8 - bits)) << shift;
    };
    return channel(r, h.redShift, h.redBits) | channel(g, h.greenShift, h.greenBits) |
           channel(b, h.blueShift, h.blueBits);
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

Win *FindWindow(HWND hwnd) { return host().windows.Find(hwnd); }

}  // namespace win32

using namespace win32;

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW *wc) {
    static ATOM nextAtom = 0xC000;
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
    std::wstring name = wc->lpszClassName;
    if (host().classes.count(name)) return 0;
    Class &c = host().classes[name];
    c.info = *wc;
    c.name = name;
    c.info.lpszClassName = c.name.c_str();
    c.info.lpszMenuName = nullptr;
    return nextAtom++;
}

HWND WINAPI CreateWindowExW(DWORD, LPCWSTR className, LPCWSTR windowName, DWORD, int x, int y,
                            int width, int height, HWND parent, HMENU, HINSTANCE, void *) {
    if (!className || parent) return nullptr;
    auto found = host().classes.find(className);
    if (found == host().classes.end()) return nullptr;
    Display *d = Connect();
    if (!d) return nullptr;
    Host &h = host();

    auto *w = new Win;
    w->windowClass = &found->second;
    w->proc = found->second.info.lpfnWndProc;
    width = std::max(width, 0);
    height = std::max(height, 0);
    w->rect = {x, y, x + width, y + height};
    XSetWindowAttributes attrs{};
    attrs.background_pixmap = None;  // nothing is erased: the shell paints every pixel itself
    attrs.bit_gravity = NorthWestGravity;
    attrs.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | ButtonPressMask |
                       ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;
    attrs.colormap = DefaultColormap(d, h.screen);
    w->xid =
        XCreateWindow(d, h.root, x, y, static_cast<unsigned>(std::max(width, 1)),
                      static_cast<unsigned>(std::max(height, 1)), 0, h.depth, InputOutput, h.visual,
                      CWBackPixmap | CWBitGravity | CWEventMask | CWColormap, &attrs);
    w->parent = h.root;
    w->gc = XCreateGC(d, w->xid, 0, nullptr);
    w->dc.window = w;
    SetProperties(*w, found->second.name, windowName ? windowName : L"");
    h.byXid[w->xid] = w;
    HWND hwnd = h.windows.Add<HWND>(w);
    h.dcs.live.insert(&w->dc);

    if (SendMessageW(hwnd, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    SendMessageW(hwnd, WM_SIZE, 0, PackPoint(width, height));
    SendMessageW(hwnd, WM_MOVE, 0, PackPoint(x, y));
    return hwnd;
}

BOOL WINAPI ShowWindow(HWND hwnd, int cmdShow) {
    Win *w = FindWindow(hwnd);
    if (!w) return FALSE;
    BOOL wasVisible = w->visible;
    bool show = cmdShow != SW_HIDE;
    if (show == w->visible) return wasVisible;
    w->visible = show;
    if (show) {
        XMapRaised(host().display, w->xid);
        AwaitMapped(*w);
        w->invalid = true;
    } else {
        XUnmapWindow(host().display, w->xid);
        XFlush(host().display);
        w->invalid = false;
    }
    SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, 0);
    return wasVisible;
}

BOOL WINAPI UpdateWindow(HWND hwnd) {
    Win *w = FindWindow(hwnd);
    if (!w) return FALSE;
    if (w->visible && w->invalid) SendMessageW(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
    Win *w = FindWindow(hwnd);
    if (!w || w->destroyed) return FALSE;
    Host &h = host();
    if (w->visible) XUnmapWindow(h.display, w->xid);
    w->visible = false;
    SendMessageW(hwnd, WM_DESTROY, 0, 0);
    w->destroyed = true;
    ReleaseWindowSurfaces(*w);
    XFreeGC(h.display, w->gc);
    XDestroyWindow(h.display, w->xid);
    XFlush(h.display);
    h.byXid.erase(w->xid);
    h.windows.live.erase(w);
    h.dcs.live.erase(&w->dc);
    auto ofWindow = [hwnd](const MSG &m) { return m.hwnd == hwnd; };
    std::erase_if(h.posted, ofWindow);
    std::erase_if(h.input, ofWindow);
    // The record stays allocated: a nested call still running for it may look at it.
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hwnd, RECT *rect) {
    Win *w = FindWindow(hwnd);
    if (!w || !rect) return FALSE;
    *rect = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hwnd, RECT *rect) {
    Win *w = FindWindow(hwnd);
    if (!w || !rect) return FALSE;
    *rect = w->rect;
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    Win *w = FindWindow(hwnd);
    if (!w) return FALSE;
    width = std::max(width, 0);
    height = std::max(height, 0);
    bool resized = width != w->rect.right - w->rect.left || height != w->rect.bottom - w->rect.top;
    w->rect = {x, y, x + width, y + height};
    w->configureSerial = NextRequest(host().display);
    if (resized)
        XMoveResizeWindow(host().display, w->xid, x, y, static_cast<unsigned>(std::max(width, 1)),
                          static_cast<unsigned>(std::max(height, 1)));
    else
        XMoveWindow(host().display, w->xid, x, y);
    UINT redrawStyle = CS_HREDRAW | CS_VREDRAW;
    if (resized && repaint && w->visible && (w->windowClass->info.style & redrawStyle))
        w->invalid = true;
    SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, 0);
    return TRUE;
}

BOOL WINAPI ValidateRect(HWND hwnd, const RECT *rect) {
    Win *w = FindWindow(hwnd);
    if (!w) return FALSE;
    // Only the whole client area is tracked: a part leaves the window invalid.
    if (!rect ||
        (rect->left <= 0 && rect->top <= 0 && rect->right >= w->rect.right - w->rect.left &&
         rect->bottom >= w->rect.bottom - w->rect.top))
        w->invalid = false;
    return TRUE;
}

LRESULT WINAPI DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Win *w = FindWindow(hwnd);
    if (!w) return 0;
    switch (msg) {
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_NCLBUTTONDOWN:
            if (wParam == HTCAPTION) SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
            return 0;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_MOVE) MoveLoop(*w);
            return 0;
        case WM_PAINT:
            ValidateRect(hwnd, nullptr);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        default:
            return 0;
    }
}

LRESULT WINAPI SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Win *w = FindWindow(hwnd);
    if (!w || !w->proc) return 0;
    return w->proc(hwnd, msg, wParam, lParam);
}

void WINAPI PostQuitMessage(int exitCode) {
    host().quitPosted = true;
    host().quitCode = exitCode;
}

BOOL WINAPI PeekMessageW(MSG *msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
    if (!msg) return FALSE;
    Host &h = host();
    bool remove = removeMsg & PM_REMOVE;
    if (TakeMatching(h.posted, msg, hwnd, filterMin, filterMax, remove)) return TRUE;
    for (;;) {
        if (TakeMatching(h.input, msg, hwnd, filterMin, filterMax, remove)) return TRUE;
        XEvent e;
        if (!NextEvent(e)) break;
        HandleEvent(e);
        // Handling an event may post (a leave) or quit (a close from the manager).
        if (TakeMatching(h.posted, msg, hwnd, filterMin, filterMax, remove)) return TRUE;
    }
    if (h.quitPosted) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(h.quitCode), 0, 0, {}};
        if (remove) h.quitPosted = false;
        return TRUE;
    }
    if (InRange(WM_PAINT, filterMin, filterMax)) {
        for (const void *live : h.windows.live) {
            auto *w = static_cast<const Win *>(live);
            HWND candidate = reinterpret_cast<HWND>(const_cast<void *>(live));
            if (w->visible && w->invalid && (!hwnd || hwnd == candidate)) {
                *msg = MSG{candidate, WM_PAINT, 0, 0, 0, {}};
                return TRUE;
            }
        }
    }
    return FALSE;
}

BOOL WINAPI TranslateMessage(const MSG *msg) {
    return msg && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN);
}

LRESULT WINAPI DispatchMessageW(const MSG *msg) {
    if (!msg) return 0;
    return SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL WINAPI TrackMouseEvent(TRACKMOUSEEVENT *tme) {
    if (!tme || !(tme->dwFlags & TME_LEAVE)) return FALSE;
    Win *w = FindWindow(tme->hwndTrack);
    if (!w) return FALSE;
    // Asked while the pointer is already elsewhere, Windows answers with the leave at once.
    if (!w->pointerInside) {
        w->trackLeave = false;
        host().posted.push_back(MSG{tme->hwndTrack, WM_MOUSELEAVE, 0, 0, 0, {}});
    } else {
        w->trackLeave = true;
    }
    return TRUE;
}
