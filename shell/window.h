// The shaped borderless window and the surfaces every frame is composed in and shown from.
#pragma once
#include <windows.h>

#include "surface.h"

// The GDI form of a surface: a memory device context with its bitmap selected for the
// whole run, in the display's colour format.
struct Surface {
    HDC dc;
};

extern HINSTANCE appInstance;
extern HWND mainWindow;  // null until CreateMainWindow

// Bounding box as CreateEllipticRgn takes it: left, top, right, bottom.
constexpr RECT MEDALLION_ELLIPSE = {2, 2, 348, 340};
constexpr int BOW_POINT_COUNT = 23;
extern const POINT BOW_POLYGON[BOW_POINT_COUNT];

HWND CreateMainWindow(HINSTANCE instance);
void ApplyWindowShape(HWND window);
bool LoadArtwork();
