// Failed allocations are failed calls with nothing half made.
#include "win32_test.h"

namespace {

// What the subset holds, to show a failed call left nothing half made.
struct Census {
    // Handle counts on the program's side; a handle entered in one table but dropped on failure
    // without being removed shows up as a difference.
    size_t windows, xids, dcs, bitmaps, regions, classes;
    // Top-level windows as the server lists them, which catches a window created there but never
    // recorded in the tables above.
    unsigned serverWindows;
    bool operator==(const Census &) const = default;
};

Census Count() {
    const win32::Host &h = win32::host();
    // The tree is queried over the harness's own connection, so requests still buffered on the
    // program's connection must be carried out first or the count would be stale.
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
    // The window case calls push_back while a failure is armed; reserving now keeps the vector
    // from reallocating there.
    made.reserve(100);
    struct Call {
        const char *what;
        std::function<bool()> call;  // true when the call succeeded
    };
    // Order matters: the class must be registered before a window can use it, and CombineRgn must
    // have joined the two squares in `left` before SetWindowRgn takes it.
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
        {"CreateCompatibleBitmap (a memory context)",
         [&] { return CreateCompatibleBitmap(memoryDc, 64, 64) != nullptr; }},
        {"CreateCompatibleBitmap (the window's context)",
         [&] { return CreateCompatibleBitmap(windowDc, 64, 64) != nullptr; }},
        {"LoadBitmapW",
         [] { return LoadBitmapW(win32::ModuleInstance(), MAKEINTRESOURCEW(101)) != nullptr; }},
    };
    for (const Call &c : calls) {
        SCOPED_TRACE(c.what);
        long failing = 0;
        // Fails the first allocation, then the second, and so on, until the call completes
        // untouched. A call that makes three allocations fails with 0, 1 and 2, then succeeds and
        // leaves `failing` at 3.
        for (; failing < 1000; ++failing) {
            Census before = Count();
            allocationFailed = false;
            allocationsBeforeFailure = failing;
            bool succeeded = c.call();
            // Disarmed before the checks, so that allocations made by the expectations or Count
            // cannot be the ones that fail.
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
    // The squares span x 0 to 10 and 20 to 30. A point at 25 needs the combined region, and the
    // gap at 15 would be covered if the window had no shape.
    EXPECT_TRUE(InRects(rects, count, 25, 5));
    EXPECT_FALSE(InRects(rects, count, 15, 5));
    XFree(rects);
    for (HWND w : made) DestroyWindow(w);
}

}  // namespace
