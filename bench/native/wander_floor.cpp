// The floor the wander sets: the program's own window, shaped and painted once, making the
// program's moves at the program's pace, with no frames composed and no sound. What the X
// server spends on it is what any window of this size and shape costs it by moving; the
// rest of what it spends on the program is the program's. Runs until it is killed.
#include <cstdlib>

#include "compose.h"
#include "host.h"
#include "main_loop.h"
#include "shiver.h"
#include "window.h"

int main() {
    appInstance = win32::ModuleInstance();
    if (!CreateMainWindow(appInstance)) return 1;
    ApplyWindowShape(mainWindow);
    ShowWindow(mainWindow, SW_SHOWDEFAULT);
    LoadArtwork();
    HDC screen = GetDC(nullptr);
    screenLimits = {GetDeviceCaps(screen, HORZRES), GetDeviceCaps(screen, VERTRES)};
    ReleaseDC(nullptr, screen);
    ComposeFrame();
    ShiverSeed(GetTickCount());
    for (;;) {
        MSG message;
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) return 0;
            DispatchMessageW(&message);
        } else if (FrameDue(GetTickCount(), lastFrameTick)) {
            lastFrameTick = GetTickCount();
            WanderStep();
        } else {
            Sleep(1);
        }
    }
}
