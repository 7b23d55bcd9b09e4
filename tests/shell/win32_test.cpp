// The Win32 subset against a real Xvfb: regions as the server's shapes, the queue's order,
// pointer packing and leave tracking, blits read back from the screen, the move loop,
// the clock, and calls whose allocations or shared memory fail.
#include <gtest/gtest.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "byte_files.h"
#include "host.h"
#include "little_endian.h"
#include "test_display.h"

// Failures on demand. Allocations: the n-th one from now on this thread fails, as the
// library's do when memory runs out.
thread_local long allocationsBeforeFailure = -1;
thread_local bool allocationFailed = false;

void *operator new(std::size_t size) {
    if (allocationsBeforeFailure >= 0 && allocationsBeforeFailure-- == 0) {
        allocationFailed = true;
        throw std::bad_alloc();
    }
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return operator new(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return operator new(size, std::nothrow);
}
// Every form pairs with malloc above (a sanitizer's own would not), which the compiler
// cannot see through inlined call sites.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
#pragma GCC diagnostic pop

// Shared memory (linked with --wrap): the subset's shmat can be refused, and its attach
// request refused by the server.
enum class ShmFault { Nothing, MapRefused, AttachRefused };
ShmFault shmFault = ShmFault::Nothing;

extern "C" void *__real_shmat(int id, const void *address, int flags);
extern "C" void *__wrap_shmat(int id, const void *address, int flags) {
    if (shmFault == ShmFault::MapRefused) {
        errno = ENOMEM;
        return reinterpret_cast<void *>(-1);
    }
    return __real_shmat(id, address, flags);
}

extern "C" Bool __real_XShmAttach(Display *d, XShmSegmentInfo *info);
extern "C" Bool __wrap_XShmAttach(Display *d, XShmSegmentInfo *info) {
    if (shmFault != ShmFault::AttachRefused) return __real_XShmAttach(d, info);
    XShmSegmentInfo bogus = *info;
    bogus.shmid = -1;
    Bool sent = __real_XShmAttach(d, &bogus);
    info->shmseg = bogus.shmseg;
    return sent;
}

namespace {

using namespace std::chrono_literals;

constexpr uint32_t ROOT_COLOUR = 0x3366CC;

struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool inMoveLoop;
    bool operator==(const Seen &) const = default;
};

std::vector<Seen> seen;
bool inMoveLoop = false;
bool validatePaint = true;
bool dragOnPress = false;
HDC paintBuffer = nullptr;  // when set, a paint writes into its bitmap, as the shell's does

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    seen.push_back({msg, wParam, lParam, inMoveLoop});
    if (msg == WM_PAINT && paintBuffer) BitBlt(paintBuffer, 0, 0, 1, 1, paintBuffer, 1, 0, SRCCOPY);
    if (msg == WM_PAINT && !validatePaint) return 0;
    if (msg == WM_LBUTTONDOWN && dragOnPress) {
        inMoveLoop = true;
        SendMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, 0);
        inMoveLoop = false;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

std::vector<UINT> MessagesOf(const std::vector<Seen> &list) {
    std::vector<UINT> out;
    for (const Seen &s : list) out.push_back(s.message);
    return out;
}

::Window XidOf(HWND hwnd) { return win32::FindWindow(hwnd)->xid; }

// Makes sure every event the harness's input caused has reached the subset's connection.
void SyncInput() {
    XSync(Harness(), False);
    XSync(win32::host().display, False);
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) continue;
        DispatchMessageW(&msg);
    }
}

// Pumps until the condition holds, for input that the server delivers in its own time.
bool PumpUntil(const std::function<bool()> &condition) {
    return x11test::WaitUntil([&] {
        Pump();
        return condition();
    });
}

bool Saw(UINT message) {
    for (const Seen &s : seen)
        if (s.message == message) return true;
    return false;
}

class Win32 : public testing::Test {
   protected:
    void SetUp() override {
        static bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.style = CS_HREDRAW | CS_VREDRAW;
            wc.lpfnWndProc = RecordingProc;
            wc.lpszClassName = L"probe";
            return RegisterClassExW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        seen.clear();
        validatePaint = true;
        dragOnPress = false;
        paintBuffer = nullptr;
        x11test::MovePointer(Harness(), 1000, 700);
    }
    void TearDown() override {
        for (HWND w : windows) DestroyWindow(w);
        Pump();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    HWND Make(int x, int y, int width, int height, bool show) {
        HWND w = CreateWindowExW(0, L"probe", L"Probe", WS_POPUP, x, y, width, height, nullptr,
                                 nullptr, win32::ModuleInstance(), nullptr);
        EXPECT_NE(w, nullptr);
        windows.push_back(w);
        if (show) ShowWindow(w, SW_SHOWDEFAULT);
        Pump();
        seen.clear();
        return w;
    }
    std::vector<HWND> windows;
};

// --- Regions -------------------------------------------------------------------------

struct RegionCase {
    const char *what;
    std::function<HRGN()> make;
    std::vector<POINT> inside, outside;
};

bool InRects(const XRectangle *rects, int count, int x, int y) {
    for (int i = 0; i < count; ++i)
        if (x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y &&
            y < rects[i].y + rects[i].height)
            return true;
    return false;
}

HRGN Polygon(std::vector<POINT> points) {
    return CreatePolygonRgn(points.data(), static_cast<int>(points.size()), WINDING);
}

HRGN Union(HRGN a, HRGN b) {
    CombineRgn(a, a, b, RGN_OR);
    return a;
}

TEST_F(Win32, RegionsBecomeTheServersBoundingAndInputShapes) {
    const RegionCase cases[] = {
        {"a polygon tracing a rectangle covers it, right and bottom edges excluded",
         [] {
             return Polygon({{10, 10}, {20, 10}, {20, 20}, {10, 20}});
         },
         {{10, 10}, {19, 10}, {10, 19}, {19, 19}},
         {{9, 10}, {20, 10}, {10, 9}, {10, 20}, {20, 20}}},
        {"an ellipse stops a column short of its box's right and bottom edges",
         [] { return CreateEllipticRgn(2, 2, 348, 340); },
         {{2, 171}, {346, 171}, {175, 2}, {175, 338}, {175, 171}},
         {{1, 171}, {347, 171}, {175, 1}, {175, 339}, {3, 3}, {345, 337}}},
        {"winding fills the pentagram's centre",
         [] {
             return Polygon({{100, 10}, {160, 190}, {10, 80}, {190, 80}, {40, 190}});
         },
         {{100, 110}, {100, 20}, {20, 82}},
         {{20, 20}, {100, 195}, {100, 175}}},
        {"a pixel centre on a diagonal belongs to the shape on its right only (1)",
         [] {
             return Polygon({{0, 0}, {10, 10}, {0, 10}});
         },
         {{3, 4}, {0, 9}},
         {{4, 4}, {9, 2}}},
        {"a pixel centre on a diagonal belongs to the shape on its right only (2)",
         [] {
             return Polygon({{0, 0}, {10, 0}, {10, 10}});
         },
         {{4, 4}, {9, 2}},
         {{3, 4}, {0, 9}}},
        {"a union keeps both parts and nothing between them",
         [] {
             return Union(Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}),
                          Polygon({{20, 0}, {30, 0}, {30, 10}, {20, 10}}));
         },
         {{5, 5}, {25, 5}},
         {{15, 5}, {10, 5}, {30, 5}}},
        {"an empty ellipse leaves nothing",
         [] { return CreateEllipticRgn(5, 5, 5, 20); },
         {},
         {{5, 5}, {5, 10}}},
    };
    HWND w = Make(0, 0, 400, 400, false);
    for (const RegionCase &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(SetWindowRgn(w, c.make(), TRUE));
        XSync(win32::host().display, False);
        for (int kind : {ShapeBounding, ShapeInput}) {
            int count = 0, ordering = 0;
            XRectangle *rects = XShapeGetRectangles(Harness(), XidOf(w), kind, &count, &ordering);
            for (POINT p : c.inside)
                EXPECT_TRUE(InRects(rects, count, p.x, p.y))
                    << p.x << "," << p.y << " kind " << kind;
            for (POINT p : c.outside)
                EXPECT_FALSE(InRects(rects, count, p.x, p.y))
                    << p.x << "," << p.y << " kind " << kind;
            XFree(rects);
        }
    }
}

TEST_F(Win32, CombineAnswersTheKindOfRegion) {
    HRGN left = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    HRGN touching = Polygon({{10, 0}, {20, 0}, {20, 10}, {10, 10}});
    HRGN apart = Polygon({{30, 0}, {40, 0}, {40, 10}, {30, 10}});
    EXPECT_EQ(CombineRgn(left, left, touching, RGN_OR), 2);  // one rectangle
    EXPECT_EQ(CombineRgn(left, left, apart, RGN_OR), 3);     // more than one
    EXPECT_EQ(CombineRgn(left, left, nullptr, RGN_OR), 0);
    EXPECT_EQ(CombineRgn(left, left, apart, 5), 0);  // only RGN_OR is offered
    EXPECT_EQ(CreatePolygonRgn(nullptr, 3, WINDING), nullptr);

    // A window given a region owns it: the handle is spent.
    HWND w = Make(0, 0, 50, 50, false);
    ASSERT_TRUE(SetWindowRgn(w, apart, FALSE));
    EXPECT_EQ(CombineRgn(left, left, apart, RGN_OR), 0);
    EXPECT_FALSE(SetWindowRgn(w, apart, FALSE));
}

// --- Messages ------------------------------------------------------------------------

TEST_F(Win32, TheQueueGivesPostedThenInputThenQuitThenPaint) {
    HWND w = Make(100, 100, 200, 150, true);
    validatePaint = false;
    MoveWindow(w, 100, 100, 210, 150, TRUE);  // resized: invalid
    TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), TME_LEAVE, w, 0};
    TrackMouseEvent(&tme);  // the pointer is elsewhere: the leave is posted at once
    PostQuitMessage(7);
    x11test::Click(Harness(), 100 + 150, 100 + 20);
    SyncInput();

    std::vector<MSG> got;
    MSG msg;
    while (got.size() < 8 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) got.push_back(msg);
    std::vector<UINT> order;
    for (const MSG &m : got) order.push_back(m.message);
    EXPECT_EQ(order, (std::vector<UINT>{WM_MOUSELEAVE, WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP,
                                        WM_QUIT, WM_PAINT, WM_PAINT, WM_PAINT}));
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[4].wParam, 7u);
    // Low word x, high word y; the button's flag while it is down.
    EXPECT_EQ(got[2].lParam, (20 << 16) | 150);
    EXPECT_EQ(got[2].wParam, 1u);
    EXPECT_EQ(got[3].wParam, 0u);

    // Paint stays until the window is validated.
    ValidateRect(w, nullptr);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Win32, PointerLeaveIsReportedOnceUntilTrackingIsRenewed) {
    HWND w = Make(100, 100, 200, 150, true);
    TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), TME_LEAVE, w, 0};
    auto leaves = [] {
        int n = 0;
        for (const Seen &s : seen) n += s.message == WM_MOUSELEAVE;
        return n;
    };
    x11test::MovePointer(Harness(), 150, 150);
    ASSERT_TRUE(PumpUntil([] { return Saw(WM_MOUSEMOVE); }));
    EXPECT_TRUE(TrackMouseEvent(&tme));
    Pump();
    EXPECT_EQ(leaves(), 0);  // the pointer is inside

    x11test::MovePointer(Harness(), 600, 500);
    EXPECT_TRUE(PumpUntil([&] { return leaves() == 1; }));
    x11test::MovePointer(Harness(), 150, 150);
    x11test::MovePointer(Harness(), 600, 500);
    SyncInput();
    Pump();
    EXPECT_EQ(leaves(), 1);  // not renewed: no second leave

    EXPECT_TRUE(TrackMouseEvent(&tme));  // renewed while outside: answered at once
    Pump();
    EXPECT_EQ(leaves(), 2);
}

TEST_F(Win32, PointerMessagesOutsideTheShapeDoNotReachTheWindow) {
    HWND w = Make(100, 100, 200, 200, true);
    SetWindowRgn(w, CreateEllipticRgn(0, 0, 200, 200), FALSE);
    XSync(win32::host().display, False);
    x11test::Click(Harness(), 100 + 5, 100 + 5);      // a corner, outside the circle
    x11test::Click(Harness(), 100 + 100, 100 + 100);  // the centre
    ASSERT_TRUE(PumpUntil([] { return Saw(WM_LBUTTONUP); }));
    int downs = 0;
    for (const Seen &s : seen) {
        if (s.message == WM_LBUTTONDOWN) {
            ++downs;
            EXPECT_EQ(s.lParam, (100 << 16) | 100);
        }
    }
    EXPECT_EQ(downs, 1);
}

TEST_F(Win32, TheManagersCloseArrivesAsWmCloseAndDestroys) {
    HWND w = Make(100, 100, 50, 50, true);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = XidOf(w);
    e.xclient.message_type = XInternAtom(Harness(), "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(Harness(), "WM_DELETE_WINDOW", False));
    XSendEvent(Harness(), XidOf(w), False, NoEventMask, &e);
    XFlush(Harness());
    ASSERT_TRUE(PumpUntil([] { return Saw(WM_DESTROY); }));
    EXPECT_EQ(MessagesOf(seen), (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
    RECT r;
    EXPECT_FALSE(GetWindowRect(w, &r));
    windows.clear();
}

// Without a manager, default processing turns Alt+F4 into the close command, as Windows
// does; F4 alone is an ordinary key, and Alt itself a system key.
TEST_F(Win32, AltF4ClosesThroughDefaultProcessing) {
    HWND w = Make(100, 100, 50, 50, true);
    x11test::MovePointer(Harness(), 120, 120);  // the keys go to the window under the pointer
    x11test::TapKey(Harness(), XK_F4);
    x11test::TapKey(Harness(), XK_F4, XK_Alt_L);
    ASSERT_TRUE(PumpUntil([] { return Saw(WM_DESTROY); }));
    std::vector<UINT> keysAndAfter;
    for (const Seen &s : seen)
        if (s.message != WM_MOUSEMOVE && s.message != WM_PAINT) keysAndAfter.push_back(s.message);
    EXPECT_EQ(keysAndAfter, (std::vector<UINT>{WM_KEYDOWN, WM_SYSKEYDOWN, WM_SYSKEYDOWN,
                                               WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
    auto command = std::find_if(seen.begin(), seen.end(),
                                [](const Seen &s) { return s.message == WM_SYSCOMMAND; });
    ASSERT_NE(command, seen.end());
    EXPECT_EQ(command->wParam, WPARAM{SC_CLOSE});
    RECT r;
    EXPECT_FALSE(GetWindowRect(w, &r));
    windows.clear();
}

TEST_F(Win32, ShowUpdateMoveAndTheRectangles) {
    HWND w = Make(100, 120, 365, 365, false);
    UpdateWindow(w);
    EXPECT_FALSE(Saw(WM_PAINT));  // hidden: nothing to paint
    EXPECT_FALSE(ShowWindow(w, SW_SHOWDEFAULT));
    UpdateWindow(w);
    UpdateWindow(w);
    EXPECT_EQ(MessagesOf(seen), (std::vector<UINT>{WM_WINDOWPOSCHANGED, WM_PAINT}));

    seen.clear();
    EXPECT_TRUE(MoveWindow(w, 90, 80, 400, 400, TRUE));
    EXPECT_EQ(MessagesOf(seen), std::vector<UINT>{WM_WINDOWPOSCHANGED});
    RECT r, c;
    EXPECT_TRUE(GetWindowRect(w, &r));
    EXPECT_TRUE(GetClientRect(w, &c));
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
              (std::vector<LONG>{90, 80, 490, 480}));
    EXPECT_EQ((std::vector<LONG>{c.left, c.top, c.right, c.bottom}),
              (std::vector<LONG>{0, 0, 400, 400}));
    XSync(win32::host().display, False);
    auto g = x11test::GetGeometry(Harness(), XidOf(w));
    ASSERT_TRUE(g);
    EXPECT_EQ((std::vector<int>{g->x, g->y, g->width, g->height}),
              (std::vector<int>{90, 80, 400, 400}));
    EXPECT_TRUE(g->mapped);
    // The fixed-size hints follow the new size.
    XSizeHints hints{};
    long supplied;
    ASSERT_TRUE(XGetWMNormalHints(Harness(), XidOf(w), &hints, &supplied));
    EXPECT_EQ(
        (std::vector<int>{hints.min_width, hints.min_height, hints.max_width, hints.max_height}),
        (std::vector<int>{400, 400, 400, 400}));
    // A move to where the window already is reports as any move does, and asks nothing of
    // the server.
    seen.clear();
    const unsigned long before = NextRequest(win32::host().display);
    EXPECT_TRUE(MoveWindow(w, 90, 80, 400, 400, TRUE));
    EXPECT_EQ(NextRequest(win32::host().display), before);
    EXPECT_EQ(MessagesOf(seen), std::vector<UINT>{WM_WINDOWPOSCHANGED});

    EXPECT_TRUE(ShowWindow(w, SW_HIDE));
    XSync(win32::host().display, False);
    EXPECT_FALSE(x11test::GetGeometry(Harness(), XidOf(w))->mapped);
}

TEST_F(Win32, BadHandlesFailWithoutHarm) {
    HWND bogus = reinterpret_cast<HWND>(&seen);
    HDC bogusDc = reinterpret_cast<HDC>(&seen);
    RECT r;
    EXPECT_FALSE(ShowWindow(bogus, SW_SHOWDEFAULT));
    EXPECT_FALSE(UpdateWindow(nullptr));
    EXPECT_FALSE(DestroyWindow(bogus));
    EXPECT_FALSE(GetClientRect(bogus, &r));
    EXPECT_FALSE(GetWindowRect(nullptr, &r));
    EXPECT_FALSE(MoveWindow(bogus, 0, 0, 1, 1, TRUE));
    EXPECT_FALSE(ValidateRect(bogus, nullptr));
    EXPECT_EQ(SendMessageW(bogus, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(SetWindowRgn(bogus, nullptr, TRUE), 0);
    EXPECT_EQ(GetDC(bogus), nullptr);
    EXPECT_EQ(ReleaseDC(nullptr, bogusDc), 0);
    EXPECT_EQ(CreateCompatibleDC(bogusDc), nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, 10, 10), nullptr);
    EXPECT_EQ(SelectObject(bogusDc, nullptr), nullptr);
    EXPECT_FALSE(BitBlt(nullptr, 0, 0, 10, 10, nullptr, 0, 0, SRCCOPY));
    EXPECT_EQ(GetDeviceCaps(bogusDc, HORZRES), 0);
    EXPECT_FALSE(PeekMessageW(nullptr, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(TrackMouseEvent(nullptr));
    EXPECT_EQ(CreateWindowExW(0, L"no such class", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              nullptr, nullptr),
              nullptr);
    EXPECT_EQ(RegisterClassExW(nullptr), 0);
}

// --- The move loop without a window manager ---------------------------------------------

// Presses at a root point and hands the rest of the gesture to a thread, since the move
// loop holds this one until the release. `afterPress` runs before the press is taken.
void Gesture(int x, int y, std::vector<POINT> moves, const std::function<void()> &afterPress = {}) {
    x11test::MovePointer(Harness(), x, y);
    x11test::PressButton(Harness());
    SyncInput();
    if (afterPress) afterPress();
    std::thread hand([moves] {
        x11test::Display *d = XOpenDisplay(TestServer().name().c_str());
        std::this_thread::sleep_for(200ms);
        for (POINT p : moves) {
            x11test::MovePointer(d, p.x, p.y);
            std::this_thread::sleep_for(50ms);
        }
        x11test::ReleaseButton(d);
        XCloseDisplay(d);
    });
    ASSERT_TRUE(PumpUntil([] { return Saw(WM_CAPTURECHANGED); }));
    hand.join();
}

TEST_F(Win32, TheMoveLoopFollowsThePointerUntilTheRelease) {
    // An exposure that arrives during the loop must be painted there. (Moving a window half
    // off the screen back on would expose it too, but not when the server keeps its
    // pixels, as it does for a window of another depth than the root's.)
    HWND w = Make(-50, 100, 100, 80, true);
    dragOnPress = true;
    Gesture(20, 130, {{40, 140}, {60, 150}, {60, 150}}, [&] {
        XClearArea(Harness(), XidOf(w), 0, 0, 0, 0, True);
        SyncInput();
    });
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ((std::vector<LONG>{r.left, r.top}), (std::vector<LONG>{-10, 120}));

    std::vector<Seen> moves;
    for (const Seen &s : seen)
        if (s.message == WM_WINDOWPOSCHANGED) moves.push_back(s);
    EXPECT_EQ(moves.size(), 2u);  // one per position, none while the pointer stood still
    for (const Seen &s : moves) EXPECT_TRUE(s.inMoveLoop);
    bool paintedInLoop = false;
    for (const Seen &s : seen) paintedInLoop |= s.message == WM_PAINT && s.inMoveLoop;
    EXPECT_TRUE(paintedInLoop);
    EXPECT_TRUE(Saw(WM_SYSCOMMAND));
    for (const Seen &s : seen) {
        if (s.message == WM_SYSCOMMAND) {
            EXPECT_EQ(s.wParam & 0xFFF0, static_cast<WPARAM>(SC_MOVE));
        }
    }
    EXPECT_EQ(seen.back().message, static_cast<UINT>(WM_CAPTURECHANGED));
    EXPECT_FALSE(Saw(WM_LBUTTONUP));  // the loop takes the release
}

TEST_F(Win32, AMoveLoopWithoutMotionMovesNothing) {
    HWND w = Make(200, 200, 100, 80, true);
    dragOnPress = true;
    Gesture(250, 250, {});
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ((std::vector<LONG>{r.left, r.top}), (std::vector<LONG>{200, 200}));
    EXPECT_FALSE(Saw(WM_WINDOWPOSCHANGED));
    EXPECT_FALSE(Saw(WM_LBUTTONUP));
}

TEST_F(Win32, AMoveLoopPaintsOverAPictureTheServerHasNotYetRead) {
    // The press is queued before the server's notice that it has read the picture last
    // shown, and the loop's paint writes into that picture again.
    HWND w = Make(500, 300, 100, 80, true);
    HDC windowDc = GetDC(w);
    HDC buffer = CreateCompatibleDC(windowDc);
    HBITMAP picture = CreateCompatibleBitmap(windowDc, 100, 80);
    ASSERT_NE(reinterpret_cast<win32::Bitmap *>(picture)->shmImage, nullptr);
    SelectObject(buffer, picture);
    dragOnPress = true;
    std::atomic<bool> returned = false;
    std::thread watchdog([&] {
        if (!x11test::WaitUntil([&] { return returned.load(); }, 60s)) {
            std::fprintf(stderr, "the move loop never returned\n");
            std::abort();
        }
    });
    Gesture(520, 320, {{540, 330}}, [&] {
        BitBlt(windowDc, 0, 0, 100, 80, buffer, 0, 0, SRCCOPY);
        MoveWindow(w, 500, 300, 110, 80, TRUE);  // resized: the loop has a paint to do
        paintBuffer = buffer;
    });
    returned = true;
    watchdog.join();
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ((std::vector<LONG>{r.left, r.top}), (std::vector<LONG>{520, 310}));
    bool paintedInLoop = false;
    for (const Seen &s : seen) paintedInLoop |= s.message == WM_PAINT && s.inMoveLoop;
    EXPECT_TRUE(paintedInLoop);
}

TEST_F(Win32, TheMoveLoopTakesAGestureThatIsAlreadyQueued) {
    // The press waited in the queue (a busy start-up) while the user moved and let go.
    HWND w = Make(300, 300, 100, 80, true);
    dragOnPress = true;
    x11test::MovePointer(Harness(), 320, 320);
    x11test::PressButton(Harness());
    x11test::MovePointer(Harness(), 350, 330);
    x11test::MovePointer(Harness(), 380, 360);
    x11test::ReleaseButton(Harness());
    SyncInput();
    ASSERT_TRUE(PumpUntil([] { return Saw(WM_CAPTURECHANGED); }));
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ((std::vector<LONG>{r.left, r.top}), (std::vector<LONG>{360, 340}));
    Pump();
    EXPECT_FALSE(Saw(WM_LBUTTONUP));
}

// What a window manager leaves on the root; `live` keeps its check window, `namesItself`
// puts the property on it too.
void AnnounceManager(bool live, bool namesItself) {
    Display *d = Harness();
    ::Window root = DefaultRootWindow(d);
    ::Window check = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
    Atom supporting = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom moveResize = XInternAtom(d, "_NET_WM_MOVERESIZE", False);
    XChangeProperty(d, root, supporting, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&check), 1);
    if (namesItself)
        XChangeProperty(d, check, supporting, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&check), 1);
    XChangeProperty(d, root, XInternAtom(d, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&moveResize), 1);
    if (!live) XDestroyWindow(d, check);
    XSync(d, False);
}

void WithdrawManager() {
    Display *d = Harness();
    XDeleteProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False));
    XDeleteProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTED", False));
    XSync(d, False);
}

TEST_F(Win32, TheMoveLoopMovesTheWindowItselfWhenNoManagerTakesThePointer) {
    const struct {
        const char *what;
        bool live, namesItself;
    } cases[] = {
        {"a killed manager's check names a window that is gone", false, true},
        {"the check window does not name itself", true, false},
        {"a manager announced but not taking the pointer", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        HWND w = Make(300, 300, 100, 80, true);
        dragOnPress = true;
        AnnounceManager(c.live, c.namesItself);
        Gesture(320, 320, {{340, 330}, {360, 350}});
        WithdrawManager();
        RECT r;
        GetWindowRect(w, &r);
        EXPECT_EQ((std::vector<LONG>{r.left, r.top}), (std::vector<LONG>{340, 330}));
        DestroyWindow(w);
    }
}

// --- GDI -----------------------------------------------------------------------------

uint32_t *PixelsOf(HBITMAP b) { return reinterpret_cast<win32::Bitmap *>(b)->pixels; }

struct BlitCase {
    const char *what;
    int x, y, width, height, srcX, srcY;
    std::vector<uint32_t> expected;  // the 4 x 3 destination, row by row
};

TEST_F(Win32, BitBltWritesOnlyWhereSourceAndDestinationBothLie) {
    const BlitCase cases[] = {
        {"all of it",
         0,
         0,
         3,
         3,
         0,
         0,
         {0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0, 0x70, 0x80, 0x90, 0}},
        {"destination before the top-left corner",
         -1,
         -1,
         3,
         3,
         0,
         0,
         {0x50, 0x60, 0, 0, 0x80, 0x90, 0, 0, 0, 0, 0, 0}},
        {"source beyond its right edge",
         2,
         0,
         3,
         3,
         2,
         1,
         {0, 0, 0x60, 0, 0, 0, 0x90, 0, 0, 0, 0, 0}},
        {"destination beyond its bottom-right corner",
         3,
         2,
         5,
         5,
         0,
         0,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10}},
        {"source before its left edge",
         0,
         0,
         3,
         3,
         -2,
         0,
         {0, 0, 0x10, 0, 0, 0, 0x40, 0, 0, 0, 0x70, 0}},
        {"an empty width", 0, 0, 0, 3, 0, 0, std::vector<uint32_t>(12, 0)},
        {"a negative height", 0, 0, 3, -3, 0, 0, std::vector<uint32_t>(12, 0)},
    };
    HDC srcDc = CreateCompatibleDC(nullptr), destDc = CreateCompatibleDC(nullptr);
    HBITMAP src = CreateCompatibleBitmap(srcDc, 3, 3), dest = CreateCompatibleBitmap(destDc, 4, 3);
    SelectObject(srcDc, src);
    SelectObject(destDc, dest);
    for (uint32_t i = 0; i < 9; ++i) PixelsOf(src)[i] = 0x10 * (i + 1);
    for (const BlitCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(PixelsOf(dest), PixelsOf(dest) + 12, 0u);
        EXPECT_TRUE(BitBlt(destDc, c.x, c.y, c.width, c.height, srcDc, c.srcX, c.srcY, SRCCOPY));
        EXPECT_EQ(std::vector<uint32_t>(PixelsOf(dest), PixelsOf(dest) + 12), c.expected);
    }

    // OR merges each channel; black leaves the destination as it was.
    std::fill(PixelsOf(dest), PixelsOf(dest) + 12, 0x7F1080u);
    PixelsOf(src)[0] = 0x808080;
    PixelsOf(src)[1] = 0;
    EXPECT_TRUE(BitBlt(destDc, 0, 0, 2, 1, srcDc, 0, 0, SRCPAINT));
    EXPECT_EQ(PixelsOf(dest)[0], 0xFF9080u);
    EXPECT_EQ(PixelsOf(dest)[1], 0x7F1080u);
    EXPECT_FALSE(BitBlt(destDc, 0, 0, 2, 1, srcDc, 0, 0, 0x00660046));  // SRCINVERT: not offered

    // A bitmap lives in one context at a time.
    HDC third = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(third, src), nullptr);
}

TEST_F(Win32, BitBltToAWindowShowsThePixelsClippedToTheWindow) {
    HWND w = Make(40, 50, 20, 10, true);
    HDC windowDc = GetDC(w);
    ASSERT_NE(windowDc, nullptr);
    EXPECT_EQ(GetDC(w), windowDc);  // the window's own context
    // From the window's context the bitmap is shared with the server; from a memory
    // context it goes through XPutImage. Both must show the same.
    HDC memory = CreateCompatibleDC(windowDc);
    for (HDC like : {windowDc, memory}) {
        HDC dc = CreateCompatibleDC(windowDc);
        HBITMAP b = CreateCompatibleBitmap(like, 30, 30);
        SelectObject(dc, b);
        uint32_t colour = like == windowDc ? 0x123456 : 0x654321;
        std::fill(PixelsOf(b), PixelsOf(b) + 30 * 30, colour);
        EXPECT_TRUE(BitBlt(windowDc, 5, 2, 30, 30, dc, 0, 0, SRCCOPY));
        XSync(win32::host().display, False);
        EXPECT_EQ(x11test::ReadPixel(Harness(), 45, 52), colour);
        EXPECT_EQ(x11test::ReadPixel(Harness(), 59, 59), colour);
        EXPECT_EQ(x11test::ReadPixel(Harness(), 60, 55), ROOT_COLOUR);  // right of the window
        EXPECT_EQ(x11test::ReadPixel(Harness(), 50, 60), ROOT_COLOUR);  // below it
    }
    EXPECT_EQ(ReleaseDC(w, windowDc), 1);
}

// A blit to a window sends only what blits changed in the picture since the window was last
// given it, so the screen must still show each picture whole: where rows changed by copy or
// by OR (near and far apart, at the edges), and where the server lost the window's pixels.
TEST_F(Win32, ARepeatedBlitToAWindowShowsEachPictureWhole) {
    constexpr int W = 60, H = 90, X = 300, Y = 100;
    auto first = [](int x, int y) { return static_cast<uint32_t>(y << 16 | x << 8 | 0x40); };
    // Changed rows: the top one whole, two close together, one far below, the bottom corner.
    auto second = [&](int x, int y) {
        bool changed = y == 0 || (y >= 20 && y <= 22 && x >= 5 && x <= 7) ||
                       (y == 30 && x == W - 1) || (y == 70 && x == 30) || (y == H - 1 && x == 0);
        return changed ? 0xF0F0F0u - first(x, y) : first(x, y);
    };
    struct Case {
        const char *what;
        std::function<void(HWND)> between;
    };
    const Case cases[] = {
        {"nothing in between", [](HWND) {}},
        {"another client painted over it and the server reported an exposure",
         [](HWND w) {
             GC gc = XCreateGC(Harness(), XidOf(w), 0, nullptr);
             XFillRectangle(Harness(), XidOf(w), gc, 0, 0, W, H);
             XFreeGC(Harness(), gc);
             XClearArea(Harness(), XidOf(w), 0, 0, 0, 0, True);  // no background: only the notice
             XSync(Harness(), False);
             EXPECT_TRUE(PumpUntil([] { return Saw(WM_PAINT); }));
         }},
        {"hidden and shown again",
         [](HWND w) {
             ShowWindow(w, SW_HIDE);
             ShowWindow(w, SW_SHOWDEFAULT);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HWND w = Make(X, Y, W, H, true);
        HDC windowDc = GetDC(w), dc = CreateCompatibleDC(windowDc);
        HBITMAP picture = CreateCompatibleBitmap(windowDc, W, H);
        SelectObject(dc, picture);
        // The picture is drawn with BitBlt, as the shell draws, by copy and then OR of a
        // small patch when `patch` is set.
        auto show = [&](auto colour, bool patch) {
            constexpr int PATCH_X = 40, PATCH_Y = 60, PATCH_SIDE = 3;
            constexpr uint32_t PATCH_COLOUR = 0x0F0F0F;
            std::vector<uint32_t> expected;
            HDC source = CreateCompatibleDC(windowDc);
            HBITMAP pixels = CreateCompatibleBitmap(source, W, H);
            SelectObject(source, pixels);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    PixelsOf(pixels)[y * W + x] = colour(x, y);
                    bool patched = patch && x >= PATCH_X && x < PATCH_X + PATCH_SIDE &&
                                   y >= PATCH_Y && y < PATCH_Y + PATCH_SIDE;
                    expected.push_back(colour(x, y) | (patched ? PATCH_COLOUR : 0));
                }
            BitBlt(dc, 0, 0, W, H, source, 0, 0, SRCCOPY);
            if (patch) {
                std::fill(PixelsOf(pixels), PixelsOf(pixels) + W * H, PATCH_COLOUR);
                BitBlt(dc, PATCH_X, PATCH_Y, PATCH_SIDE, PATCH_SIDE, source, 0, 0, SRCPAINT);
            }
            EXPECT_TRUE(BitBlt(windowDc, 0, 0, W, H, dc, 0, 0, SRCCOPY));
            XSync(win32::host().display, False);
            EXPECT_EQ(x11test::ReadRect(Harness(), X, Y, W, H), expected);
        };
        show(first, false);
        c.between(w);
        show(second, true);
        // The same picture again asks nothing of the server.
        const unsigned long before = NextRequest(win32::host().display);
        EXPECT_TRUE(BitBlt(windowDc, 0, 0, W, H, dc, 0, 0, SRCCOPY));
        EXPECT_EQ(NextRequest(win32::host().display), before);
        ReleaseDC(w, windowDc);
        DestroyWindow(w);
        windows.pop_back();
    }
}

// Compositors and XWayland show a window's own pixels whole, whatever its shape: on the ARGB
// visual that Xvfb offers they are opaque inside the shape and transparent outside it,
// also where a resize adds pixels.
TEST_F(Win32, AShapedWindowIsOpaqueInsideAndTransparentOutside) {
    HWND w = Make(200, 200, 60, 40, true);
    ASSERT_NE(win32::host().alphaMask, 0u) << "no ARGB visual";
    HDC windowDc = GetDC(w), art = CreateCompatibleDC(windowDc);
    SelectObject(art, LoadBitmapW(win32::ModuleInstance(), MAKEINTRESOURCEW(101)));
    auto own = [&](int width, int height) {
        BitBlt(windowDc, 0, 0, width, height, art, 100, 100, SRCCOPY);
        XSync(win32::host().display, False);
        XWindowAttributes attributes{};
        XGetWindowAttributes(Harness(), XidOf(w), &attributes);
        EXPECT_EQ(attributes.depth, 32);
        // The server keeps the pixels of a window of another depth in a pixmap of its own,
        // which, unlike the window, is read without the shape's clip.
        std::vector<unsigned long> pixels;
        Pixmap kept = XCompositeNameWindowPixmap(Harness(), XidOf(w));
        XImage *image = XGetImage(Harness(), kept, 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        XFreePixmap(Harness(), kept);
        if (!image) return pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) pixels.push_back(XGetPixel(image, x, y));
        XDestroyImage(image);
        return pixels;
    };
    // Painted whole first, then cut: what was painted outside the cut must not stay.
    own(60, 40);
    ASSERT_TRUE(SetWindowRgn(w, CreateEllipticRgn(0, 0, 60, 40), TRUE));
    std::vector<unsigned long> pixels = own(60, 40);
    ASSERT_EQ(pixels.size(), 60u * 40u);
    const win32::Rgn &shape = win32::FindWindow(w)->shape;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            unsigned long p = pixels[static_cast<size_t>(y) * 60 + x];
            if (shape.Contains(x, y))
                ASSERT_EQ(p >> 24, 0xFFu) << x << "," << y;
            else
                ASSERT_EQ(p, 0u) << x << "," << y;
        }
    ASSERT_TRUE(MoveWindow(w, 200, 200, 80, 60, TRUE));
    pixels = own(80, 60);
    ASSERT_EQ(pixels.size(), 80u * 60u);
    for (POINT p : std::vector<POINT>{{70, 10}, {10, 50}, {79, 59}, {0, 0}})
        EXPECT_EQ(pixels[static_cast<size_t>(p.y) * 80 + p.x], 0u) << p.x << "," << p.y;
    EXPECT_EQ(pixels[20 * 80 + 30] >> 24, 0xFFu);
    ReleaseDC(w, windowDc);
}

// The bitmap file read plainly: rows bottom-up, blue-green-red, padded to four bytes.
uint32_t FilePixel(const std::vector<uint8_t> &bytes, int x, int y) {
    uint32_t offset = Le32At(bytes, 10);
    int width = static_cast<int>(Le32At(bytes, 18)), height = static_cast<int>(Le32At(bytes, 22));
    size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    size_t p = offset + stride * static_cast<size_t>(height - 1 - y) + static_cast<size_t>(x) * 3;
    return uint32_t{bytes[p + 2]} << 16 | uint32_t{bytes[p + 1]} << 8 | bytes[p];
}

TEST_F(Win32, ResourcesLoadAsTheFilesHoldThem) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadBytes(std::string(LUNVARK_SOURCE_DIR) + "/resources/face.bmp", bytes));
    ASSERT_GT(bytes.size(), 54u);
    HBITMAP face = LoadBitmapW(win32::ModuleInstance(), MAKEINTRESOURCEW(101));
    ASSERT_NE(face, nullptr);
    auto *b = reinterpret_cast<win32::Bitmap *>(face);
    EXPECT_EQ(b->width, 349);
    EXPECT_EQ(b->height, 367);
    // In the display's layout, opaque where the display has alpha.
    for (POINT p : std::vector<POINT>{{0, 0}, {348, 0}, {0, 366}, {175, 171}, {200, 300}})
        EXPECT_EQ(b->pixels[p.y * b->stride + p.x],
                  FilePixel(bytes, p.x, p.y) | win32::host().alphaMask)
            << p.x << "," << p.y;

    HICON icon = LoadIconW(win32::ModuleInstance(), MAKEINTRESOURCEW(105));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconW(win32::ModuleInstance(), MAKEINTRESOURCEW(105)), icon);
    const auto &cardinals = win32::FindIcon(icon)->netWmIcon;
    ASSERT_GE(cardinals.size(), 2u + 64 * 64);
    EXPECT_EQ(cardinals[0], 64u);
    EXPECT_EQ(cardinals[1], 64u);
    EXPECT_EQ(cardinals[2] >> 24, 0xFFu);  // an empty mask: every pixel opaque
    EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), nullptr);
    EXPECT_EQ(LoadBitmapW(win32::ModuleInstance(), MAKEINTRESOURCEW(999)), nullptr);
    EXPECT_EQ(LoadBitmapW(win32::ModuleInstance(), L"face"), nullptr);
}

TEST_F(Win32, TheScreenContextGivesTheScreenSize) {
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 1024);
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 768);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

// Windows measures the primary monitor; RandR names one primary, or else lists them in order.
TEST(Win32Monitors, ThePrimaryIsRandrsPrimaryElseTheFirstElseTheScreen) {
    const RECT screen = {0, 0, 1600, 900}, left = {0, 0, 800, 600}, right = {800, 0, 1600, 900};
    const struct {
        const char *what;
        std::vector<win32::Monitor> monitors;
        RECT expected;
    } cases[] = {
        {"none listed", {}, screen},
        {"one", {{left, false}}, left},
        {"the primary second", {{left, false}, {right, true}}, right},
        {"the primary first", {{left, true}, {right, false}}, left},
        {"no primary", {{right, false}, {left, false}}, right},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RECT got = win32::ChoosePrimary(c.monitors, screen);
        EXPECT_EQ((std::vector<LONG>{got.left, got.top, got.right, got.bottom}),
                  (std::vector<LONG>{c.expected.left, c.expected.top, c.expected.right,
                                     c.expected.bottom}));
    }
}

TEST_F(Win32, TheScreenContextMeasuresThePrimaryMonitor) {
    x11test::Display *h = Harness();
    ::Window root = DefaultRootWindow(h);
    auto setMonitor = [&](const char *name, int x, int y, int width, int height, bool primary) {
        XRRMonitorInfo *m = XRRAllocateMonitor(h, 0);
        m->name = XInternAtom(h, name, False);
        m->primary = primary;
        m->x = x;
        m->y = y;
        m->width = width;
        m->height = height;
        m->mwidth = width / 4;
        m->mheight = height / 4;
        XRRSetMonitor(h, root, m);
        XRRFreeMonitors(m);
        XSync(h, False);
    };
    setMonitor("LEFT", 0, 0, 600, 768, false);
    setMonitor("RIGHT", 600, 0, 424, 500, true);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 424);
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 500);
    XRRDeleteMonitor(h, root, XInternAtom(h, "RIGHT", False));
    XSync(h, False);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 600);  // no primary: the one there is
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 768);
    XRRDeleteMonitor(h, root, XInternAtom(h, "LEFT", False));
    XSync(h, False);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 1024);  // the server's own monitor again
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 768);
    ReleaseDC(nullptr, screen);
}

// --- Failures ------------------------------------------------------------------------

// What the subset holds, to show a failed call left nothing half made.
struct Census {
    size_t windows, xids, dcs, bitmaps, regions, classes;
    unsigned serverWindows;
    bool operator==(const Census &) const = default;
};

Census Count() {
    const win32::Host &h = win32::host();
    XSync(h.display, False);
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    XQueryTree(Harness(), DefaultRootWindow(Harness()), &root, &parent, &children, &count);
    if (children) XFree(children);
    return {h.windows.live.size(),
            h.byXid.size(),
            h.dcs.live.size(),
            h.bitmaps.live.size(),
            h.regions.live.size(),
            h.classes.size(),
            count};
}

LRESULT CALLBACK QuietProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(Win32, AFailedAllocationIsAFailedCallWithNothingHalfMade) {
    WNDCLASSEXW quiet{};
    quiet.cbSize = sizeof quiet;
    quiet.lpfnWndProc = QuietProc;
    quiet.lpszClassName = L"quiet";
    HWND shaped = Make(0, 0, 100, 100, false);
    HDC windowDc = GetDC(shaped), memoryDc = CreateCompatibleDC(nullptr);
    HRGN left = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    HRGN right = Polygon({{20, 0}, {30, 0}, {30, 10}, {20, 10}});
    const POINT star[] = {{100, 10}, {160, 190}, {10, 80}, {190, 80}, {40, 190}};
    std::vector<HWND> made;
    made.reserve(100);
    struct Call {
        const char *what;
        std::function<bool()> call;  // true when the call succeeded
    };
    const Call calls[] = {
        {"RegisterClassExW", [&] { return RegisterClassExW(&quiet) != 0; }},
        {"CreateWindowExW",
         [&] {
             HWND w = CreateWindowExW(0, L"quiet", L"Quiet", WS_POPUP, 10, 10, 50, 50, nullptr,
                                      nullptr, nullptr, nullptr);
             if (w) made.push_back(w);
             return w != nullptr;
         }},
        {"CreateEllipticRgn", [] { return CreateEllipticRgn(0, 0, 50, 40) != nullptr; }},
        {"CreatePolygonRgn", [&] { return CreatePolygonRgn(star, 5, WINDING) != nullptr; }},
        {"CombineRgn", [&] { return CombineRgn(left, left, right, RGN_OR) != 0; }},
        {"SetWindowRgn", [&] { return SetWindowRgn(shaped, left, FALSE) != 0; }},
        {"CreateCompatibleDC", [] { return CreateCompatibleDC(nullptr) != nullptr; }},
        {"CreateCompatibleBitmap (memory)",
         [&] { return CreateCompatibleBitmap(memoryDc, 64, 64) != nullptr; }},
        {"CreateCompatibleBitmap (shared)",
         [&] { return CreateCompatibleBitmap(windowDc, 64, 64) != nullptr; }},
        {"LoadBitmapW",
         [] { return LoadBitmapW(win32::ModuleInstance(), MAKEINTRESOURCEW(101)) != nullptr; }},
    };
    for (const Call &c : calls) {
        SCOPED_TRACE(c.what);
        long failing = 0;
        for (; failing < 1000; ++failing) {
            Census before = Count();
            allocationFailed = false;
            allocationsBeforeFailure = failing;
            bool succeeded = c.call();
            allocationsBeforeFailure = -1;
            if (!allocationFailed) {
                EXPECT_TRUE(succeeded);
                break;
            }
            EXPECT_FALSE(succeeded) << "allocation " << failing << " failed";
            EXPECT_EQ(Count(), before) << "allocation " << failing << " failed";
        }
        EXPECT_GT(failing, 0) << "the call allocates nothing";
        EXPECT_LT(failing, 1000);
    }
    // The region that SetWindowRgn kept through its failures is the one it was given.
    XSync(win32::host().display, False);
    int count = 0, ordering = 0;
    XRectangle *rects =
        XShapeGetRectangles(Harness(), XidOf(shaped), ShapeBounding, &count, &ordering);
    EXPECT_TRUE(InRects(rects, count, 25, 5));
    EXPECT_FALSE(InRects(rects, count, 15, 5));
    XFree(rects);
    for (HWND w : made) DestroyWindow(w);
}

TEST_F(Win32, BitmapsFallBackToPlainPixelsWhenSharedMemoryFails) {
    struct Case {
        const char *what;
        ShmFault fault;
        bool earlierError;  // a request just before fails: its error is not the attach's
        bool shared;        // the bitmap still gets a shared segment
    };
    const Case cases[] = {
        {"the segment cannot be mapped", ShmFault::MapRefused, false, false},
        {"the server refuses the attach", ShmFault::AttachRefused, false, false},
        {"an earlier request fails", ShmFault::Nothing, true, true},
    };
    static int othersSeen;
    HWND w = Make(40, 50, 20, 10, true);
    HDC windowDc = GetDC(w);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        othersSeen = 0;
        XErrorHandler outer = XSetErrorHandler([](Display *, XErrorEvent *) {
            ++othersSeen;
            return 0;
        });
        shmFault = c.fault;
        if (c.earlierError) XMapWindow(win32::host().display, 1);  // no such window
        HBITMAP b = CreateCompatibleBitmap(windowDc, 30, 30);
        shmFault = ShmFault::Nothing;
        XSync(win32::host().display, False);
        XSetErrorHandler(outer);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<win32::Bitmap *>(b)->shmImage != nullptr, c.shared);
        EXPECT_EQ(othersSeen, c.earlierError ? 1 : 0);  // the attach's own are not passed on
        HDC dc = CreateCompatibleDC(windowDc);
        SelectObject(dc, b);
        std::fill(PixelsOf(b), PixelsOf(b) + 30 * 30, 0x2468ACu);
        EXPECT_TRUE(BitBlt(windowDc, 0, 0, 30, 30, dc, 0, 0, SRCCOPY));
        XSync(win32::host().display, False);
        EXPECT_EQ(x11test::ReadPixel(Harness(), 45, 52), 0x2468ACu);
        // A refused attach rightly stops every later bitmap from trying; the next case
        // starts as a fresh display would.
        win32::host().shmBroken = false;
    }
}

// --- The clock -----------------------------------------------------------------------

TEST(Win32Clock, TheTickCountMovesInWholeTicks) {
    // Every value is the millisecond count at some tick k: floor(k * 15.625).
    // A few ticks' worth of values, however long a busy machine keeps this thread waiting.
    std::vector<DWORD> values;
    auto until = std::chrono::steady_clock::now() + 20s;
    while (values.size() < 12 && std::chrono::steady_clock::now() < until) {
        DWORD t = GetTickCount();
        if (values.empty() || values.back() != t) values.push_back(t);
    }
    ASSERT_EQ(values.size(), 12u);
    for (DWORD v : values) {
        uint64_t k = (uint64_t{v} * 1000 + 15624) / 15625;
        EXPECT_EQ(k * 15625 / 1000, v);
    }
}

TEST_F(Win32, SleepWaitsAtLeastItsTimeAndWakesForInput) {
    // Nothing may be waiting on the connection, or Sleep rightly returns at once.
    XSync(win32::host().display, False);
    Pump();
    auto start = std::chrono::steady_clock::now();
    Sleep(20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);

    Make(100, 100, 200, 200, true);
    std::thread hand([] {
        x11test::Display *d = XOpenDisplay(TestServer().name().c_str());
        std::this_thread::sleep_for(300ms);
        x11test::MovePointer(d, 150, 150);
        XCloseDisplay(d);
    });
    start = std::chrono::steady_clock::now();
    Sleep(120000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    hand.join();
}

// --- Without a display, and losing it ----------------------------------------------------

struct Ended {
    int status = 0;
    std::string errors;  // what it wrote on stderr
};

// Runs a program with its stderr captured to its end; `inChild` prepares the child before
// the program starts, `meanwhile` runs beside it (and may end it).
Ended RunToEnd(const char *program, const char *arg, const std::function<void()> &inChild,
               const std::function<void(pid_t)> &meanwhile = {}) {
    Ended ended;
    int err[2];
    if (pipe(err) != 0) return {-1, "no pipe"};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], STDERR_FILENO);
        close(err[0]);
        inChild();
        execl(program, program, arg, static_cast<char *>(nullptr));
        _exit(127);
    }
    close(err[1]);
    if (meanwhile) meanwhile(pid);
    char buf[256];
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;)
        ended.errors.append(buf, static_cast<size_t>(n));
    close(err[0]);
    waitpid(pid, &ended.status, 0);
    return ended;
}

TEST(Win32Program, WithoutADisplayItSaysSoOnceAndExitsWithZero) {
    Ended e = RunToEnd(LUNVARK_PROGRAM, nullptr, [] { unsetenv("DISPLAY"); });
    ASSERT_TRUE(WIFEXITED(e.status));
    EXPECT_EQ(WEXITSTATUS(e.status), 0);
    EXPECT_EQ(std::count(e.errors.begin(), e.errors.end(), '\n'), 1) << e.errors;
    EXPECT_NE(e.errors.find("cannot open display"), std::string::npos) << e.errors;
}

// This program run with the flag: a window, and the queue pumped until the connection goes.
constexpr char PUMP_FLAG[] = "--pump-until-the-display-goes";

int PumpUntilTheDisplayGoes() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"doomed";
    RegisterClassExW(&wc);
    HWND w = CreateWindowExW(0, L"doomed", L"doomed", WS_POPUP, 10, 10, 40, 40, nullptr, nullptr,
                             nullptr, nullptr);
    if (!w) return 2;
    ShowWindow(w, SW_SHOWDEFAULT);
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(10);
    }
}

// The server closes the connection (as xkill or a server reset does): the program ends at
// once with the one line, and through exit() with status 0.
TEST(Win32Program, LosingTheDisplayEndsItWithOneLineAndStatusZero) {
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    auto ended = [](pid_t pid) {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) == 0 &&
               info.si_pid == pid;
    };
    Ended e = RunToEnd(
        self.c_str(), PUMP_FLAG, [] {},
        [&](pid_t pid) {
            x11test::Window doomed = x11test::WaitForWindow(Harness(), "doomed");
            if (doomed) XKillClient(Harness(), doomed);
            XSync(Harness(), False);
            if (!doomed || !x11test::WaitUntil([&] { return ended(pid); })) kill(pid, SIGKILL);
        });
    ASSERT_TRUE(WIFEXITED(e.status)) << "ended by signal " << WTERMSIG(e.status);
    EXPECT_EQ(WEXITSTATUS(e.status), 0);
    EXPECT_EQ(e.errors, "win32_test: lost display \"" + TestServer().name() + "\"\n");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::string(argv[1]) == PUMP_FLAG) return PumpUntilTheDisplayGoes();
    return RunTestsOnXvfb(argc, argv, 1024, 768, ROOT_COLOUR);
}
