// Surfaces as plain 24-bit RGB images, for tests and tools that compose frames without a
// window system. PresentBackBuffer keeps what it was shown.
#pragma once
#include <cstdint>
#include <vector>

#include "surface.h"

struct Rgb {
    uint8_t r;
    uint8_t g;
    uint8_t b;
    bool operator==(const Rgb &) const = default;
};
static_assert(sizeof(Rgb) == 3, "a row of pixels is a plain run of bytes");

struct Surface {
    int32_t width;
    int32_t height;
    std::vector<Rgb> pixels;  // row-major, top row first, width * height of them
};

Surface MakeSurface(int32_t width, int32_t height, Rgb fill = {0, 0, 0});
Surface MakeSurface(int32_t width, int32_t height, std::vector<Rgb> pixels);

Rgb PixelAt(const Surface &surface, int32_t x, int32_t y);
void SetPixel(Surface &surface, int32_t x, int32_t y, Rgb color);

struct PresentedFrames {
    Surface lastFrame;  // backWidth x backHeight of backSurface at the last present
    int32_t presentCount;
};

extern PresentedFrames presentedFrames;
