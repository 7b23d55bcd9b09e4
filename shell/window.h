// The shaped borderless window and the surfaces every frame is composed in and shown from.
#pragma once
#include <windows.h>

#include "surface.h"
#include "window_shape.h"

// The GDI form of a surface: a memory device context with its bitmap selected for the
// whole run, in the display's colour format.
struct Surface {
    HDC dc;
};

extern HINSTANCE appInstance;
extern HWND mainWindow;  // null until CreateMainWindow

HWND CreateMainWindow(HINSTANCE instance);
void ApplyWindowShape(HWND window);
bool LoadArtwork();
