// What desktops read before they dress a window. Windows shows a WS_POPUP with no frame and
// no shadow; managers and compositors here add either unless told not to, each reading its
// own hint, some from the manager's frame rather than from us, and one heeds no hint at
// all but the frame's outline.
#include <X11/Xatom.h>
#include <X11/extensions/shape.h>

#include "host.h"

namespace win32 {
namespace {

void SetCardinals(Display *d, ::Window window, Atom property, const long *values, int count) {
    XChangeProperty(d, window, property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(values), count);
}

// The window the manager keeps at the top of the tree for us: the child of the root that
// holds `from`, or 0 when `from` is the root itself or the tree can no longer be read.
::Window TopLevelOf(Display *d, ::Window from) {
    ::Window root = host().root, window = from;
    while (window && window != root) {
        ::Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        bool read = false;
        ServerAccepts(
            [&] { read = XQueryTree(d, window, &rootReturn, &parent, &children, &count); });
        if (children) XFree(children);
        if (!read) return 0;
        if (parent == root) return window;
        window = parent;
    }
    return 0;
}

}  // namespace

void SetDesktopHints(const Win &w) {
    Display *d = host().display;
    Atom *atoms = host().atoms;
    // Motif decorations flag set, no decorations: no title bar or border, and then no
    // shadow from kwin, which shadows its decorations, nor from mutter, which shadows an
    // undecorated window only when it is opaque (ours has alpha).
    long motif[5] = {2, 0, 0, 0, 0};
    XChangeProperty(d, w.xid, atoms[MOTIF_WM_HINTS], atoms[MOTIF_WM_HINTS], 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(motif), 5);
    // Compositors of the compton family shadow every window unless it says 0; with no
    // manager they read it here, under one they read the frame's (HintFrame).
    const long noShadow = 0;
    SetCardinals(d, w.xid, atoms[COMPTON_SHADOW], &noShadow, 1);
}

void HintFrame(const Win &w) {
    Display *d = host().display;
    ::Window frame = w.parent == host().root ? 0 : TopLevelOf(d, w.parent);
    if (!frame) return;
    // The frame is the manager's: it may be destroyed at any moment, and that is no fault.
    ServerAccepts([&] {
        const long noShadow = 0;
        SetCardinals(d, frame, host().atoms[COMPTON_SHADOW], &noShadow, 1);
        // A manager that leaves its frame rectangular paints around us within it (weston's
        // draws a shadow band there whatever the hints): the frame gets our outline, where
        // we sit in it. One that shapes its frame itself (openbox) is left to do so.
        Bool shaped = False, clipShaped = False;
        int x, y;
        unsigned width, height;
        XShapeQueryExtents(d, frame, &shaped, &x, &y, &width, &height, &clipShaped, &x, &y, &width,
                           &height);
        ::Window child;
        if (shaped || !w.hasShape || !XTranslateCoordinates(d, w.xid, frame, 0, 0, &x, &y, &child))
            return;
        XShapeCombineShape(d, frame, ShapeBounding, x, y, w.xid, ShapeBounding, ShapeSet);
    });
}

}  // namespace win32
