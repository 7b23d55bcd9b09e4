// The window calls: showing, updating, moving, the rectangles, and bad handles.
#include "win32_test.h"

namespace {

// Takes one window from hidden to shown, moved and hidden again. Each step is checked from the
// messages RecordingProc stored, from the rectangles, or from what the server tells the harness's
// separate connection.
TEST_F(Win32, ShowUpdateMoveAndTheRectangles) {
    HWND w = Make(100, 120, 365, 365, false);
    UpdateWindow(w);
    EXPECT_FALSE(Saw(WM_PAINT));  // hidden: nothing to paint
    // The result is the earlier visibility, not success: false here because the window was hidden,
    // true for the SW_HIDE further down.
    EXPECT_FALSE(ShowWindow(w, SW_SHOWDEFAULT));
    UpdateWindow(w);
    // The first update's paint validated the window, so this one must not add a second WM_PAINT.
    UpdateWindow(w);
    EXPECT_EQ(MessagesOf(seen), (std::vector<UINT>{WM_WINDOWPOSCHANGED, WM_PAINT}));

    seen.clear();
    EXPECT_TRUE(MoveWindow(w, 90, 80, 400, 400, TRUE));
    // Nothing is pumped after the move, so the list holds just what MoveWindow sent directly.
    EXPECT_EQ(MessagesOf(seen), std::vector<UINT>{WM_WINDOWPOSCHANGED});
    RECT r, c;
    EXPECT_TRUE(GetWindowRect(w, &r));
    EXPECT_TRUE(GetClientRect(w, &c));
    // Screen coordinates with exclusive edges: 90 + 400 = 490 and 80 + 400 = 480. The client
    // rectangle has the same size but starts at 0,0.
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
              (std::vector<LONG>{90, 80, 490, 480}));
    EXPECT_EQ((std::vector<LONG>{c.left, c.top, c.right, c.bottom}),
              (std::vector<LONG>{0, 0, 400, 400}));
    // The harness asks over another connection, so the move must have reached the server first.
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
    // This serial number rises with each request Xlib queues, even one not yet sent, so an equal
    // value afterwards proves that none was made.
    const unsigned long before = NextRequest(win32::host().display);
    EXPECT_TRUE(MoveWindow(w, 90, 80, 400, 400, TRUE));
    EXPECT_EQ(NextRequest(win32::host().display), before);
    EXPECT_EQ(MessagesOf(seen), std::vector<UINT>{WM_WINDOWPOSCHANGED});

    EXPECT_TRUE(ShowWindow(w, SW_HIDE));
    XSync(win32::host().display, False);
    EXPECT_FALSE(x11test::GetGeometry(Harness(), XidOf(w))->mapped);
}

TEST_F(Win32, BadHandlesFailWithoutHarm) {
    // Non-null and pointing at readable memory that is no window, so a null check alone would not
    // reject it.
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
    // Success would give a non-zero class atom, so 0 means failure.
    EXPECT_EQ(RegisterClassExW(nullptr), 0);
}

}  // namespace
