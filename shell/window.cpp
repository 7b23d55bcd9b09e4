#include "window.h"

#include <cstdint>

#include "main_loop.h"
#include "window_proc.h"

HINSTANCE appInstance;
HWND mainWindow;

constexpr const wchar_t *WINDOW_CLASS = L"lunvarkwc";
constexpr WORD ICON_RESOURCE = 105;
constexpr WORD FACE_RESOURCE = 101;
constexpr WORD CONTROLS_RESOURCE = 102;
constexpr WORD TITLES_RESOURCE = 103;

// Kept for the whole run, like the memory contexts they are selected into.
static Surface faceSurface, controlSurface, titleSurface, backSurface;
static HBITMAP faceBitmap, controlBitmap, titleBitmap, backBitmap;

HWND CreateMainWindow(HINSTANCE instance) {
    WNDCLASSEXW windowClass;
    windowClass.cbSize = sizeof(WNDCLASSEXW);
    // No CS_DBLCLKS: a quick second press must reach WindowProc as a press.
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(ICON_RESOURCE));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = WINDOW_CLASS;
    windowClass.hIconSm = LoadIconW(instance, MAKEINTRESOURCEW(ICON_RESOURCE));
    RegisterClassExW(&windowClass);

    mainWindow =
        CreateWindowExW(0, WINDOW_CLASS, L"Lunvark", WS_POPUP, WINDOW_START_X, WINDOW_START_Y,
                        WINDOW_START_SIZE, WINDOW_START_SIZE, nullptr, nullptr, instance, nullptr);
    return mainWindow;
}

void ApplyWindowShape(HWND window) {
    HRGN shape = CreateEllipticRgn(MEDALLION_ELLIPSE.left, MEDALLION_ELLIPSE.top,
                                   MEDALLION_ELLIPSE.right, MEDALLION_ELLIPSE.bottom);
    HRGN bow = CreatePolygonRgn(BOW_POLYGON, BOW_POINT_COUNT, WINDING);
    CombineRgn(shape, shape, bow, RGN_OR);
    // The same union again changes nothing here, but Wine's polygon fill leaves touching
    // rectangles in one band, which its server refuses as a window region (no shape at
    // all); a second union merges them.
    CombineRgn(shape, shape, bow, RGN_OR);
    // The union now belongs to the window; the bow region stays for the whole run.
    SetWindowRgn(window, shape, TRUE);
}

bool LoadArtwork() {
    HDC windowDc = GetDC(mainWindow);

    RECT client = {0, 0, 0, 0};
    GetClientRect(mainWindow, &client);
    artSurfaces.backWidth = client.right;
    artSurfaces.backHeight = client.bottom;

    faceSurface.dc = CreateCompatibleDC(windowDc);
    controlSurface.dc = CreateCompatibleDC(windowDc);
    titleSurface.dc = CreateCompatibleDC(windowDc);
    backSurface.dc = CreateCompatibleDC(windowDc);
    artSurfaces.faceSurface = &faceSurface;
    artSurfaces.controlSurface = &controlSurface;
    artSurfaces.titleSurface = &titleSurface;
    artSurfaces.backSurface = &backSurface;

    // On the window's context, not a memory one, so it takes the display's colour format.
    backBitmap = CreateCompatibleBitmap(windowDc, artSurfaces.backWidth, artSurfaces.backHeight);
    SelectObject(backSurface.dc, backBitmap);

    faceBitmap = LoadBitmapW(appInstance, MAKEINTRESOURCEW(FACE_RESOURCE));
    controlBitmap = LoadBitmapW(appInstance, MAKEINTRESOURCEW(CONTROLS_RESOURCE));
    titleBitmap = LoadBitmapW(appInstance, MAKEINTRESOURCEW(TITLES_RESOURCE));

    SelectObject(faceSurface.dc, faceBitmap);
    SelectObject(controlSurface.dc, controlBitmap);
    SelectObject(titleSurface.dc, titleBitmap);

    ReleaseDC(mainWindow, windowDc);
    return true;
}

// A null surface has no context, so the platform refuses the blit and nothing is written.
static HDC ContextOf(const Surface *surface) { return surface ? surface->dc : nullptr; }

void Blit(Surface *dest, int32_t destX, int32_t destY, int32_t width, int32_t height, Surface *src,
          int32_t srcX, int32_t srcY, BlitMode mode) {
    BitBlt(ContextOf(dest), destX, destY, width, height, ContextOf(src), srcX, srcY,
           mode == BlitMode::Copy ? SRCCOPY : SRCPAINT);
}

void PresentBackBuffer() {
    HDC windowDc = GetDC(mainWindow);
    BitBlt(windowDc, 0, 0, artSurfaces.backWidth, artSurfaces.backHeight,
           ContextOf(artSurfaces.backSurface), 0, 0, SRCCOPY);
    ReleaseDC(mainWindow, windowDc);
}
