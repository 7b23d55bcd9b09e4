// One private Xvfb per test program: the Win32 subset connects once per process, so every
// test of a program shares the server its main started, and the harness's connection to it.
#pragma once
#include <cstdint>

#include "x11_test_support.h"

x11test::XvfbServer &TestServer();
x11test::Display *Harness();  // the harness's own connection to TestServer()

// Starts the server (width x height, root painted rootColour), points DISPLAY at it and
// runs every test, with no GDK_SCALE of the session's in the way.
int RunTestsOnXvfb(int argc, char **argv, int width, int height, uint32_t rootColour);

// The desktop's dpi as the resource database gives it to X clients (Xft.dpi in the root's
// RESOURCE_MANAGER); 0 takes it away.
void SetDesktopDpi(int dpi);
