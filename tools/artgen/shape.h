// Where the window can be seen and where the layers land, in window pixels.
#pragma once
#include <array>

#include "raster.h"
#include "window_shape.h"

// The ellipse inscribed in the window's box, right and bottom exclusive.
constexpr Point ELLIPSE_CENTRE = {(MEDALLION_ELLIPSE.left + MEDALLION_ELLIPSE.right) / 2.0f,
                                  (MEDALLION_ELLIPSE.top + MEDALLION_ELLIPSE.bottom) / 2.0f};
constexpr float ELLIPSE_RX = (MEDALLION_ELLIPSE.right - MEDALLION_ELLIPSE.left) / 2.0f;
constexpr float ELLIPSE_RY = (MEDALLION_ELLIPSE.bottom - MEDALLION_ELLIPSE.top) / 2.0f;

// The window's bow outline as drawing points.
constexpr std::array<Point, BOW_POINT_COUNT> BOW_POINTS = [] {
    std::array<Point, BOW_POINT_COUNT> points{};
    for (int i = 0; i < BOW_POINT_COUNT; ++i)
        points[i] = {static_cast<float>(BOW_POLYGON[i].x), static_cast<float>(BOW_POLYGON[i].y)};
    return points;
}();

// Inclusive pixel boxes: where the logo and the longest title can land, shiver included.
struct Box {
    int left;
    int top;
    int right;
    int bottom;
};
constexpr Box LOGO_FIELD = {230, 111, 323, 168};
constexpr Box TITLE_BAND = {85, 215, 237, 293};

// Rough distance in pixels from the ellipse's edge, positive inside.
float EllipseDepth(float x, float y);
// The pixel centre (x + 0.5, y + 0.5) lies in the window's shape.
bool InsideWindowShape(int x, int y);
