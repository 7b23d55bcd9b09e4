/*
 * Turns artwork files into packed pixels, describes layers and titles as sprites over them, and
 * computes the pixels a window area should hold. Sprites keep a pointer to their sheet, so a
 * Picture has to outlive the sprites made from it.
 */
#include "face_pictures.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "byte_files.h"
#include "picture_files.h"

Picture LoadResourcePicture(const std::string &name) {
    Picture picture;
    std::vector<uint8_t> bytes;
    std::vector<Rgb8> rgb;
    const std::string path = std::string(LUNVARK_SOURCE_DIR) + "/resources/" + name;
    if (!ReadBytes(path, bytes) || !DecodeBmp(bytes, picture.width, picture.height, rgb)) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    for (const Rgb8 &p : rgb) picture.pixels.push_back(p.r << 16 | p.g << 8 | p.b);
    return picture;
}

Sprite LayerSprite(const Picture &sheet, const LayerPlace &layer) {
    const TitleRect &r = layer.source;
    return {&sheet, r.srcX, r.srcY, r.width, r.height, layer.baseX, layer.baseY};
}

Sprite TitleSprite(const Picture &titles, int slot) {
    return LayerSprite(titles, {TrackTable[slot].titleRect, TITLE_LAYER.baseX, TITLE_LAYER.baseY});
}

// The union of both rectangles: x spans of 10 to 30 and 25 to 35 give left 10 and width 25. The
// null sheet makes it fit only for ExpectedArea's area argument.
Sprite AreaOver(const Sprite &a, const Sprite &b) {
    const int left = std::min(a.baseX, b.baseX), top = std::min(a.baseY, b.baseY);
    const int right = std::max(a.baseX + a.width, b.baseX + b.width),
              bottom = std::max(a.baseY + a.height, b.baseY + b.height);
    return {nullptr, 0, 0, right - left, bottom - top, left, top};
}

std::vector<uint32_t> ExpectedArea(const Picture &face, const Sprite &area,
                                   const std::optional<Sprite> &sprite, int dx, int dy) {
    std::vector<uint32_t> expected;
    // The inclusive bounds give the extra pixel, and At checks no range, so the area must end at
    // least one pixel before the face's right and bottom edges.
    for (int y = area.baseY; y <= area.baseY + area.height; ++y) {
        for (int x = area.baseX; x <= area.baseX + area.width; ++x) {
            uint32_t pixel = face.At(x, y);
            if (sprite) {
                int sx = x - sprite->baseX - dx, sy = y - sprite->baseY - dy;
                // Black sheet pixels add no bits, so they act as transparent.
                if (sx >= 0 && sy >= 0 && sx < sprite->width && sy < sprite->height)
                    pixel |= sprite->sheet->At(sprite->srcX + sx, sprite->srcY + sy);
            }
            expected.push_back(pixel);
        }
    }
    return expected;
}
