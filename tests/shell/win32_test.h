// What the Win32 subset's tests share: one private Xvfb for the whole program (its main
// is in win32_test.cpp), a recording window procedure, the queue pumped, and failures on
// demand. The tests are in one file per file of win32/.
#pragma once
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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "byte_files.h"
#include "host.h"
#include "little_endian.h"
#include "test_display.h"

// Failures on demand. Allocations: the n-th one from now on this thread fails, as the
// library's do when memory runs out.
extern thread_local long allocationsBeforeFailure;
extern thread_local bool allocationFailed;

// Shared memory (linked with --wrap): the subset's shmat can be refused, and its attach
// request refused by the server.
enum class ShmFault { Nothing, MapRefused, AttachRefused };
extern ShmFault shmFault;

using namespace std::chrono_literals;

constexpr uint32_t ROOT_COLOUR = 0x3366CC;

struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool inMoveLoop;
    bool operator==(const Seen &) const = default;
};

extern std::vector<Seen> seen;
extern bool inMoveLoop;
extern bool validatePaint;
extern bool dragOnPress;
extern HDC
    paintBuffer;  // when set, a paint writes into its bitmap and shows it, as the shell's does

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
std::vector<UINT> MessagesOf(const std::vector<Seen> &list);
::Window XidOf(HWND hwnd);
// Makes sure every event the harness's input caused has reached the subset's connection.
void SyncInput();
void Pump();
// Pumps until the condition holds, for input that the server delivers in its own time.
bool PumpUntil(const std::function<bool()> &condition,
               std::chrono::milliseconds timeout = x11test::DEFAULT_TIMEOUT);
bool Saw(UINT message);
uint32_t *PixelsOf(HBITMAP b);
bool InRects(const XRectangle *rects, int count, int x, int y);
HRGN Polygon(std::vector<POINT> points);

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

// This program run with the flag: a window, and the queue pumped until the connection goes.
constexpr char PUMP_FLAG[] = "--pump-until-the-display-goes";
