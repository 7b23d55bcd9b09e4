// The committed pictures as window tests see them, and what the window must show where a
// sprite of a sheet is ORed over the face, so that tests judge the server's pixels by the
// same rule the composition draws by.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "layers.h"

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, top row first
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// resources/<name> of the source tree; a test failure (and an empty picture) when unreadable.
Picture LoadResourcePicture(const std::string &name);

// A sprite's source rectangle in a sheet and its base position in the window.
struct Sprite {
    const Picture *sheet;
    int srcX, srcY, width, height;
    int baseX, baseY;
};

// A layer of the frame as a sprite of its sheet, and slot's title as one of the title sheet.
Sprite LayerSprite(const Picture &sheet, const LayerPlace &layer);
Sprite TitleSprite(const Picture &titles, int slot);
// An area without a sheet over both sprites at their bases, so neither can hide in the
// other's margin.
Sprite AreaOver(const Sprite &a, const Sprite &b);

// What the window shows over area's rectangle, one pixel wider and higher than it, with
// sprite (if any) at base + (dx, dy) over the face.
std::vector<uint32_t> ExpectedArea(const Picture &face, const Sprite &area,
                                   const std::optional<Sprite> &sprite, int dx, int dy);
