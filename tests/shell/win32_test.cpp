// The Win32 subset against a real Xvfb: the shared fixture, the failures on demand, and
// the one main that starts the server for every test of the program.
#include "win32_test.h"

// Failures on demand. Allocations: the n-th one from now on this thread fails, as the
// library's do when memory runs out.
thread_local long allocationsBeforeFailure = -1;
// Set at the moment an injected failure fires, so a test can tell that its countdown was reached.
// Nothing in this file sets it back to false.
thread_local bool allocationFailed = false;

void *operator new(std::size_t size) {
    // The test reads the counter before lowering it: 0 fails the very next allocation, 2 lets two
    // through and fails the third. The failing call leaves it at -1, which switches injection off
    // again, so one setting gives one failure.
    if (allocationsBeforeFailure >= 0 && allocationsBeforeFailure-- == 0) {
        allocationFailed = true;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would pass for exhausted memory, so a zero size asks for
    // one byte.
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return operator new(size); }
// Goes through the throwing form so that the countdown covers these calls too; the injected
// failure then comes out as a null return.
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

ShmFault shmFault = ShmFault::Nothing;

extern "C" void *__real_shmat(int id, const void *address, int flags);
extern "C" void *__wrap_shmat(int id, const void *address, int flags) {
    if (shmFault == ShmFault::MapRefused) {
        errno = ENOMEM;
        // shmat reports failure as -1 cast to a pointer, with the reason in errno; a null here
        // would not read as a failure.
        return reinterpret_cast<void *>(-1);
    }
    return __real_shmat(id, address, flags);
}

extern "C" Bool __real_XShmAttach(Display *d, XShmSegmentInfo *info);
extern "C" Bool __wrap_XShmAttach(Display *d, XShmSegmentInfo *info) {
    if (shmFault != ShmFault::AttachRefused) return __real_XShmAttach(d, info);
    // The request really goes out, but with an invalid segment id, so the refusal comes from the
    // server as an X error after this call has returned. The copy keeps the caller's shmid intact,
    // and shmseg is copied back because XShmAttach fills it in.
    XShmSegmentInfo bogus = *info;
    bogus.shmid = -1;
    Bool sent = __real_XShmAttach(d, &bogus);
    info->shmseg = bogus.shmseg;
    return sent;
}

std::vector<Seen> seen;
bool inMoveLoop = false;
bool validatePaint = true;
bool dragOnPress = false;
HDC paintBuffer = nullptr;

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Recorded before any handling, so messages sent while this one is handled follow it in the
    // list.
    seen.push_back({msg, wParam, lParam, inMoveLoop});
    if (msg == WM_PAINT && paintBuffer) {
        RECT client;
        GetClientRect(hwnd, &client);
        BitBlt(paintBuffer, 0, 0, 1, 1, paintBuffer, 1, 0, SRCCOPY);
        BitBlt(GetDC(hwnd), 0, 0, client.right, client.bottom, paintBuffer, 0, 0, SRCCOPY);
    }
    if (msg == WM_PAINT && !validatePaint) return 0;
    if (msg == WM_LBUTTONDOWN && dragOnPress) {
        inMoveLoop = true;
        // Comes back into this procedure before returning, so everything recorded until then
        // carries the flag, this message included; the button press that started it does not.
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

void SyncInput() {
    // The order matters: the first round trip makes the server process the harness's input, the
    // second collects the events that input caused. False keeps those events queued.
    XSync(Harness(), False);
    XSync(win32::host().display, False);
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // PeekMessageW returns true for WM_QUIT as well, so it is dropped here and the rest of the
        // queue still gets dispatched.
        if (msg.message == WM_QUIT) continue;
        DispatchMessageW(&msg);
    }
}

bool PumpUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout) {
    return x11test::WaitUntil(
        [&] {
            Pump();
            return condition();
        },
        timeout);
}

bool Saw(UINT message) {
    for (const Seen &s : seen)
        if (s.message == message) return true;
    return false;
}

uint32_t *PixelsOf(HBITMAP b) { return reinterpret_cast<win32::Bitmap *>(b)->pixels; }

bool InRects(const XRectangle *rects, int count, int x, int y) {
    // Right and bottom edges are outside: x 10 with width 5 covers 10 to 14.
    for (int i = 0; i < count; ++i)
        if (x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y &&
            y < rects[i].y + rects[i].height)
            return true;
    return false;
}

HRGN Polygon(std::vector<POINT> points) {
    return CreatePolygonRgn(points.data(), static_cast<int>(points.size()), WINDING);
}

// For the display test's child: a window, and the queue pumped until the connection goes.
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
    // The loop has no exit of its own, so the process can end only from inside one of these calls.
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(10);
    }
}

int main(int argc, char **argv) {
    // Checked before anything else, or the child would start a server and run the whole suite
    // itself.
    if (argc == 2 && std::string(argv[1]) == PUMP_FLAG) return PumpUntilTheDisplayGoes();
    return RunTestsOnXvfb(argc, argv, 1024, 768, ROOT_COLOUR);
}
