#include "memory_surface.h"

#include <algorithm>
#include <cstring>

PresentedFrames presentedFrames = {};

Surface MakeSurface(int32_t width, int32_t height, Rgb fill) {
    return Surface{width, height, std::vector<Rgb>(static_cast<size_t>(width) * height, fill)};
}

Surface MakeSurface(int32_t width, int32_t height, std::vector<Rgb> pixels) {
    return Surface{width, height, std::move(pixels)};
}

Rgb PixelAt(const Surface &surface, int32_t x, int32_t y) {
    return surface.pixels[static_cast<size_t>(y) * surface.width + x];
}

void SetPixel(Surface &surface, int32_t x, int32_t y, Rgb color) {
    surface.pixels[static_cast<size_t>(y) * surface.width + x] = color;
}

// The range of offsets i in [0, size) with both start + i inside [0, extent) of their
// surfaces. Sums are taken in 64 bits, so no signed position or size can overflow.
struct Span {
    int64_t first;
    int64_t end;
};

static Span ClipSpan(int32_t size, int32_t destStart, int32_t destExtent, int32_t srcStart,
                     int32_t srcExtent) {
    const int64_t first = std::max({int64_t{0}, -int64_t{destStart}, -int64_t{srcStart}});
    const int64_t end =
        std::min({int64_t{size}, int64_t{destExtent} - destStart, int64_t{srcExtent} - srcStart});
    return {first, end};
}

// Source and destination are distinct surfaces; the composition never blits one onto itself.
void Blit(Surface *dest, int32_t destX, int32_t destY, int32_t width, int32_t height, Surface *src,
          int32_t srcX, int32_t srcY, BlitMode mode) {
    if (dest == nullptr || src == nullptr) return;
    const Span columns = ClipSpan(width, destX, dest->width, srcX, src->width);
    const Span rows = ClipSpan(height, destY, dest->height, srcY, src->height);
    if (columns.end <= columns.first) return;
    // Rgb is three bytes, so a row is a run of bytes: copied whole, or OR-ed byte by byte.
    const size_t bytes = static_cast<size_t>(columns.end - columns.first) * sizeof(Rgb);
    for (int64_t j = rows.first; j < rows.end; ++j) {
        const Rgb *from = src->pixels.data() + ((srcY + j) * src->width + srcX + columns.first);
        Rgb *to = dest->pixels.data() + ((destY + j) * dest->width + destX + columns.first);
        if (mode == BlitMode::Copy) {
            std::memcpy(to, from, bytes);
        } else {
            const uint8_t *in = reinterpret_cast<const uint8_t *>(from);
            uint8_t *out = reinterpret_cast<uint8_t *>(to);
            for (size_t i = 0; i < bytes; ++i) out[i] |= in[i];
        }
    }
}

// Like a window's client area, the captured frame keeps what a present does not cover.
void PresentBackBuffer() {
    Surface &frame = presentedFrames.lastFrame;
    if (frame.width != artSurfaces.backWidth || frame.height != artSurfaces.backHeight)
        frame = MakeSurface(artSurfaces.backWidth, artSurfaces.backHeight);
    Blit(&frame, 0, 0, artSurfaces.backWidth, artSurfaces.backHeight, artSurfaces.backSurface, 0, 0,
         BlitMode::Copy);
    ++presentedFrames.presentCount;
}
