// The modal move loop of SC_MOVE. Start reading at MoveLoop: a running window manager that
// offers _NET_WM_MOVERESIZE and takes the pointer when asked moves the window itself and
// we follow its notices; otherwise the window follows the pointer under our own grab, as it
// also does from the moment a manager that had the move dies. Either way the loop paints
// what the move exposes and returns when the button is up, as Windows' loop does.
#include <X11/Xatom.h>

#include <algorithm>
#include <chrono>

#include "host.h"

namespace win32 {
namespace {

constexpr long NET_WM_MOVERESIZE_MOVE = 8, NET_WM_MOVERESIZE_CANCEL = 11;
// How long a manager has to take the pointer after the request before the move is ours.
constexpr int MANAGER_TAKE_MS = 300;

bool ButtonHeld() {
    ::Window rootReturn, child;
    int rx, ry, wx, wy;
    unsigned mask = 0;
    XQueryPointer(host().display, host().root, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask);
    return mask & Button1Mask;
}

// The window a window's property names, or 0 (also when the window is gone).
::Window WindowNamedBy(::Window on, Atom property) {
    Display *d = host().display;
    ::Window named = 0;
    ServerAccepts([&] {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(d, on, property, 0, 1, False, XA_WINDOW, &type, &format, &count,
                               &after, &data) == Success &&
            data && type == XA_WINDOW && format == 32 && count == 1)
            named = static_cast<::Window>(*reinterpret_cast<unsigned long *>(data));
        if (data) XFree(data);
    });
    return named;
}

// A manager is running when the root names a window that names itself (EWMH's check: a
// killed manager leaves the root naming a window that is gone), and it offers moves. The
// check window, watched from here on (it goes when the manager does), or 0.
::Window ManagerThatMoves() {
    Display *d = host().display;
    const Atom *atoms = host().atoms;
    ::Window check = WindowNamedBy(host().root, atoms[NET_SUPPORTING_WM_CHECK]);
    if (!check || WindowNamedBy(check, atoms[NET_SUPPORTING_WM_CHECK]) != check) return 0;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    bool supported = false;
    if (XGetWindowProperty(d, host().root, atoms[NET_SUPPORTED], 0, 4096, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        auto *list = reinterpret_cast<Atom *>(data);
        supported = std::find(list, list + count, atoms[NET_WM_MOVERESIZE]) != list + count;
        XFree(data);
    }
    if (!supported || !ServerAccepts([&] { XSelectInput(d, check, StructureNotifyMask); }))
        return 0;
    return check;
}

void SendMoveResize(Win &w, int x, int y, long direction) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w.xid;
    e.xclient.message_type = host().atoms[NET_WM_MOVERESIZE];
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

// One event seen inside the move loop: geometry and exposure are handled at once, the
// release ends the loop, everything else waits for the queue.
bool MoveLoopEvent(XEvent &e) {
    if (e.type == ButtonRelease && e.xbutton.button == Button1) return false;
    if (e.type == Expose || e.type == ConfigureNotify || e.type == ReparentNotify)
        HandleEvent(e);
    else if (e.type != MotionNotify)
        Enqueue(host().deferred, e);
    return true;
}

void PaintIfInvalid(Win &w) {
    if (!w.destroyed && w.visible && w.invalid) SendMessageW(Handle(&w), WM_PAINT, 0, 0);
}

struct QueueSearch {
    ::Window xid;
    bool (*matches)(const XEvent &);
    bool found;
};

Bool NoteMatch(Display *, XEvent *e, XPointer arg) {
    auto *search = reinterpret_cast<QueueSearch *>(arg);
    if (e->xany.window == search->xid && search->matches(*e)) search->found = true;
    return False;
}

// Everything the server has sent by now: the window's own events as the move loop takes
// them, the rest kept for the message queue.
void TakeWhatIsQueued(Win &w) {
    Display *d = host().display;
    XSync(d, False);
    XEvent e;
    while (!w.destroyed && XPending(d)) {
        XNextEvent(d, &e);
        if (WindowOf(e.xany.window) == &w)
            MoveLoopEvent(e);
        else
            Enqueue(host().deferred, e);
    }
}

// Whether the queue, with what the connection has for us, holds a matching event of the
// window; it takes nothing from the queue.
bool QueueHolds(const Win &w, bool (*matches)(const XEvent &)) {
    QueueSearch search{w.xid, matches, false};
    XEvent e;
    XCheckIfEvent(host().display, &e, NoteMatch, reinterpret_cast<XPointer>(&search));
    return search.found;
}

bool IsLeave(const XEvent &e) {
    return e.type == LeaveNotify && e.xcrossing.detail != NotifyInferior;
}

bool IsRelease(const XEvent &e) { return e.type == ButtonRelease && e.xbutton.button == Button1; }

// Asks the manager to move the window and tells whether it took the pointer to do so. A
// manager moves under a pointer grab of its own (a compositor under XWayland under its
// own): the pointer leaves our window for it, and a grab of ours is answered
// AlreadyGrabbed. Only when neither shows within the time is the pointer free: we then
// hold it, so a manager that answers late cannot take it, and the move is ours.
bool ManagerTakesThePointer(Win &w, int rootX, int rootY) {
    Display *d = host().display;
    XUngrabPointer(d, CurrentTime);
    SendMoveResize(w, rootX, rootY, NET_WM_MOVERESIZE_MOVE);
    // Motion wakes the wait early, so the time is kept by the clock.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(MANAGER_TAKE_MS);
    while (std::chrono::steady_clock::now() < until) {
        if (QueueHolds(w, IsLeave)) return true;
        WaitReadable(10);
    }
    if (XGrabPointer(d, w.xid, False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                     GrabModeAsync, None, None, CurrentTime) != GrabSuccess)
        return true;
    SendMoveResize(w, rootX, rootY, NET_WM_MOVERESIZE_CANCEL);
    return false;
}

// The window manager moves the window (XWayland compositors only allow that); we follow
// its notices until the button is up. False when the manager died first with the button
// still held: its grab went with it, and the move is ours to go on with.
bool ManagerMoveLoop(Win &w, ::Window manager, int rootX, int rootY) {
    Display *d = host().display;
    bool held = true, managerGone = false;
    while (held && !managerGone && !w.destroyed) {
        if (!XPending(d)) WaitReadable(20);
        while (held && !w.destroyed && XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (WindowOf(e.xany.window) == &w)
                held = MoveLoopEvent(e);
            else if (e.type == DestroyNotify && e.xdestroywindow.window == manager)
                managerGone = true;
            else
                Enqueue(host().deferred, e);
        }
        PaintIfInvalid(w);
        held = held && ButtonHeld();
    }
    ServerAccepts([&] { XSelectInput(d, manager, NoEventMask); });  // refused when it is gone
    if (managerGone && held && !w.destroyed) return false;
    // Ends a move the manager may have begun after the button was already up.
    SendMoveResize(w, rootX, rootY, NET_WM_MOVERESIZE_CANCEL);
    TakeWhatIsQueued(w);
    PaintIfInvalid(w);
    return true;
}

// To a place in the server's pixels, which the window takes in whole pixels of its own.
void MoveTo(Win &w, int serverX, int serverY) {
    const int x = Unscaled(serverX, w.scale), y = Unscaled(serverY, w.scale);
    if (x == w.rect.left && y == w.rect.top) return;
    int width = w.rect.right - w.rect.left, height = w.rect.bottom - w.rect.top;
    w.rect = {x, y, x + width, y + height};
    w.configureSerial = NextRequest(host().display);
    XMoveWindow(host().display, w.xid, x * w.scale, y * w.scale);
    SendMessageW(Handle(&w), WM_WINDOWPOSCHANGED, 0, 0);
}

// Takes the pointer, trying for up to `patienceMs` while another client holds it.
bool GrabPointer(const Win &w, int patienceMs) {
    Display *d = host().display;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    for (;;) {
        if (XGrabPointer(d, w.xid, False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                         GrabModeAsync, None, None, CurrentTime) == GrabSuccess)
            return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        WaitReadable(10);
    }
}

// Without a manager the window follows the pointer under our own grab.
void GrabMoveLoop(Win &w, int rootX, int rootY, int patienceMs = 0) {
    Display *d = host().display;
    if (!GrabPointer(w, patienceMs)) return;
    int startLeft = w.rect.left * w.scale, startTop = w.rect.top * w.scale;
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
            Enqueue(host().deferred, e);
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

// How long the server may take to end a dead manager's grab.
constexpr int DEAD_GRAB_MS = 500;

// The manager died in the middle of its move with the button still held: the window goes
// on following the pointer from where the two are now. Its place is asked of the server,
// as the manager's last notices may not have reached us.
void TakeOverMove(Win &w) {
    Display *d = host().display;
    TakeWhatIsQueued(w);
    if (w.destroyed) return;
    ::Window child;
    int x = 0, y = 0;
    XTranslateCoordinates(d, w.xid, host().root, 0, 0, &x, &y, &child);
    x = Unscaled(x, w.scale);
    y = Unscaled(y, w.scale);
    if (x != w.rect.left || y != w.rect.top) {
        w.rect = {x, y, x + w.rect.right - w.rect.left, y + w.rect.bottom - w.rect.top};
        SendMessageW(Handle(&w), WM_WINDOWPOSCHANGED, 0, 0);
    }
    ::Window rootReturn;
    int rootX, rootY, wx, wy;
    unsigned mask = 0;
    XQueryPointer(d, host().root, &rootReturn, &child, &rootX, &rootY, &wx, &wy, &mask);
    GrabMoveLoop(w, rootX, rootY, DEAD_GRAB_MS);
}

}  // namespace

void MoveLoop(Win &w) {
    Display *d = host().display;
    ::Window rootReturn, child;
    int rootX, rootY, wx, wy;
    unsigned mask = 0;
    XQueryPointer(d, host().root, &rootReturn, &child, &rootX, &rootY, &wx, &wy, &mask);
    if (mask & Button1Mask) {
        // The window keeps its place under the point that was pressed, also when the pointer
        // moved on before the loop began: the manager follows the pointer from that point.
        POINT from = host().pressRoot;
        ::Window manager = ManagerThatMoves();
        if (!manager || !ManagerTakesThePointer(w, from.x, from.y))
            GrabMoveLoop(w, from.x, from.y);
        else if (!ManagerMoveLoop(w, manager, from.x, from.y))
            TakeOverMove(w);
    } else {
        // Released already (the press waited in the queue): the loop still takes the moves
        // and the release queued behind it, as Windows' loop takes them from its queue.
        XSync(d, False);
        if (QueueHolds(w, IsRelease)) GrabMoveLoop(w, host().pressRoot.x, host().pressRoot.y);
    }
    if (!w.destroyed) SendMessageW(Handle(&w), WM_CAPTURECHANGED, 0, 0);
}

}  // namespace win32
