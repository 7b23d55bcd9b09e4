/*
 * Brings up the window, artwork, audio and playlist, then serves window messages and timed frames
 * until WM_QUIT. A frame runs only when the queue is empty and more than 90 ms have passed since
 * lastFrameTick. It composes the picture and, unless a drag is settling, moves the window a step.
 * WindowProc changes dragState.dragging while messages are dispatched, and RunFrame acts on it.
 */
#include "main_loop.h"

#include "audio_engine.h"
#include "compose.h"
#include "hot_spots.h"
#include "shiver.h"
#include "track_table.h"
#include "transport.h"
#include "window.h"

DragState dragState;
ScreenLimits screenLimits = {2000, 2000};
uint32_t lastFrameTick;
TRACKMOUSEEVENT leaveTracking;

static MSG message;

static void ReadScreenLimits() {
    HDC screen = GetDC(nullptr);
    screenLimits.screenWidth = GetDeviceCaps(screen, HORZRES);
    screenLimits.screenHeight = GetDeviceCaps(screen, VERTRES);
    ReleaseDC(nullptr, screen);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int showCommand) {
    return StartUp(instance, showCommand) ? RunMainLoop() : 0;
}

bool StartUp(HINSTANCE instance, int showCommand) {
    appInstance = instance;
    lastFrameTick = 0;
    if (!CreateMainWindow(appInstance)) return false;
    ApplyWindowShape(mainWindow);
    ShowWindow(mainWindow, showCommand);
    // The first WM_PAINT arrives inside this call, before the artwork exists: it shows
    // nothing but takes its draws from the generator's initial sequence.
    UpdateWindow(mainWindow);
    LoadArtwork();
    BASS_Init(-1, 44100, 0, mainWindow, nullptr);
    ReadScreenLimits();
    LoadPlaylist();
    StartPlayback();
    ComposeFrame();
    ShiverSeed(GetTickCount());
    leaveTracking = {sizeof(TRACKMOUSEEVENT), TME_LEAVE, mainWindow, 0};
    dragState.settleCount = 0;
    return true;
}

// Never waits on the queue: the frames are paced by the tick count alone.
int RunMainLoop() {
    for (;;) {
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) return static_cast<int>(message.wParam);
            TranslateMessage(&message);
            DispatchMessageW(&message);
        } else if (FrameDue(GetTickCount(), lastFrameTick)) {
            RunFrame();
        } else {
            Sleep(1);
        }
    }
}

void RunFrame() {
    AdvanceIfStopped();
    // A leave request is used up once WM_MOUSELEAVE is posted, so each frame asks again.
    TrackMouseEvent(&leaveTracking);
    UpdateHover();
    // Taken before composing, so drawing time counts towards the 90 ms instead of adding to it.
    lastFrameTick = GetTickCount();
    ComposeFrame();
    if (SettleDrag(dragState)) WanderStep();
}

void WanderStep() {
    RECT rect = {0, 0, 0, 0};
    GetWindowRect(mainWindow, &rect);
    // The clamp acts on the corner before the step: on a 1920-pixel-wide screen a left of 1800
    // becomes 1720, then dx is added. A step may thus leave the range until the next clamp.
    WindowCorner corner = ClampCorner({rect.left, rect.top}, screenLimits);
    int32_t dy = WanderDelta(ShiverNext());
    int32_t dx = WanderDelta(ShiverNext());
    MoveWindow(mainWindow, corner.left + dx, corner.top + dy, WANDER_WINDOW_SIZE,
               WANDER_WINDOW_SIZE, TRUE);
}
