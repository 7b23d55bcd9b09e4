// Start-up, the paced main loop and the wandering window. The small decisions of the loop
// are pure functions here so they can be tried without a window.
#pragma once
#include <windows.h>

#include <cstdint>

struct DragState {
    uint8_t dragging;     // set by WindowProc when a press starts a drag
    int32_t settleCount;  // frames counted while dragging; the main loop's alone
};

struct ScreenLimits {
    int32_t screenWidth;
    int32_t screenHeight;
};

struct WindowCorner {
    int32_t left;
    int32_t top;
};

extern DragState dragState;
extern ScreenLimits screenLimits;  // 2000 x 2000 until start-up reads the screen
extern uint32_t lastFrameTick;
extern TRACKMOUSEEVENT leaveTracking;

constexpr uint32_t FRAME_INTERVAL_MS = 90;
constexpr int32_t SETTLE_FRAMES = 10;
constexpr int32_t SCREEN_MARGIN = 200;
// The window is created at this corner and size; the first wander step makes it larger.
constexpr int WINDOW_START_X = 100;
constexpr int WINDOW_START_Y = 100;
constexpr int WINDOW_START_SIZE = 365;
constexpr int WANDER_WINDOW_SIZE = 400;

// Unsigned subtraction, so the test stays right when the tick count wraps.
constexpr bool FrameDue(uint32_t now, uint32_t lastTick) {
    return static_cast<uint32_t>(now - lastTick) > FRAME_INTERVAL_MS;
}

// The upper clamps come last and win on a screen smaller than the margin.
constexpr WindowCorner ClampCorner(WindowCorner corner, ScreenLimits limits) {
    if (corner.left < 0) corner.left = 0;
    if (corner.top < 0) corner.top = 0;
    if (corner.left > limits.screenWidth - SCREEN_MARGIN)
        corner.left = limits.screenWidth - SCREEN_MARGIN;
    if (corner.top > limits.screenHeight - SCREEN_MARGIN)
        corner.top = limits.screenHeight - SCREEN_MARGIN;
    return corner;
}

// Counts one frame of a settling drag; true when the frame may make a wander step, which
// it may not while dragging, also not in the frame that ends the settling.
constexpr bool SettleDrag(DragState &drag) {
    if (!drag.dragging) return true;
    drag.settleCount += 1;
    if (drag.settleCount > SETTLE_FRAMES) {
        drag.dragging = 0;
        drag.settleCount = 0;
    }
    return false;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);
// Everything wWinMain does before the main loop, in its fixed order; false when the window
// cannot be created, and then nothing else has happened.
bool StartUp(HINSTANCE instance, int showCommand);
int RunMainLoop();
void RunFrame();
void WanderStep();
