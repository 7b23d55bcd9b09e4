// The move loop of SC_MOVE, with and without a window manager that takes the pointer.
#include "win32_test.h"

namespace {

// Presses at a root point and hands the rest of the gesture to a thread, since the move
// loop holds this one until the release. `afterPress` runs before the press is taken,
// `midway` on the hand's thread after the first half of the moves.
void Gesture(int x, int y, std::vector<POINT> moves, const std::function<void()> &afterPress = {},
             const std::function<void()> &midway = {}) {
    x11test::MovePointer(Harness(), x, y);
    x11test::PressButton(Harness());
    SyncInput();
    if (afterPress) afterPress();
    std::thread hand([moves, midway] {
        x11test::Display *d = XOpenDisplay(TestServer().name().c_str());
        std::this_thread::sleep_for(200ms);
        for (size_t i = 0; i < moves.size(); ++i) {
            if (midway && i == moves.size() / 2) midway();
            x11test::MovePointer(d, moves[i].x, moves[i].y);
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
    // The press is queued before the server's notice that it has read the window's pixels
    // last shown, and the loop's paint shows the picture again.
    HWND w = Make(500, 300, 100, 80, true);
    HDC windowDc = GetDC(w);
    HDC buffer = CreateCompatibleDC(windowDc);
    HBITMAP picture = CreateCompatibleBitmap(windowDc, 100, 80);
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
        ASSERT_TRUE(win32::FindWindow(w)->mirror && win32::FindWindow(w)->mirror->shmImage);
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

// A real manager takes the move and is killed in the middle of it: the window goes on
// following the pointer under the loop's own grab, to the end of the gesture.
TEST_F(Win32, TheMoveGoesOnWhenTheManagerDiesInTheMiddleOfIt) {
    int manager = x11test::StartProgram({"openbox"}, TestServer().name(), "/tmp", "/tmp");
    ASSERT_GT(manager, 0);
    ASSERT_TRUE(x11test::WaitUntil([&] {
        return !x11test::WindowProperty(Harness(), DefaultRootWindow(Harness()),
                                        "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1)
                    .empty();
    }));
    // The announcement can come before the manager takes new windows: shown again until
    // it has framed this one.
    HWND w = Make(300, 300, 100, 80, true);
    auto framed = [&] { return win32::FindWindow(w)->parent != DefaultRootWindow(Harness()); };
    for (int tries = 0; tries < 10 && !framed(); ++tries) {
        ShowWindow(w, SW_HIDE);
        ShowWindow(w, SW_SHOWDEFAULT);
        PumpUntil(framed, 2s);
    }
    ASSERT_TRUE(framed());
    seen.clear();
    dragOnPress = true;
    bool managerMoved = false;
    Gesture(320, 320, {{345, 335}, {370, 350}, {395, 365}, {420, 380}}, {}, [&] {
        // The manager has the move: the window already stands where it took it.
        auto placed = x11test::GetGeometry(Harness(), XidOf(w));
        managerMoved = placed && placed->x == 350 && placed->y == 330;
        kill(-manager, SIGKILL);
        waitpid(manager, nullptr, 0);
        std::this_thread::sleep_for(200ms);
    });
    WithdrawManager();
    EXPECT_TRUE(managerMoved);
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ((std::vector<LONG>{r.left, r.top}), (std::vector<LONG>{400, 360}));
    XSync(win32::host().display, False);
    ::Window child;
    int x = 0, y = 0;
    XTranslateCoordinates(Harness(), XidOf(w), DefaultRootWindow(Harness()), 0, 0, &x, &y, &child);
    EXPECT_EQ((std::vector<int>{x, y}), (std::vector<int>{400, 360}));
}

}  // namespace
