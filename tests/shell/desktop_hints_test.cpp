// The hints a shaped popup leaves on the frame a manager puts it in, against a private Xvfb.
// The harness's connection plays the manager: it makes the frame, reparents the window into
// it, and may let go of it again.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <cstdint>
#include <vector>

#include "host.h"
#include "test_display.h"

namespace {

constexpr uint32_t ROOT_COLOUR = 0x2E8B57;
constexpr int FRAME_BORDER = 12;  // where the window sits in its frame, as a manager's margin

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

bool PumpUntil(const std::function<bool()> &condition) {
    return x11test::WaitUntil([&] {
        Pump();
        return condition();
    });
}

// The frame's bounding shape as rectangles; empty when the frame is not shaped.
std::vector<XRectangle> BoundingOf(::Window window) {
    Bool shaped = False, clipShaped = False;
    int x, y;
    unsigned w, h;
    XShapeQueryExtents(Harness(), window, &shaped, &x, &y, &w, &h, &clipShaped, &x, &y, &w, &h);
    if (!shaped) return {};
    int count = 0, ordering = 0;
    XRectangle *rects = XShapeGetRectangles(Harness(), window, ShapeBounding, &count, &ordering);
    std::vector<XRectangle> out(rects, rects + count);
    XFree(rects);
    return out;
}

bool Covers(const std::vector<XRectangle> &rects, int x, int y) {
    for (const XRectangle &r : rects)
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
    return false;
}

long ShadowHint(::Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    long value = -1;
    if (XGetWindowProperty(Harness(), window, XInternAtom(Harness(), "_COMPTON_SHADOW", False), 0,
                           1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        count == 1)
        value = *reinterpret_cast<long *>(data);
    if (data) XFree(data);
    return value;
}

// Errors the subset's own connection met unawares: in the program each would end it.
int win32Errors = 0;
int CountWin32Errors(Display *d, XErrorEvent *) {
    if (d == win32::host().display) ++win32Errors;
    return 0;
}

struct FrameCase {
    const char *what;
    bool managerShapesFrame;  // the manager gave its frame an outline of its own first
    bool frameGoesAtOnce;     // the manager lets go and destroys it before we see the reparent
};

class FrameHints : public testing::TestWithParam<FrameCase> {};

TEST_P(FrameHints, TheFrameIsToldNoShadowAndGetsTheOutlineOnlyWhereItHasNone) {
    const FrameCase &c = GetParam();
    static bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = L"hinted";
        return RegisterClassExW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    HWND hwnd = CreateWindowExW(0, L"hinted", L"Hinted", WS_POPUP, 100, 100, 200, 160, nullptr,
                                nullptr, win32::ModuleInstance(), nullptr);
    ASSERT_NE(hwnd, nullptr);
    SetWindowRgn(hwnd, CreateEllipticRgn(0, 0, 200, 160), TRUE);
    ShowWindow(hwnd, SW_SHOWDEFAULT);
    Pump();
    const ::Window client = win32::FindWindow(hwnd)->xid;
    win32Errors = 0;
    XErrorHandler outer = XSetErrorHandler(CountWin32Errors);

    Display *d = Harness();
    ::Window frame = XCreateSimpleWindow(d, DefaultRootWindow(d), 90, 90, 200 + 2 * FRAME_BORDER,
                                         160 + 2 * FRAME_BORDER, 0, 0, 0);
    if (c.managerShapesFrame) {
        XRectangle own{0, 0, 50, 40};
        XShapeCombineRectangles(d, frame, ShapeBounding, 0, 0, &own, 1, ShapeSet, YXBanded);
    }
    XReparentWindow(d, client, frame, FRAME_BORDER, FRAME_BORDER);
    XMapWindow(d, frame);
    if (c.frameGoesAtOnce) {  // as a manager that quits: the window back on the root
        XReparentWindow(d, client, DefaultRootWindow(d), 100, 100);
        XDestroyWindow(d, frame);
    }
    XSync(d, False);

    if (c.frameGoesAtOnce) {
        // Both reparents reach the window, the first naming a frame that is already gone:
        // a request to it refused is no fault, and the window is back on the root.
        XSync(win32::host().display, False);
        Pump();
        const win32::Win *w = win32::FindWindow(hwnd);
        EXPECT_TRUE(w && w->parent == DefaultRootWindow(d));
    } else {
        EXPECT_TRUE(PumpUntil([&] { return ShadowHint(frame) == 0; }));
        std::vector<XRectangle> outline = BoundingOf(frame);
        if (c.managerShapesFrame) {
            // The manager's own outline stays: (45, 35) is in it, the window's centre is not.
            EXPECT_TRUE(Covers(outline, 45, 35));
            EXPECT_FALSE(Covers(outline, FRAME_BORDER + 100, FRAME_BORDER + 80));
        } else {
            // The window's ellipse, where the window sits: its centre in, the frame's
            // margin and the ellipse's corner out.
            EXPECT_TRUE(Covers(outline, FRAME_BORDER + 100, FRAME_BORDER + 80));
            EXPECT_FALSE(Covers(outline, FRAME_BORDER / 2, FRAME_BORDER / 2));
            EXPECT_FALSE(Covers(outline, FRAME_BORDER + 5, FRAME_BORDER + 5));
            EXPECT_TRUE(Covers(outline, FRAME_BORDER + 3, FRAME_BORDER + 80));
        }
        XDestroyWindow(d, frame);
        XSync(d, False);
    }
    XSync(win32::host().display, False);
    XSetErrorHandler(outer);
    EXPECT_EQ(win32Errors, 0);
    DestroyWindow(hwnd);
    Pump();
}

INSTANTIATE_TEST_SUITE_P(Managers, FrameHints,
                         testing::Values(FrameCase{"RectangularFrame", false, false},
                                         FrameCase{"FrameShapedByItsManager", true, false},
                                         FrameCase{"FrameGoneBeforeItsHints", false, true}),
                         [](const testing::TestParamInfo<FrameCase> &info) {
                             return std::string(info.param.what);
                         });

}  // namespace

int main(int argc, char **argv) { return RunTestsOnXvfb(argc, argv, 1024, 768, ROOT_COLOUR); }
