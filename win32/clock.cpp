// The clock at Windows' default timer resolution: the tick count moves in steps of
// 15.625 ms, and Sleep wakes on a tick, which keeps a 1 ms polling loop at about 64
// wakeups a second. Sleep also returns as soon as the X server has something for us.
#include <time.h>

#include "host.h"

namespace {

constexpr int64_t TICK_NS = 15625000;

int64_t BootNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_BOOTTIME, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

}  // namespace

DWORD WINAPI GetTickCount(void) {
    int64_t ticks = BootNanoseconds() / TICK_NS;
    return static_cast<DWORD>(ticks * TICK_NS / 1000000);
}

void WINAPI Sleep(DWORD milliseconds) {
    int64_t wanted = BootNanoseconds() + int64_t{milliseconds} * 1000000;
    int64_t tick = (wanted + TICK_NS - 1) / TICK_NS * TICK_NS;
    timespec deadline{static_cast<time_t>(tick / 1000000000), static_cast<long>(tick % 1000000000)};
    win32::WaitForInput(deadline);
}
