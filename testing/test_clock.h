// The clock seam: GetTickCount answers testTickCount, and Sleep hands the idle moment to
// the scenario a test installs (it may move time on, act, or end the run).
#pragma once
#include <windows.h>

#include <functional>

extern DWORD testTickCount;
extern std::function<void(DWORD milliseconds)> testSleep;  // when empty, time moves on by the sleep
