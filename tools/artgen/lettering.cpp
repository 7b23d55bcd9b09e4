/*
 * Turns a line of text into a tight coverage bitmap and pastes such bitmaps onto larger sheets.
 * RenderLine decodes the text, takes a cached face, and advances a pen in 1/64 pixel units while
 * it renders glyph after glyph. It gathers the glyph bitmaps first and measures their lit pixels,
 * because the size of the result is known only once the last glyph is in. Place then merges a
 * finished line into a sheet by maximum. The FreeType library and its faces live in function
 * statics shared by later calls.
 */
#include "lettering.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <vector>

namespace {

// The lead byte gives the sequence length, and the mask keeps its payload bits: 0x1f, 0x0f or 0x07
// for two, three or four bytes. For example, 0xc3 0xa9 gives 3 << 6 | 0x29, which is 0xe9. A
// sequence cut off by the end of the text yields the bits read so far.
std::vector<char32_t> DecodeUtf8(const std::string &text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const int length = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        char32_t code = length == 1 ? c : c & (0x3f >> (length - 1));
        for (int k = 1; k < length && i + k < text.size(); ++k)
            code = code << 6 | (text[i + k] & 0x3f);
        out.push_back(code);
        i += length;
    }
    return out;
}

FT_Library Library() {
    static FT_Library library = [] {
        FT_Library made = nullptr;
        FT_Init_FreeType(&made);
        return made;
    }();
    return library;
}

// Failed opens are cached as null too, so a bad path is tried once and later calls get the same
// answer. The map keeps the faces for the life of the process; callers share them and must not
// free them.
FT_Face Face(const std::string &path) {
    static std::map<std::string, FT_Face> faces;
    auto found = faces.find(path);
    if (found != faces.end()) return found->second;
    FT_Face face = nullptr;
    if (FT_New_Face(Library(), path.c_str(), 0, &face) != 0) face = nullptr;
    faces[path] = face;
    return face;
}

struct Glyph {
    int left;
    int top;
    int width;
    int rows;
    std::vector<unsigned char> pixels;
};

}  // namespace

Coverage RenderLine(const std::string &fontPath, const std::string &text, float pixelSize) {
    FT_Face face = Face(fontPath);
    if (!face) return MakeCoverage(0, 0);
    // Unhinted outlines at a 26.6 size: the shapes stay the typeface's own at every size.
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(pixelSize * 64.0f)), 72, 72);
    std::vector<Glyph> glyphs;
    // The pen is in 26.6 fixed point: 64 units make one pixel.
    long pen = 0;
    FT_UInt previous = 0;
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    for (char32_t code : DecodeUtf8(text)) {
        const FT_UInt index = FT_Get_Char_Index(face, code);
        // Kerning needs a real glyph on both sides; index 0 is the font's missing-glyph slot, and
        // previous is also 0 before the first glyph.
        if (previous && index && FT_HAS_KERNING(face)) {
            FT_Vector kern;
            FT_Get_Kerning(face, previous, index, FT_KERNING_UNFITTED, &kern);
            pen += kern.x;
        }
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING) != 0) continue;
        // The fraction of the pen is moved into the outline before rendering and the whole pixels
        // go into glyph.left. A pen of 100 shifts the outline by 36/64 of a pixel and places it at
        // column 1, which keeps the spacing even without rounding each advance.
        FT_Outline_Translate(&face->glyph->outline, pen & 63, 0);
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
        const FT_Bitmap &bitmap = face->glyph->bitmap;
        // FreeType measures bitmap_top upward from the baseline, while rows here count downward,
        // so it is negated: a glyph rising 30 pixels starts at row -30.
        Glyph glyph{static_cast<int>(pen >> 6) + face->glyph->bitmap_left,
                    -face->glyph->bitmap_top,
                    static_cast<int>(bitmap.width),
                    static_cast<int>(bitmap.rows),
                    {}};
        for (unsigned row = 0; row < bitmap.rows; ++row)
            for (unsigned col = 0; col < bitmap.width; ++col)
                glyph.pixels.push_back(bitmap.buffer[row * bitmap.pitch + col]);
        pen += face->glyph->advance.x;
        previous = index;
        for (int row = 0; row < glyph.rows; ++row)
            for (int col = 0; col < glyph.width; ++col) {
                if (!glyph.pixels[static_cast<size_t>(row) * glyph.width + col]) continue;
                minX = std::min(minX, glyph.left + col);
                maxX = std::max(maxX, glyph.left + col);
                minY = std::min(minY, glyph.top + row);
                maxY = std::max(maxY, glyph.top + row);
            }
        glyphs.push_back(std::move(glyph));
    }
    // No lit pixel leaves the bounds in their starting, inverted state. Text made only of spaces
    // therefore also comes back as 0 x 0.
    if (minX > maxX) return MakeCoverage(0, 0);
    Coverage cov = MakeCoverage(maxX - minX + 1, maxY - minY + 1);
    for (const Glyph &glyph : glyphs)
        for (int row = 0; row < glyph.rows; ++row)
            for (int col = 0; col < glyph.width; ++col) {
                const unsigned char value =
                    glyph.pixels[static_cast<size_t>(row) * glyph.width + col];
                if (!value) continue;
                float &cell = cov.at(glyph.left + col - minX, glyph.top + row - minY);
                // Script letters overlap where they join; the maximum keeps a join from growing
                // brighter than its strokes.
                cell = std::max(cell, value / 255.0f);
            }
    return cov;
}

// Pixels that fall outside the sheet are dropped, so x and y may be negative or run past the far
// edges.
void Place(Coverage &sheet, const Coverage &cov, int x, int y) {
    for (int row = 0; row < cov.height; ++row)
        for (int col = 0; col < cov.width; ++col) {
            const int sx = x + col, sy = y + row;
            if (sx < 0 || sy < 0 || sx >= sheet.width || sy >= sheet.height) continue;
            sheet.at(sx, sy) = std::max(sheet.at(sx, sy), cov.at(col, row));
        }
}
