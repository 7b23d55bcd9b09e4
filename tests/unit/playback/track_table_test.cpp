// The playlist's geometry and paths, and the wrap rule.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "track_table.h"

namespace {

constexpr int32_t SHEET_WIDTH = 580, SHEET_HEIGHT = 602;

// Edges are half open, so rectangles that only touch do not overlap: with one at x 0 and 84 wide
// and another at x 84, 84 < 84 is false.
bool Overlap(const TitleRect &a, const TitleRect &b) {
    return a.srcX < b.srcX + b.width && b.srcX < a.srcX + a.width && a.srcY < b.srcY + b.height &&
           b.srcY < a.srcY + a.height;
}

TEST(TrackTable, TitlesLieInsideTheSheetWithinTheirSizeRange) {
    for (int32_t slot = 0; slot < TRACK_COUNT; ++slot) {
        const TitleRect &r = TrackTable[slot].titleRect;
        EXPECT_GE(r.srcX, 0) << slot;
        EXPECT_GE(r.srcY, 0) << slot;
        // The sum is one past the last column, so it may equal the sheet's width.
        EXPECT_LE(r.srcX + r.width, SHEET_WIDTH) << slot;
        EXPECT_LE(r.srcY + r.height, SHEET_HEIGHT) << slot;
        EXPECT_TRUE(r.width >= 84 && r.width <= 151) << slot << ": width " << r.width;
        EXPECT_TRUE(r.height >= 51 && r.height <= 77) << slot << ": height " << r.height;
    }
}

TEST(TrackTable, NoTwoTitlesSharePixel) {
    // b starts after a, so each pair is compared once and no title with itself.
    for (int32_t a = 0; a < TRACK_COUNT; ++a)
        for (int32_t b = a + 1; b < TRACK_COUNT; ++b)
            EXPECT_FALSE(Overlap(TrackTable[a].titleRect, TrackTable[b].titleRect))
                << "slots " << a << " and " << b;
}

TEST(TrackTable, PathsAreDistinctModulesInTheMusicFolder) {
    std::set<std::string> seen;
    for (int32_t slot = 0; slot < TRACK_COUNT; ++slot) {
        std::string path = TrackTable[slot].modulePath;
        // "music/" and ".it" take 9 characters, so a longer path has a name between them:
        // "music/a.it" is 10. The search from index 6 rejects a further folder or a space in that
        // name.
        EXPECT_TRUE(path.size() > 9 && path.rfind("music/", 0) == 0 &&
                    path.compare(path.size() - 3, 3, ".it") == 0 &&
                    path.find_first_of("/ ", 6) == std::string::npos)
            << slot << ": " << path;
        // insert reports false when the path is already in the set.
        EXPECT_TRUE(seen.insert(path).second) << "repeated: " << path;
    }
}

TEST(TrackTable, WrapRuleStepsByOneBothWays) {
    for (int32_t slot = 0; slot < TRACK_COUNT; ++slot) {
        int32_t next = NextSlot(slot), previous = PreviousSlot(slot);
        EXPECT_EQ(next, slot == TRACK_COUNT - 1 ? 0 : slot + 1);
        EXPECT_EQ(previous, slot == 0 ? TRACK_COUNT - 1 : slot - 1);
        // Stepping forward and back must return to the start, also across the wrap.
        EXPECT_EQ(PreviousSlot(next), slot);
    }
}

}  // namespace
