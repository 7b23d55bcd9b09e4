// Start reading at MESSAGE_HANDLERS: one named handler per message the window answers.
#include "window_proc.h"

#include <cstdint>

#include "audio_engine.h"
#include "compose.h"
#include "hot_spots.h"
#include "main_loop.h"
#include "transport.h"
#include "window.h"

static void Destroyed(HWND, WPARAM, LPARAM) {
    BASS_Free();
    PostQuitMessage(0);
}

// WM_MOVE, WM_WINDOWPOSCHANGED and WM_LBUTTONUP end a drag; the settle count is the main
// loop's and stays as it is.
static void Moved(HWND, WPARAM, LPARAM) { dragState.dragging = 0; }

// No BeginPaint: ComposeFrame borrows the window's context itself.
static void Paint(HWND window, WPARAM, LPARAM) {
    ComposeFrame();
    ValidateRect(window, nullptr);
}

static void Ignore(HWND, WPARAM, LPARAM) {}

static void KeyDown(HWND window, WPARAM key, LPARAM) {
    if (key == VK_ESCAPE) SendMessageW(window, WM_CLOSE, 0, 0);
}

static void PointerMoved(HWND, WPARAM, LPARAM position) {
    RecordPointer(static_cast<uint32_t>(position));
}

// dragging is set before the send, so every message of the system's move loop finds it set.
static void StartDrag() {
    dragState.dragging = 1;
    SendMessageW(mainWindow, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

// Indexed by ClickAction.
static void (*const CLICK_OPERATIONS[])() = {PreviousTrack, NextTrack, TogglePause, StartDrag};
static_assert(sizeof CLICK_OPERATIONS / sizeof CLICK_OPERATIONS[0] ==
              static_cast<int>(ClickAction::Drag) + 1);

static void ButtonDown(HWND, WPARAM, LPARAM position) {
    RecordPointer(static_cast<uint32_t>(position));
    ClickAction action = HitTestClick(pointerState.x, pointerState.y);
    CLICK_OPERATIONS[static_cast<int>(action)]();
}

static void ButtonUp(HWND, WPARAM, LPARAM position) {
    RecordPointer(static_cast<uint32_t>(position));
    dragState.dragging = 0;
}

static void PointerLeft(HWND, WPARAM, LPARAM) { ClearHover(); }

struct MessageHandler {
    UINT message;
    void (*handle)(HWND window, WPARAM wParam, LPARAM lParam);
};

static const MessageHandler MESSAGE_HANDLERS[] = {
    {WM_DESTROY, Destroyed},
    {WM_MOVE, Moved},
    {WM_PAINT, Paint},
    {WM_ERASEBKGND, Ignore},
    {WM_WINDOWPOSCHANGED, Moved},
    {WM_KEYDOWN, KeyDown},
    {WM_MOUSEMOVE, PointerMoved},
    {WM_LBUTTONDOWN, ButtonDown},
    {WM_LBUTTONUP, ButtonUp},
    {WM_SIZING, Ignore},
    {WM_CAPTURECHANGED, PointerLeft},
    {WM_NCMOUSELEAVE, PointerLeft},
    {WM_MOUSELEAVE, PointerLeft},
};
static_assert(sizeof MESSAGE_HANDLERS / sizeof MESSAGE_HANDLERS[0] == 13);

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    for (const MessageHandler &handler : MESSAGE_HANDLERS) {
        if (handler.message == message) {
            handler.handle(window, wParam, lParam);
            return 0;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
