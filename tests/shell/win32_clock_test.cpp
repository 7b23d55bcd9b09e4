// The clock: whole ticks, and a Sleep that wakes for input.
#include "win32_test.h"

namespace {

TEST(Win32Clock, TheTickCountMovesInWholeTicks) {
    // Every value is the millisecond count at some tick k: floor(k * 15.625).
    // A few ticks' worth of values, however long a busy machine keeps this thread waiting.
    std::vector<DWORD> values;
    auto until = std::chrono::steady_clock::now() + 20s;
    while (values.size() < 12 && std::chrono::steady_clock::now() < until) {
        DWORD t = GetTickCount();
        if (values.empty() || values.back() != t) values.push_back(t);
    }
    ASSERT_EQ(values.size(), 12u);
    for (DWORD v : values) {
        uint64_t k = (uint64_t{v} * 1000 + 15624) / 15625;
        EXPECT_EQ(k * 15625 / 1000, v);
    }
}

TEST_F(Win32, SleepWaitsAtLeastItsTimeAndWakesForInput) {
    // Nothing may be waiting on the connection, or Sleep rightly returns at once.
    XSync(win32::host().display, False);
    Pump();
    auto start = std::chrono::steady_clock::now();
    Sleep(20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);

    Make(100, 100, 200, 200, true);
    std::thread hand([] {
        x11test::Display *d = XOpenDisplay(TestServer().name().c_str());
        std::this_thread::sleep_for(300ms);
        x11test::MovePointer(d, 150, 150);
        XCloseDisplay(d);
    });
    start = std::chrono::steady_clock::now();
    Sleep(120000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    hand.join();
}

}  // namespace
