// The window procedure: thirteen messages answered here with 0, every other one passed to
// DefWindowProcW unchanged.
#pragma once
#include <windows.h>

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
