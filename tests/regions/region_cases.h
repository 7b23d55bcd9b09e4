// Regions whose pixels GDI decides: built by the same calls on Windows (where regiondump
// takes the golden masks) and on the Win32 subset (where region_test compares against them).
#pragma once
#include <windows.h>

#include <vector>

#include "window_shape.h"

struct RegionCase {
    const char *name;
    enum Kind { Ellipse, Polygon, Window } kind;
    RECT box;                   // Ellipse: the bounding box as CreateEllipticRgn takes it
    std::vector<POINT> points;  // Polygon
    int fillMode;               // Polygon: ALTERNATE or WINDING
};

// Wine leaves the end rows of an ellipse much taller than wide unwritten (whatever memory
// held), so the table keeps to shapes whose masks it makes whole.
inline const std::vector<RegionCase> &RegionCases() {
    using K = RegionCase::Kind;
    static const std::vector<RegionCase> cases = {
        {"window", K::Window, {}, {}, 0},
        {"medallion", K::Ellipse, MEDALLION_ELLIPSE, {}, 0},
        {"bow winding", K::Polygon, {}, {BOW_POLYGON, BOW_POLYGON + BOW_POINT_COUNT}, WINDING},
        {"bow alternate", K::Polygon, {}, {BOW_POLYGON, BOW_POLYGON + BOW_POINT_COUNT}, ALTERNATE},
        {"ellipse 1x1", K::Ellipse, {0, 0, 1, 1}, {}, 0},
        {"ellipse 2x2", K::Ellipse, {0, 0, 2, 2}, {}, 0},
        {"ellipse 3x3", K::Ellipse, {0, 0, 3, 3}, {}, 0},
        {"ellipse 4x4", K::Ellipse, {0, 0, 4, 4}, {}, 0},
        {"ellipse 5x5", K::Ellipse, {0, 0, 5, 5}, {}, 0},
        {"ellipse 2x5", K::Ellipse, {0, 0, 2, 5}, {}, 0},
        {"ellipse 6x3", K::Ellipse, {0, 0, 6, 3}, {}, 0},
        {"ellipse 10x10", K::Ellipse, {0, 0, 10, 10}, {}, 0},
        {"ellipse 11x11", K::Ellipse, {0, 0, 11, 11}, {}, 0},
        {"ellipse 10x7", K::Ellipse, {0, 0, 10, 7}, {}, 0},
        {"ellipse 7x10", K::Ellipse, {0, 0, 7, 10}, {}, 0},
        {"ellipse 100x3", K::Ellipse, {0, 0, 100, 3}, {}, 0},
        {"ellipse 31x64", K::Ellipse, {0, 0, 31, 64}, {}, 0},
        {"ellipse 200x120", K::Ellipse, {0, 0, 200, 120}, {}, 0},
        {"ellipse offset", K::Ellipse, {5, 7, 20, 16}, {}, 0},
        {"ellipse negative", K::Ellipse, {-5, -3, 6, 8}, {}, 0},
        {"ellipse swapped", K::Ellipse, {20, 21, 5, 4}, {}, 0},
        {"ellipse empty", K::Ellipse, {5, 5, 5, 20}, {}, 0},
        {"rectangle", K::Polygon, {}, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}, WINDING},
        {"triangle left", K::Polygon, {}, {{0, 0}, {10, 10}, {0, 10}}, WINDING},
        {"triangle right", K::Polygon, {}, {{0, 0}, {10, 0}, {10, 10}}, WINDING},
        {"steep and shallow", K::Polygon, {}, {{0, 0}, {7, 3}, {2, 11}}, ALTERNATE},
        {"pentagram winding",
         K::Polygon,
         {},
         {{100, 10}, {160, 190}, {10, 80}, {190, 80}, {40, 190}},
         WINDING},
        {"pentagram alternate",
         K::Polygon,
         {},
         {{100, 10}, {160, 190}, {10, 80}, {190, 80}, {40, 190}},
         ALTERNATE},
        {"concave", K::Polygon, {}, {{0, 0}, {30, 0}, {30, 25}, {15, 8}, {0, 25}}, WINDING},
        {"zigzag",
         K::Polygon,
         {},
         {{0, 0}, {40, 3}, {5, 9}, {41, 14}, {3, 21}, {38, 29}, {-2, 33}},
         ALTERNATE},
        {"negative", K::Polygon, {}, {{-8, -6}, {5, -9}, {9, 4}, {-3, 7}}, WINDING},
        {"two points", K::Polygon, {}, {{0, 0}, {10, 10}}, WINDING},
    };
    return cases;
}

// The region a case names, as the program builds its window's outline.
inline HRGN MakeRegion(const RegionCase &c) {
    switch (c.kind) {
        case RegionCase::Ellipse:
            return CreateEllipticRgn(c.box.left, c.box.top, c.box.right, c.box.bottom);
        case RegionCase::Polygon:
            return CreatePolygonRgn(c.points.data(), static_cast<int>(c.points.size()), c.fillMode);
        case RegionCase::Window: {
            HRGN shape = CreateEllipticRgn(MEDALLION_ELLIPSE.left, MEDALLION_ELLIPSE.top,
                                           MEDALLION_ELLIPSE.right, MEDALLION_ELLIPSE.bottom);
            HRGN bow = CreatePolygonRgn(BOW_POLYGON, BOW_POINT_COUNT, WINDING);
            CombineRgn(shape, shape, bow, RGN_OR);
            return shape;
        }
    }
    return nullptr;
}
