/*
 * Checks that pressing and hovering agree about where the controls lie. The tests share one
 * global, pointerState: RecordPointer unpacks a packed position into it, UpdateHover derives the
 * three hover flags from that position, and HitTestClick maps the same coordinates to an action.
 * The flags follow a move once UpdateHover has run, so each check records first, updates next and
 * compares last.
 */
#include "hot_spots.h"

#include <gtest/gtest.h>

namespace {

// Neither half is masked, so x must stay below 65536 or it spills into y: Position(140, 130) is
// 130 * 65536 + 140.
constexpr uint32_t Position(uint32_t x, uint32_t y) { return (y << 16) | x; }

class HotSpots : public ::testing::Test {
   protected:
    // pointerState outlives each test, so without this reset the flags and position of one test
    // would leak into the next.
    void SetUp() override { pointerState = {}; }
};

struct PointCase {
    uint32_t position;
    int32_t x, y;  // as recorded
    ClickAction action;
    uint8_t prev, next, play;
};

TEST_F(HotSpots, PressAndHoverAgreeAtEveryEdge) {
    using enum ClickAction;
    // The border lines themselves miss: x = 121 and 161 give Drag while 122 and 160 hit, which
    // leaves 39 columns.
    const PointCase cases[] = {
        {Position(121, 130), 121, 130, Drag, 0, 0, 0},  // the four lines of PREVIOUS_SPOT
        {Position(161, 130), 161, 130, Drag, 0, 0, 0},
        {Position(140, 117), 140, 117, Drag, 0, 0, 0},
        {Position(140, 147), 140, 147, Drag, 0, 0, 0},
        {Position(122, 118), 122, 118, Previous, 1, 0, 0},
        {Position(160, 146), 160, 146, Previous, 1, 0, 0},
        {Position(200, 141), 200, 141, Next, 0, 1, 0},
        {Position(200, 142), 200, 142, Drag, 0, 0, 0},  // the row between Next and Play/Pause
        {Position(200, 143), 200, 143, TogglePause, 0, 0, 1},
        {Position(223, 175), 223, 175, TogglePause, 0, 0, 1},
        {Position(224, 175), 224, 175, Drag, 0, 0, 0},
        {Position(223, 176), 223, 176, Drag, 0, 0, 0},
        {Position(0, 0), 0, 0, Drag, 0, 0, 0},
        {0xFFFFFFFFu, 65535, 65535, Drag, 0, 0, 0},  // one pixel left of and above the window
    };
    for (const PointCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "position 0x" << std::hex << c.position);
        RecordPointer(c.position);
        EXPECT_EQ(pointerState.x, c.x);
        EXPECT_EQ(pointerState.y, c.y);
        EXPECT_EQ(HitTestClick(pointerState.x, pointerState.y), c.action);
        // The state is not reset between rows, so a Drag row straight after a hit also shows that
        // the old flag goes out.
        UpdateHover();
        EXPECT_EQ(pointerState.hoverPrev, c.prev);
        EXPECT_EQ(pointerState.hoverNext, c.next);
        EXPECT_EQ(pointerState.hoverPlay, c.play);
    }
}

TEST_F(HotSpots, StartStateHoversNothing) {
    EXPECT_EQ(HitTestClick(pointerState.x, pointerState.y), ClickAction::Drag);
    UpdateHover();
    EXPECT_EQ(pointerState.hoverPrev + pointerState.hoverNext + pointerState.hoverPlay, 0);
}

TEST_F(HotSpots, ClearedFlagReturnsAtNextUpdateWhilePositionStays) {
    RecordPointer(Position(140, 130));
    UpdateHover();
    EXPECT_EQ(pointerState.hoverPrev, 1);
    EXPECT_EQ(pointerState.hoverNext, 0);
    EXPECT_EQ(pointerState.hoverPlay, 0);

    ClearHover();
    EXPECT_EQ(pointerState.hoverPrev + pointerState.hoverNext + pointerState.hoverPlay, 0);
    EXPECT_EQ(pointerState.x, 140);
    EXPECT_EQ(pointerState.y, 130);

    // No new position is recorded here; the flag comes back from the stored 140, 130 alone.
    UpdateHover();
    EXPECT_EQ(pointerState.hoverPrev, 1);
}

TEST_F(HotSpots, MoveOutsideLeavesFlagsUntilUpdateClearsAll) {
    // All three flags are set by hand, so the update has to clear each of them and not just the
    // last one lit.
    pointerState.hoverPrev = pointerState.hoverNext = pointerState.hoverPlay = 1;
    RecordPointer(Position(300, 20));
    EXPECT_EQ(pointerState.hoverPrev + pointerState.hoverNext + pointerState.hoverPlay, 3);
    UpdateHover();
    EXPECT_EQ(pointerState.hoverPrev + pointerState.hoverNext + pointerState.hoverPlay, 0);
}

// Over the whole client area: at most one flag, it names the control a press selects, and
// each spot lights exactly its (width - 1) x (height - 1) interior points.
TEST_F(HotSpots, AtMostOneFlagAndItMatchesThePress) {
    int lit[3] = {0, 0, 0};
    for (uint32_t y = 0; y < 365; ++y) {
        for (uint32_t x = 0; x < 365; ++x) {
            RecordPointer(Position(x, y));
            UpdateHover();
            const int flags =
                pointerState.hoverPrev + pointerState.hoverNext + pointerState.hoverPlay;
            ASSERT_LE(flags, 1) << x << "," << y;
            const ClickAction action = HitTestClick(pointerState.x, pointerState.y);
            // The flag is compared with a bool, so it must be exactly 0 or 1; another non-zero
            // value would fail.
            ASSERT_EQ(pointerState.hoverPrev, action == ClickAction::Previous) << x << "," << y;
            ASSERT_EQ(pointerState.hoverNext, action == ClickAction::Next) << x << "," << y;
            ASSERT_EQ(pointerState.hoverPlay, action == ClickAction::TogglePause) << x << "," << y;
            lit[0] += pointerState.hoverPrev;
            lit[1] += pointerState.hoverNext;
            lit[2] += pointerState.hoverPlay;
        }
    }
    // Columns 122 to 160 and rows 118 to 146 are hits, 39 by 29.
    EXPECT_EQ(lit[0], 39 * 29);
    EXPECT_EQ(lit[1], 37 * 31);
    EXPECT_EQ(lit[2], 32 * 33);
}

}  // namespace
