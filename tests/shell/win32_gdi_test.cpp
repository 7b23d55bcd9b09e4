// Device contexts and bitmaps: blits clipped as GDI clips them, blits to a window read
// back from the screen, the shape's transparency, and shared memory refused.
#include "win32_test.h"

namespace {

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
    // Bitmaps made like either context show the same.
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
    // Changed rows: the top one whole, two close together, one far below, the bottom corner,
    // and side by side a tall column and a short one that ends within it.
    auto second = [&](int x, int y) {
        bool changed = y == 0 || (y >= 20 && y <= 22 && x >= 5 && x <= 7) ||
                       (y == 30 && x == W - 1) || (y == 70 && x == 30) || (y == H - 1 && x == 0) ||
                       (y >= 40 && y < 52 && x == 10) || (y >= 44 && y < 47 && x >= 50 && x < 53);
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
    // What the server refused, which in the program would end it: a clip out of order.
    static int refused;
    refused = 0;
    XErrorHandler outer = XSetErrorHandler([](Display *d, XErrorEvent *) {
        refused += d == win32::host().display;
        return 0;
    });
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
    XSync(win32::host().display, False);
    XSetErrorHandler(outer);
    EXPECT_EQ(refused, 0);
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

TEST_F(Win32, BitmapsFallBackToPlainPixelsWhenSharedMemoryFails) {
    struct Case {
        const char *what;
        ShmFault fault;
        bool earlierError;  // a request just before fails: its error is not the attach's
        bool shared;        // the window's pixels still get a shared segment
    };
    const Case cases[] = {
        {"the segment cannot be mapped", ShmFault::MapRefused, false, false},
        {"the server refuses the attach", ShmFault::AttachRefused, false, false},
        {"an earlier request fails", ShmFault::Nothing, true, true},
    };
    static int othersSeen;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HWND w = Make(40, 50, 20, 10, true);  // its pixels are given room at its first blit
        HDC windowDc = GetDC(w), dc = CreateCompatibleDC(windowDc);
        HBITMAP b = CreateCompatibleBitmap(windowDc, 30, 30);
        ASSERT_NE(b, nullptr);
        SelectObject(dc, b);
        std::fill(PixelsOf(b), PixelsOf(b) + 30 * 30, 0x2468ACu);
        othersSeen = 0;
        XErrorHandler outer = XSetErrorHandler([](Display *, XErrorEvent *) {
            ++othersSeen;
            return 0;
        });
        shmFault = c.fault;
        if (c.earlierError) XMapWindow(win32::host().display, 1);  // no such window
        EXPECT_TRUE(BitBlt(windowDc, 0, 0, 30, 30, dc, 0, 0, SRCCOPY));
        shmFault = ShmFault::Nothing;
        XSync(win32::host().display, False);
        XSetErrorHandler(outer);
        ASSERT_NE(win32::FindWindow(w)->mirror, nullptr);
        EXPECT_EQ(win32::FindWindow(w)->mirror->shmImage != nullptr, c.shared);
        EXPECT_EQ(othersSeen, c.earlierError ? 1 : 0);  // the attach's own are not passed on
        EXPECT_EQ(x11test::ReadPixel(Harness(), 45, 52), 0x2468ACu);
        DestroyWindow(w);
        windows.pop_back();
        // A refused attach rightly stops every later bitmap from trying; the next case
        // starts as a fresh display would.
        win32::host().shmBroken = false;
    }
}

}  // namespace
