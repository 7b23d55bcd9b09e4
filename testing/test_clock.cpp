/*
 * Defines both calls over a plain counter, so by default sleeping takes no real time.
 */
#include "test_clock.h"

DWORD testTickCount;
std::function<void(DWORD)> testSleep;

DWORD WINAPI GetTickCount(void) { return testTickCount; }

void WINAPI Sleep(DWORD milliseconds) {
    if (testSleep)
        testSleep(milliseconds);
    else
        testTickCount += milliseconds;
}
