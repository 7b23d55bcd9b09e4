// Prints the rectangles GDI makes of every region in region_cases.h, in the format of
// region_masks.txt: "== name", then one "left top right bottom" line per rectangle, or
// "null" when the call made no region.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "region_cases.h"

int main() {
    for (const RegionCase &c : RegionCases()) {
        std::printf("== %s\n", c.name);
        HRGN region = MakeRegion(c);
        if (!region) {
            std::printf("null\n");
            continue;
        }
        DWORD size = GetRegionData(region, 0, nullptr);
        std::vector<char> bytes(size);
        auto *data = reinterpret_cast<RGNDATA *>(bytes.data());
        if (size == 0 || GetRegionData(region, size, data) != size) return 1;
        const RECT *rects = reinterpret_cast<const RECT *>(data->Buffer);
        for (DWORD i = 0; i < data->rdh.nCount; ++i)
            std::printf("%ld %ld %ld %ld\n", rects[i].left, rects[i].top, rects[i].right,
                        rects[i].bottom);
        DeleteObject(region);
    }
    return 0;
}
