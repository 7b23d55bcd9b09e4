// The window calls: classes, creation and destruction, showing, moving, the rectangles,
// and default processing. The window's X properties are set at creation; the size hints
// again when the size changes.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "host.h"

namespace win32 {
namespace {

constexpr int SHOW_TIMEOUT_MS = 2000;  // how long ShowWindow waits for the map to show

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

// A window's size is fixed, as a popup's is on Windows: managers then offer no resize or
// maximise. The hints follow the size whenever the program changes it.
void SetSizeHints(const Win &w) {
    XSizeHints size{};
    size.flags = USPosition | PPosition | PSize | PMinSize | PMaxSize;
    size.x = w.rect.left * w.scale;
    size.y = w.rect.top * w.scale;
    size.width = size.min_width = size.max_width =
        std::max(w.rect.right - w.rect.left, 1) * w.scale;
    size.height = size.min_height = size.max_height =
        std::max(w.rect.bottom - w.rect.top, 1) * w.scale;
    XSetWMNormalHints(host().display, w.xid, &size);
}

void SetProperties(Win &w, const std::wstring &title) {
    Display *d = host().display;
    Atom *atoms = host().atoms;
    std::string name = Utf8(title);
    XStoreName(d, w.xid, name.c_str());
    XChangeProperty(d, w.xid, atoms[NET_WM_NAME], atoms[UTF8_STRING], 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(name.data()),
                    static_cast<int>(name.size()));
    // The class as X programs name theirs: the program's name, and the same capitalised.
    std::string instance = program_invocation_short_name, windowClass = instance;
    if (!windowClass.empty()) windowClass[0] = static_cast<char>(std::toupper(windowClass[0]));
    XClassHint hint{instance.data(), windowClass.data()};
    XSetClassHint(d, w.xid, &hint);
    XSetWMProtocols(d, w.xid, &atoms[WM_DELETE_WINDOW_ATOM], 1);

    // Who owns the window, so that a manager can end an unresponsive program.
    char machine[256] = {};
    if (gethostname(machine, sizeof machine - 1) == 0) {
        char *list[] = {machine};
        XTextProperty text{};
        if (XStringListToTextProperty(list, 1, &text)) {
            XSetWMClientMachine(d, w.xid, &text);
            XFree(text.value);
        }
    }
    long pid = getpid();
    XChangeProperty(d, w.xid, atoms[NET_WM_PID], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&pid), 1);

    SetDesktopHints(w);  // no frame, no shadow

    SetSizeHints(w);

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

// Enters a new window in the records and gives it its properties; false, with nothing
// entered, when an allocation fails.
bool Register(Win &w, LPCWSTR title) {
    Host &h = host();
    try {
        SetProperties(w, title ? title : L"");
        h.byXid[w.xid] = &w;
        h.windows.live.insert(&w);
        h.dcs.live.insert(&w.dc);
        return true;
    } catch (const std::bad_alloc &) {
        h.byXid.erase(w.xid);
        h.windows.live.erase(&w);
        h.dcs.live.erase(&w.dc);
        return false;
    }
}

// Waits for the map to take effect and its exposure, so that the window is shown and
// invalid when ShowWindow returns, as on Windows. Other events wake the wait early, so the
// time is kept by the clock.
void AwaitMapped(Win &w) {
    Display *d = host().display;
    XEvent e;
    bool mapped = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(SHOW_TIMEOUT_MS);
    while (std::chrono::steady_clock::now() < until) {
        if (!mapped && XCheckTypedWindowEvent(d, w.xid, MapNotify, &e)) mapped = true;
        if (mapped && XCheckTypedWindowEvent(d, w.xid, Expose, &e) && e.xexpose.count == 0) return;
        WaitReadable(10);
    }
}

}  // namespace
}  // namespace win32

using namespace win32;

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW *wc) try {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
    Host &h = host();
    if (h.classes.count(wc->lpszClassName)) return 0;
    Class c{*wc, wc->lpszClassName};
    std::wstring key = c.name;
    Class &added = h.classes.emplace(std::move(key), std::move(c)).first->second;
    added.info.lpszClassName = added.name.c_str();
    added.info.lpszMenuName = nullptr;
    return h.nextClassAtom++;
} catch (const std::bad_alloc &) {
    return 0;
}

HWND WINAPI CreateWindowExW(DWORD, LPCWSTR className, LPCWSTR windowName, DWORD, int x, int y,
                            int width, int height, HWND parent, HMENU, HINSTANCE, void *) {
    if (!className || parent) return nullptr;
    auto found = host().classes.find(className);
    if (found == host().classes.end()) return nullptr;
    Display *d = Connect();
    if (!d) return nullptr;
    Host &h = host();

    std::unique_ptr<Win> w(new (std::nothrow) Win);
    if (!w) return nullptr;
    w->windowClass = &found->second;
    w->proc = found->second.info.lpfnWndProc;
    width = std::max(width, 0);
    height = std::max(height, 0);
    w->rect = {x, y, x + width, y + height};
    w->scale = host().scale = DesktopScale();
    const int s = w->scale;
    XSetWindowAttributes attrs{};
    attrs.background_pixmap = None;  // nothing is erased: the shell paints every pixel itself
    attrs.bit_gravity = NorthWestGravity;
    attrs.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | ButtonPressMask |
                       ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;
    attrs.colormap = h.colormap;
    attrs.border_pixel = 0;  // a visual other than the root's needs a border of its own
    w->xid = XCreateWindow(
        d, h.root, x * s, y * s, static_cast<unsigned>(std::max(width, 1) * s),
        static_cast<unsigned>(std::max(height, 1) * s), 0, h.depth, InputOutput, h.visual,
        CWBackPixmap | CWBitGravity | CWEventMask | CWColormap | CWBorderPixel, &attrs);
    w->parent = h.root;
    w->gc = XCreateGC(d, w->xid, 0, nullptr);
    w->clipGc = XCreateGC(d, w->xid, 0, nullptr);
    w->dc.window = w.get();
    if (!Register(*w, windowName)) {
        XFreeGC(d, w->gc);
        XFreeGC(d, w->clipGc);
        XDestroyWindow(d, w->xid);
        XFlush(d);
        return nullptr;
    }
    HWND hwnd = Handle(w.release());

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
        w->ForgetShown();
        ClearOutsideShape(*w);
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
    w->dc.window = nullptr;  // its context no longer draws anywhere
    FreeMirror(*w);
    XFreeGC(h.display, w->gc);
    XFreeGC(h.display, w->clipGc);
    XDestroyWindow(h.display, w->xid);
    XFlush(h.display);
    h.byXid.erase(w->xid);
    h.windows.live.erase(w);
    h.dcs.live.erase(&w->dc);
    auto ofWindow = [hwnd](const MSG &m) { return m.hwnd == hwnd; };
    std::erase_if(h.posted, ofWindow);
    std::erase_if(h.input, ofWindow);
    // The record stays: a nested call still running for it may look at it, and a stale
    // handle must never name a later window.
    Enqueue(h.retired, w);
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
    bool moved = x != w->rect.left || y != w->rect.top;
    w->rect = {x, y, x + width, y + height};
    const int s = w->scale;
    if (resized) {
        w->configureSerial = NextRequest(host().display);
        SetSizeHints(*w);
        XMoveResizeWindow(host().display, w->xid, x * s, y * s,
                          static_cast<unsigned>(std::max(width, 1) * s),
                          static_cast<unsigned>(std::max(height, 1) * s));
        w->ForgetShown();
        ClearOutsideShape(*w);
    } else if (moved) {  // a move to where the window already is asks nothing of the server
        w->configureSerial = NextRequest(host().display);
        XMoveWindow(host().display, w->xid, x * s, y * s);
    }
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
        case WM_SYSKEYDOWN:
            // Alt+F4, with the context bit that says Alt was down.
            if (wParam == VK_F4 && (lParam & LPARAM{1} << 29))
                SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_MOVE) MoveLoop(*w);
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageW(hwnd, WM_CLOSE, 0, 0);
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
