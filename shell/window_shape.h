// The window's outline in window pixels: the medallion's rim and the lower edge of its bow.
// The artwork is drawn to the same outline, so both read it from here.
#pragma once
#include <windows.h>

// Bounding box as CreateEllipticRgn takes it: left, top, right, bottom.
constexpr RECT MEDALLION_ELLIPSE = {2, 2, 348, 340};

// The lower outline of the bow; the first and last points lie inside the ellipse.
constexpr int BOW_POINT_COUNT = 23;
constexpr POINT BOW_POLYGON[BOW_POINT_COUNT] = {
    {105, 324}, {104, 331}, {113, 337}, {120, 340}, {126, 342}, {119, 352}, {125, 357}, {140, 357},
    {144, 360}, {152, 349}, {156, 347}, {163, 350}, {166, 347}, {177, 360}, {186, 360}, {193, 357},
    {200, 360}, {207, 360}, {208, 356}, {201, 347}, {220, 338}, {226, 336}, {229, 317},
};
