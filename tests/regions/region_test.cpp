// The subset's regions against the masks GDI made of the same calls (region_masks.txt,
// taken by regiondump under Wine), pixel for pixel.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "host.h"
#include "region_cases.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;  // (x, y)

// null records that GDI returned no region at all, which differs from a region without pixels.
struct Mask {
    bool null = false;
    Pixels pixels;
};

// A line "== name" opens a mask; the lines after it are either "null" or a rectangle whose right
// and bottom are exclusive. So "2 0 4 1" adds (2,0) and (3,0). Lines before the first header are
// ignored.
std::map<std::string, Mask> LoadMasks() {
    std::map<std::string, Mask> masks;
    std::ifstream in(REGION_MASKS);
    EXPECT_TRUE(in) << REGION_MASKS;
    Mask *current = nullptr;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("== ", 0) == 0) {
            // Map elements stay in place when others are added, so the pointer holds until the
            // next header. A name with no lines below it still gets an empty mask.
            current = &masks[line.substr(3)];
        } else if (current && line == "null") {
            current->null = true;
        } else if (current) {
            std::istringstream fields(line);
            int left, top, right, bottom;
            EXPECT_TRUE(fields >> left >> top >> right >> bottom) << line;
            for (int y = top; y < bottom; ++y)
                for (int x = left; x < right; ++x) current->pixels.insert({x, y});
        }
    }
    return masks;
}

// Expands each row's spans, which exclude their right end, into the same form as the masks.
Pixels PixelsOf(const win32::Rgn &region) {
    Pixels out;
    for (const auto &[y, spans] : region.rows)
        for (auto [x0, x1] : spans)
            for (int x = x0; x < x1; ++x) out.insert({x, y});
    return out;
}

// Lists at most eight pixels so that a badly wrong shape keeps the message short.
std::string Describe(const Pixels &pixels) {
    std::string out;
    int shown = 0;
    for (auto [x, y] : pixels) {
        if (shown++ == 8) return out + " ...";
        out += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
    }
    return out;
}

TEST(Regions, GiveThePixelsGdiGives) {
    const std::map<std::string, Mask> masks = LoadMasks();
    for (const RegionCase &c : RegionCases()) {
        SCOPED_TRACE(c.name);
        auto mask = masks.find(c.name);
        ASSERT_NE(mask, masks.end()) << "no mask; run regiondump under Wine";
        HRGN handle = MakeRegion(c);
        if (mask->second.null) {
            EXPECT_EQ(handle, nullptr);
            continue;
        }
        const win32::Rgn *region = win32::host().regions.Find(handle);
        ASSERT_NE(region, nullptr);
        // Comparing in both directions tells a shape that is too large from one that is too small,
        // and one that is merely shifted shows up in both sets.
        Pixels made = PixelsOf(*region), extra, missing;
        for (auto p : made)
            if (!mask->second.pixels.count(p)) extra.insert(p);
        for (auto p : mask->second.pixels)
            if (!made.count(p)) missing.insert(p);
        EXPECT_TRUE(extra.empty() && missing.empty())
            << extra.size() << " pixels too many:" << Describe(extra) << "\n"
            << missing.size() << " pixels missing:" << Describe(missing);
    }
}

}  // namespace
