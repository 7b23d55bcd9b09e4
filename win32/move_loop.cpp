// The modal move loop of SC_MOVE. Start reading at MoveLoop: a window manager that offers
// _NET_WM_MOVERESIZE moves the window itself and we follow its notices; without one the
// window follows the pointer under our own grab. Either way the loop paints what the move
// exposes and returns when the button is up, as Windows' loop does.
#include <X11/Xatom.h>

#include <algorithm>

#include "host.h"

namespace win32 {
namespace {

constexpr long NET_WM_MOVERESIZE_MOVE = 8, NET_WM_MOVERESIZE_CANCEL = 11;

bool ButtonHeld() {
    ::Window rootReturn, child;
    int rx, ry, wx, wy;
    unsigned mask = 0;
    XQueryPointer(host().display, host().root, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask);
    return mask & Button1Mask;
}

bool ManagerMoves() {
    Display *d = host().display;
    const Atom *atoms = host().atoms;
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

// One event seen inside the move loop: geometry, exposure and the server's read notices
// are handled at once, the release ends the loop, everything else waits for the queue.
// A read notice set aside would leave a paint in the loop waiting for it for ever.
bool MoveLoopEvent(XEvent &e) {
    if (e.type == ButtonRelease && e.xbutton.button == Button1) return false;
    if (e.type == Expose || e.type == ConfigureNotify || e.type == ReparentNotify ||
        e.type == host().shmCompletion)
        HandleEvent(e);
    else if (e.type != MotionNotify)
        Enqueue(host().deferred, e);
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
                Enqueue(host().deferred, e);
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
            Enqueue(host().deferred, e);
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

}  // namespace win32
