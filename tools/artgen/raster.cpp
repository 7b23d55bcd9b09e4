/*
 * Supplies the numeric drawing tools for the artwork: buffers, blends, repeatable noise, and
 * antialiased strokes and polygons. Shapes are drawn by measuring the distance from each pixel
 * centre to the geometry and turning it into coverage across a one-pixel ramp. StrokeSegment and
 * FillPolygon merge that coverage by maximum, so overlapping shapes do not add up and their order
 * does not matter. Nothing here keeps state between calls.
 */
#include "raster.h"

#include <algorithm>
#include <cmath>

Image MakeImage(int width, int height, Color fill) {
    return {width, height, std::vector<Color>(static_cast<size_t>(width) * height, fill)};
}

Coverage MakeCoverage(int width, int height) {
    return {width, height, std::vector<float>(static_cast<size_t>(width) * height, 0.0f)};
}

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The edges must differ, since their difference is the divisor. With edges 2 and 6, a value of 3
// gives t = 0.25 and a result of about 0.156. Swapped edges give a falling ramp.
float SmoothStep(float edge0, float edge1, float v) {
    const float t = Clamp01((v - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

// t is not clamped, so values outside 0..1 extrapolate beyond a or b.
float Mix(float a, float b, float t) { return a + (b - a) * t; }

Color Mix(Color a, Color b, float t) {
    return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t)};
}

// The same x, y and seed always give the same value. The arithmetic is unsigned, so negative
// coordinates wrap predictably, and the low 24 bits are scaled to -1..1.
float HashNoise(int x, int y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^
                 seed * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xffffffu) / 8388607.5f - 1.0f;
}

float ValueNoise(float x, float y, float cell, uint32_t seed) {
    const float fx = x / cell, fy = y / cell;
    // floor, not a plain cast, keeps cells even across zero: -0.5 belongs to cell -1 with a
    // fraction of 0.5. Neighbouring cells share corner values, so the noise has no seams.
    const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
    float tx = fx - ix, ty = fy - iy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const float top = Mix(HashNoise(ix, iy, seed), HashNoise(ix + 1, iy, seed), tx);
    const float bottom = Mix(HashNoise(ix, iy + 1, seed), HashNoise(ix + 1, iy + 1, seed), tx);
    return Mix(top, bottom, ty);
}

// Counts signed crossings to one side of the point; any nonzero total is inside, so either vertex
// order works. Each edge includes one end in y and excludes the other, which keeps a shared vertex
// from counting twice and skips horizontal edges.
bool InsidePolygon(const Point *points, int count, float x, float y) {
    int winding = 0;
    for (int i = 0; i < count; ++i) {
        const Point a = points[i], b = points[(i + 1) % count];
        const float side = (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y);
        if (a.y <= y && b.y > y && side > 0) ++winding;
        if (a.y > y && b.y <= y && side < 0) --winding;
    }
    return winding != 0;
}

float DistanceToSegment(Point a, Point b, float x, float y) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    // Clamping t makes points beyond an end measure to that end; a zero-length segment measures to
    // a.
    const float t = len2 > 0 ? Clamp01(((x - a.x) * dx + (y - a.y) * dy) / len2) : 0.0f;
    const float px = a.x + t * dx - x, py = a.y + t * dy - y;
    return std::sqrt(px * px + py * py);
}

float DistanceToPolygonEdge(const Point *points, int count, float x, float y) {
    float best = 1e9f;
    for (int i = 0; i < count; ++i)
        best = std::min(best, DistanceToSegment(points[i], points[(i + 1) % count], x, y));
    return best;
}

// The bounding box, padded and clipped to the sheet, limits the work. With radius 2 and weight 1,
// coverage is 1 at distance 1.5, 0.5 at 2 and 0 at 2.5, which gives round ends and soft edges.
void StrokeSegment(Coverage &cov, Point a, Point b, float radius, float weight) {
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min(a.x, b.x) - radius - 2)));
    const int x1 =
        std::min(cov.width - 1, static_cast<int>(std::ceil(std::max(a.x, b.x) + radius + 2)));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min(a.y, b.y) - radius - 2)));
    const int y1 =
        std::min(cov.height - 1, static_cast<int>(std::ceil(std::max(a.y, b.y) + radius + 2)));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float d = DistanceToSegment(a, b, x + 0.5f, y + 0.5f);
            const float c = Clamp01(radius + 0.5f - d) * weight;
            cov.at(x, y) = std::max(cov.at(x, y), c);
        }
}

void FillPolygon(Coverage &cov, const std::vector<Point> &points) {
    const int n = static_cast<int>(points.size());
    for (int y = 0; y < cov.height; ++y)
        for (int x = 0; x < cov.width; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            const float d = DistanceToPolygonEdge(points.data(), n, px, py);
            // Pixels well outside cannot receive coverage and are skipped. The inside test is
            // still needed, because deep interior pixels are far from the edge too. An empty point
            // list leaves the sheet unchanged.
            if (d > 2.0f && !InsidePolygon(points.data(), n, px, py)) continue;
            const float signedDistance = InsidePolygon(points.data(), n, px, py) ? -d : d;
            const float c = Clamp01(0.5f - signedDistance);
            cov.at(x, y) = std::max(cov.at(x, y), c);
        }
}

// Returns steps + 1 points including both ends; steps must be at least 1 because it divides. At t
// = 0.5 the weights are 0.125, 0.375, 0.375 and 0.125.
std::vector<Point> Bezier(Point p0, Point p1, Point p2, Point p3, int steps) {
    std::vector<Point> out;
    for (int i = 0; i <= steps; ++i) {
        const float t = static_cast<float>(i) / steps, u = 1 - t;
        const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        out.push_back(
            {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
    }
    return out;
}
