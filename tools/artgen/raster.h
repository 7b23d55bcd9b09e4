// Float images and the few shaping helpers every picture is drawn with.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct Color {
    float r;
    float g;
    float b;
};

// Linear 0..1 channels, top row first; quantised only when written to a file.
struct Image {
    int width;
    int height;
    std::vector<Color> pixels;
    Color &at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    const Color &at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Image MakeImage(int width, int height, Color fill);

// One coverage value per pixel, 0..1: the stroke layers of the sheets.
struct Coverage {
    int width;
    int height;
    std::vector<float> values;
    float &at(int x, int y) { return values[static_cast<size_t>(y) * width + x]; }
    float at(int x, int y) const { return values[static_cast<size_t>(y) * width + x]; }
};

Coverage MakeCoverage(int width, int height);

struct Point {
    float x;
    float y;
};

float Clamp01(float v);
float SmoothStep(float edge0, float edge1, float v);
float Mix(float a, float b, float t);
Color Mix(Color a, Color b, float t);

// Integer hash noise in -1..1, the same on every machine for the same arguments.
float HashNoise(int x, int y, uint32_t seed);
// Smoothly interpolated value noise of the given cell size in pixels.
float ValueNoise(float x, float y, float cell, uint32_t seed);

bool InsidePolygon(const Point *points, int count, float x, float y);  // nonzero winding
float DistanceToPolygonEdge(const Point *points, int count, float x, float y);
float DistanceToSegment(Point a, Point b, float x, float y);

// A soft-edged brush: coverage of a round stroke of the given radius along a segment,
// taken as the maximum with what the coverage already holds.
void StrokeSegment(Coverage &cov, Point a, Point b, float radius, float weight = 1.0f);
// A filled polygon with a soft edge about one pixel wide.
void FillPolygon(Coverage &cov, const std::vector<Point> &points);
// Points along a cubic curve, for brush paths.
std::vector<Point> Bezier(Point p0, Point p1, Point p2, Point p3, int steps);
