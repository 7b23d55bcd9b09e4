// The message queue on X11. Start reading at PeekMessageW: it takes posted messages first,
// then one X event at a time translated by HandleEvent, then the quit request, then paint
// for an invalid window, as a Windows thread queue does.
#include <X11/Xutil.h>

#include "host.h"

namespace win32 {
namespace {

constexpr WPARAM MK_LBUTTON = 0x0001, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008;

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

void PushInput(Win &w, UINT message, WPARAM wParam, LPARAM lParam, Time time) {
    MSG m{};
    m.hwnd = Handle(&w);
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = static_cast<DWORD>(time);
    Enqueue(host().input, m);
}

WPARAM ButtonState(unsigned state) {
    return (state & Button1Mask ? MK_LBUTTON : 0) | (state & ShiftMask ? MK_SHIFT : 0) |
           (state & ControlMask ? MK_CONTROL : 0);
}

void Exposed(Win &w) {
    w.ForgetShown();
    if (w.visible) w.invalid = true;
}

// Positions from the server: synthetic notices from a manager are in root coordinates,
// real ones relative to the parent, which is the root unless a manager reparented us.
void Configured(Win &w, const XConfigureEvent &e) {
    // A notice the server sent before it saw our latest move describes an older place.
    if (e.serial < w.configureSerial) return;
    int x = e.x, y = e.y;
    if (!e.send_event && w.parent != host().root) {
        ::Window child;
        XTranslateCoordinates(host().display, w.xid, host().root, 0, 0, &x, &y, &child);
    }
    const int scale = w.scale;
    x = Unscaled(x, scale);
    y = Unscaled(y, scale);
    RECT r = {x, y, x + e.width / scale, y + e.height / scale};
    if (r.left == w.rect.left && r.top == w.rect.top && r.right == w.rect.right &&
        r.bottom == w.rect.bottom)
        return;
    w.rect = r;
    SendMessageW(Handle(&w), WM_WINDOWPOSCHANGED, 0, 0);
}

void Reparented(Win &w, const XReparentEvent &e) {
    w.parent = e.parent;
    HintFrame(w);  // a compositor may read its shadow hint from the new frame
}

void KeyPressed(Win &w, XKeyEvent &e) {
    BYTE vk = VirtualKey(XLookupKeysym(&e, 0));
    if (!vk) return;
    // One repeat, the scan code, and with Alt held (or pressed: the state is from before
    // the press) the context bit of a system key.
    constexpr BYTE VK_MENU = 0x12;
    bool alt = (e.state & Mod1Mask) || vk == VK_MENU;
    LPARAM data =
        1 | static_cast<LPARAM>((e.keycode - 8) & 0xFF) << 16 | (alt ? LPARAM{1} << 29 : 0);
    PushInput(w, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, data, e.time);
}

void ButtonChanged(Win &w, const XButtonEvent &e) {
    const int x = Unscaled(e.x, w.scale), y = Unscaled(e.y, w.scale);
    if (e.button != Button1 || !PointInWindow(w, x, y)) return;
    bool press = e.type == ButtonPress;
    if (press) host().pressRoot = {e.x_root, e.y_root};  // the server's: the move loop's unit
    PushInput(w, press ? WM_LBUTTONDOWN : WM_LBUTTONUP, ButtonState(e.state) ^ MK_LBUTTON,
              PackPoint(x, y), e.time);
}

void PointerMoved(Win &w, const XMotionEvent &e) {
    // Windows keeps only the latest move in the queue.
    Display *d = host().display;
    XEvent next;
    if (XEventsQueued(d, QueuedAlready) &&
        (XPeekEvent(d, &next), next.type == MotionNotify && next.xmotion.window == e.window))
        return;
    const int x = Unscaled(e.x, w.scale), y = Unscaled(e.y, w.scale);
    if (!PointInWindow(w, x, y)) return;
    PushInput(w, WM_MOUSEMOVE, ButtonState(e.state), PackPoint(x, y), e.time);
}

void PointerEntered(Win &w, const XCrossingEvent &e) {
    if (e.detail != NotifyInferior) w.pointerInside = true;
}

void PointerLeft(Win &w, const XCrossingEvent &e) {
    if (e.detail == NotifyInferior) return;
    w.pointerInside = false;
    if (!w.trackLeave) return;
    w.trackLeave = false;
    Enqueue(host().posted, MSG{Handle(&w), WM_MOUSELEAVE, 0, 0, 0, {}});
}

void ClientMessaged(Win &w, const XClientMessageEvent &e) {
    const Atom *atoms = host().atoms;
    if (e.message_type == atoms[WM_PROTOCOLS_ATOM] &&
        static_cast<Atom>(e.data.l[0]) == atoms[WM_DELETE_WINDOW_ATOM])
        SendMessageW(Handle(&w), WM_CLOSE, 0, 0);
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

}  // namespace

void HandleEvent(XEvent &e) {
    Win *w = WindowOf(e.xany.window);
    if (!w || w->destroyed) return;
    switch (e.type) {
        case Expose:
            return Exposed(*w);
        case ConfigureNotify:
            return Configured(*w, e.xconfigure);
        case ReparentNotify:
            return Reparented(*w, e.xreparent);
        case KeyPress:
            return KeyPressed(*w, e.xkey);
        case ButtonPress:
            return ButtonChanged(*w, e.xbutton);
        case ButtonRelease:
            return ButtonChanged(*w, e.xbutton);
        case MotionNotify:
            return PointerMoved(*w, e.xmotion);
        case EnterNotify:
            return PointerEntered(*w, e.xcrossing);
        case LeaveNotify:
            return PointerLeft(*w, e.xcrossing);
        case ClientMessage:
            return ClientMessaged(*w, e.xclient);
        default:
            return;
    }
}

}  // namespace win32

using namespace win32;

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
    if (w->pointerInside) {
        w->trackLeave = true;
        return TRUE;
    }
    w->trackLeave = false;
    return Enqueue(host().posted, MSG{tme->hwndTrack, WM_MOUSELEAVE, 0, 0, 0, {}});
}
