// The message queue: its order, pointer packing, leave tracking, the shape's clip of
// pointer messages, and the manager's close.
#include "win32_test.h"

namespace {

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

}  // namespace
