// The main loop's small decisions, run on the 32-bit target where the tick count wraps.
#include <gtest/gtest.h>

#include "main_loop.h"

namespace {

TEST(FrameDue, NeedsMoreThanNinetyMillisecondsAcrossTheWrap) {
    const struct {
        uint32_t last, now;
        bool due;
    } cases[] = {
        {1000, 1090, false},
        {1000, 1091, true},
        {0xFFFFFFF0u, 80, true},   // 96 ms, just after the count wrapped
        {0xFFFFFFF0u, 74, false},  // 90 ms across the wrap
        {0, 5000000, true},        // the first pass: lastFrameTick starts at 0
        {0xFFFFFFFFu, 0xFFFFFFFFu, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FrameDue(c.now, c.last), c.due) << c.last << " -> " << c.now;
}

TEST(ClampCorner, HoldsTheCornerOnScreenAndTheMarginShortOfItsEdges) {
    const struct {
        WindowCorner in;
        ScreenLimits limits;
        WindowCorner out;
    } cases[] = {
        {{100, 100}, {1920, 1080}, {100, 100}},
        {{-150, 40}, {1920, 1080}, {0, 40}},
        {{40, 5000}, {1920, 1080}, {40, 880}},
        {{1722, -1}, {1920, 1080}, {1720, 0}},
        {{1721, 879}, {1920, 1080}, {1720, 879}},
        // The upper clamps come last and win on a screen smaller than the margin.
        {{-5, -5}, {150, 100}, {-50, -100}},
        {{-2147483647 - 1, 2147483647}, {2000, 2000}, {0, 1800}},
    };
    for (const auto &c : cases) {
        WindowCorner out = ClampCorner(c.in, c.limits);
        EXPECT_EQ(out.left, c.out.left) << c.in.left << ", " << c.in.top;
        EXPECT_EQ(out.top, c.out.top) << c.in.left << ", " << c.in.top;
    }
}

// How many frames of a drag left to settle pass before the first wander step.
int FramesHeldStill(int32_t settleCount) {
    DragState drag = {1, settleCount};
    int held = 0;
    while (!SettleDrag(drag)) ++held;
    EXPECT_EQ(drag.dragging, 0);
    EXPECT_EQ(drag.settleCount, 0);
    return held;
}

TEST(SettleDrag, HoldsTheWindowUntilTheCountPassesTen) {
    EXPECT_EQ(FramesHeldStill(0), 11);  // the 11th frame clears the flag, the 12th wanders
    EXPECT_EQ(FramesHeldStill(4), 7);   // a count left by an earlier drag carries on

    DragState idle = {0, 6};
    EXPECT_TRUE(SettleDrag(idle));
    EXPECT_EQ(idle.settleCount, 6);  // no drag: the count is left alone
}

}  // namespace
