// The drawing seam: the host defines Surface, Blit and PresentBackBuffer (GDI memory
// contexts in the shell, plain images in memory_surface for tests and tools).
#pragma once
#include <cstdint>

struct Surface;

enum class BlitMode { Copy, Or };

// Copies the width x height source rectangle at (srcX, srcY) to (destX, destY); Or merges
// each 8-bit channel with the destination. A pixel is written only where its source and its
// destination both lie inside their surfaces; a null surface is empty and takes nothing.
void Blit(Surface *dest, int32_t destX, int32_t destY, int32_t width, int32_t height, Surface *src,
          int32_t srcX, int32_t srcY, BlitMode mode);

// Shows backSurface, backWidth x backHeight from (0, 0), in the window in one copy.
void PresentBackBuffer();

// Filled once by the host's LoadArtwork; zero (empty) until then.
struct ArtSurfaces {
    Surface *faceSurface;
    Surface *controlSurface;
    Surface *titleSurface;
    Surface *backSurface;
    int32_t backWidth;
    int32_t backHeight;
};

extern ArtSurfaces artSurfaces;
