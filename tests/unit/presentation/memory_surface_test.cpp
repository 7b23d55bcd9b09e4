/*
 * Checks that Blit clips a copy to both surfaces and leaves everything else alone. Each case blits
 * a source of distinct pixels onto a fresh, evenly coloured destination, then works out every
 * destination pixel independently from a hand-written rectangle. A final test covers null and
 * zero-sized surfaces on either side.
 */
#include "memory_surface.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Every source pixel is distinct, so a written pixel shows where it was taken from.
Surface NumberedSource(int32_t width, int32_t height) {
    // Red holds the column and green the row, each plus one, so pixel 2, 1 is {3, 2, 1}. The bytes
    // repeat beyond 256 columns or rows.
    Surface s = MakeSurface(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            SetPixel(s, x, y, {static_cast<uint8_t>(x + 1), static_cast<uint8_t>(y + 1), 0x01});
    return s;
}

// The numbered 4 x 3 source uses only the low three bits, so Or with 0x40 gives 0x41 to 0x44 in
// red, distinct from both a plain copy and an untouched pixel.
constexpr Rgb UNTOUCHED = {0x40, 0x40, 0x40};

struct ClipCase {
    const char *name;
    int32_t destX, destY, width, height, srcX, srcY;
    BlitMode mode;
    // The destination pixels expected to be written: [left, right) x [top, bottom).
    int32_t left, top, right, bottom;
};

// Source 4 x 3, destination 6 x 5.
TEST(MemoryBlit, WritesOnlyWhereSourceAndDestinationBothLie) {
    using enum BlitMode;
    // A negative source start moves the written area as well: with srcX = -1, destination column 0
    // would need source column -1, so writing starts at column 1. Near INT32_MAX, position plus
    // width no longer fits in int32_t, and the clipping has to cope with that.
    const ClipCase cases[] = {
        {"inside", 1, 1, 4, 3, 0, 0, Copy, 1, 1, 5, 4},
        {"dest right edge", 4, 0, 4, 3, 0, 0, Copy, 4, 0, 6, 3},
        {"dest bottom edge", 0, 3, 4, 3, 0, 0, Copy, 0, 3, 4, 5},
        {"dest left, negative", -2, 0, 4, 3, 0, 0, Copy, 0, 0, 2, 3},
        {"dest top, negative", 0, -1, 4, 3, 0, 0, Copy, 0, 0, 4, 2},
        {"src right edge", 0, 0, 4, 3, 2, 0, Copy, 0, 0, 2, 3},
        {"src bottom edge", 0, 0, 4, 3, 0, 2, Copy, 0, 0, 4, 1},
        {"src left, negative", 0, 0, 4, 3, -1, 0, Copy, 1, 0, 4, 3},
        {"src top, negative", 0, 0, 4, 3, 0, -2, Copy, 0, 2, 4, 3},
        {"both corners negative", -1, -1, 4, 3, -1, -1, Copy, 0, 0, 3, 2},
        {"src and dest clip the same edge", 3, 0, 4, 3, 1, 0, Copy, 3, 0, 6, 3},
        {"or mode, clipped", 4, 3, 4, 3, 0, 0, Or, 4, 3, 6, 5},
        {"wholly outside", 6, 0, 4, 3, 0, 0, Copy, 0, 0, 0, 0},
        {"negative size", 1, 1, -4, -3, 0, 0, Copy, 0, 0, 0, 0},
        {"zero size", 1, 1, 0, 3, 0, 0, Copy, 0, 0, 0, 0},
        {"size reaching past INT32_MAX", -2, 0, INT32_MAX, 3, 0, 0, Copy, 0, 0, 2, 3},
        {"position near INT32_MAX", INT32_MAX - 1, 0, 10, 3, 0, 0, Copy, 0, 0, 0, 0},
        {"position INT32_MIN", INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, 0, Copy, 0, 0, 0, 0},
    };
    Surface src = NumberedSource(4, 3);
    for (const ClipCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new destination for each case keeps pixels written by one case from hiding a miss in
        // the next.
        Surface dest = MakeSurface(6, 5, UNTOUCHED);
        Blit(&dest, c.destX, c.destY, c.width, c.height, &src, c.srcX, c.srcY, c.mode);
        for (int32_t y = 0; y < 5; ++y) {
            for (int32_t x = 0; x < 6; ++x) {
                Rgb expected = UNTOUCHED;
                if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) {
                    // This undoes the blit's offset: for destX = 3 and srcX = 1, destination
                    // column 5 comes from source column 3.
                    const Rgb from = PixelAt(src, x - c.destX + c.srcX, y - c.destY + c.srcY);
                    expected = c.mode == Copy ? from
                                              : Rgb{static_cast<uint8_t>(from.r | UNTOUCHED.r),
                                                    static_cast<uint8_t>(from.g | UNTOUCHED.g),
                                                    static_cast<uint8_t>(from.b | UNTOUCHED.b)};
                }
                // Pixels outside the rectangle are compared too, so a stray write fails just as a
                // missing one does.
                ASSERT_EQ(PixelAt(dest, x, y), expected) << "at " << x << "," << y;
            }
        }
    }
}

TEST(MemoryBlit, EmptySurfacesTakeAndGiveNothing) {
    Surface src = NumberedSource(4, 3);
    Surface empty = MakeSurface(0, 0);
    Surface dest = MakeSurface(6, 5, UNTOUCHED);
    Blit(&dest, 0, 0, 6, 5, nullptr, 0, 0, BlitMode::Copy);
    Blit(&dest, 0, 0, 6, 5, &empty, 0, 0, BlitMode::Copy);
    // The whole pixel buffer is compared with a fresh surface, so neither call above may have
    // changed a single pixel.
    EXPECT_EQ(dest.pixels, MakeSurface(6, 5, UNTOUCHED).pixels);
    Blit(nullptr, 0, 0, 4, 3, &src, 0, 0, BlitMode::Copy);
    Blit(&empty, 0, 0, 4, 3, &src, 0, 0, BlitMode::Or);
    EXPECT_TRUE(empty.pixels.empty());
}

}  // namespace
