// Where the window can be seen and where the layers land, in window pixels.
#pragma once
#include <array>

#include "layers.h"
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

// Inclusive pixel boxes: where the logo and the titles can land, shiver included, with the
// right and bottom edges one pixel past the farthest a layer reaches.
struct Box {
    int left;
    int top;
    int right;
    int bottom;
};
constexpr Box LandingBox(const LayerPlace &layer, int width, int height) {
    return {layer.baseX, layer.baseY, layer.baseX + width + SHIVER_REACH,
            layer.baseY + height + SHIVER_REACH};
}
constexpr Box LOGO_FIELD =
    LandingBox(LOGO_LAYER, LOGO_LAYER.source.width, LOGO_LAYER.source.height);
extern const Box TITLE_BAND;  // as wide and as high as the largest title

// Rough distance in pixels from the ellipse's edge, positive inside.
float EllipseDepth(float x, float y);
// The pixel centre (x + 0.5, y + 0.5) lies in the window's shape.
bool InsideWindowShape(int x, int y);
