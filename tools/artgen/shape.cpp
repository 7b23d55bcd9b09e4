/*
 * Measures pixels against the window's outline and sizes the title area: the ellipse depth decides
 * most of the shape test, and the bow polygon adds what lies outside the ellipse.
 */
#include "shape.h"

#include <algorithm>
#include <cmath>

#include "track_table.h"

const Box TITLE_BAND = [] {
    int width = 0, height = 0;
    for (const TrackEntry &entry : TrackTable) {
        width = std::max(width, entry.titleRect.width);
        height = std::max(height, entry.titleRect.height);
    }
    return LandingBox(TITLE_LAYER, width, height);
}();

float EllipseDepth(float x, float y) {
    const float nx = (x - ELLIPSE_CENTRE.x) / ELLIPSE_RX, ny = (y - ELLIPSE_CENTRE.y) / ELLIPSE_RY;
    const float rho = std::sqrt(nx * nx + ny * ny);
    // The centre has no direction, and the radius below would divide zero by zero, so the vertical
    // radius is returned directly.
    if (rho == 0.0f) return ELLIPSE_RY;
    // The radius along this direction scales the normalised distance back to pixels.
    const float radius =
        1.0f /
        std::sqrt((nx * nx / (ELLIPSE_RX * ELLIPSE_RX) + ny * ny / (ELLIPSE_RY * ELLIPSE_RY)) /
                  (rho * rho));
    return (1.0f - rho) * radius;
}

bool InsideWindowShape(int x, int y) {
    const float px = x + 0.5f, py = y + 0.5f;
    return EllipseDepth(px, py) >= 0.0f || InsidePolygon(BOW_POINTS.data(), BOW_POINT_COUNT, px, py);
}
