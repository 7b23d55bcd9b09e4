// The desktop icons: the medallion's gold rim round its night-blue field, with the word
// mark where the whole word can be read and its initial where it cannot. Each size is
// drawn for itself, not scaled from another, so strokes stay whole pixels wide.
#include "icons.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "byte_files.h"
#include "lettering.h"
#include "picture_files.h"
#include "raster.h"

namespace {

constexpr int ICON_SIZES[] = {16, 32, 48, 64, 128, 256};
constexpr int WORD_MARK_SIZE = 64;  // from here up the word itself is legible

constexpr Color FIELD_CENTRE = {0.13f, 0.17f, 0.36f};
constexpr Color FIELD_EDGE = {0.04f, 0.06f, 0.16f};
constexpr Color GOLD_LIGHT = {0.98f, 0.84f, 0.46f};
constexpr Color GOLD_DARK = {0.50f, 0.33f, 0.09f};
constexpr Color INK = {0.99f, 0.93f, 0.70f};

// The lines of the mark rendered at the largest size at which they fit a width x height
// box, gap pixels apart; empty when the font cannot be read.
std::vector<Coverage> FitMark(const std::string &font, const std::vector<std::string> &lines,
                              float width, float height, int gap) {
    for (float size = 200.0f; size >= 6.0f; size -= 0.5f) {
        std::vector<Coverage> rendered;
        int w = 0, h = 0;
        for (const std::string &line : lines) {
            rendered.push_back(RenderLine(font, line, size));
            if (rendered.back().width == 0) return {};
            w = std::max(w, rendered.back().width);
            h += rendered.back().height;
        }
        h += gap * (static_cast<int>(lines.size()) - 1);
        if (w <= width && h <= height) return rendered;
    }
    return {};
}

bool DrawIcon(const std::string &fontDir, int size, std::vector<uint8_t> &rgba) {
    const float s = static_cast<float>(size), centre = s / 2.0f;
    const float radius = centre - std::max(0.5f, s / 40.0f);
    const float rim = std::max(1.6f, s * 0.085f);
    const float field = radius - rim;

    // The mark in a box inscribed in the field: two lines stacked from 64 px up, as on the
    // window's icon, one capital below.
    const bool word = size >= WORD_MARK_SIZE;
    const std::vector<std::string> lines =
        word ? std::vector<std::string>{"lun", "vark"} : std::vector<std::string>{"L"};
    const float boxW = field * (word ? 1.62f : 1.40f), boxH = field * (word ? 1.30f : 1.60f);
    const int lineGap = static_cast<int>(boxH * 0.06f);
    const std::vector<Coverage> mark =
        FitMark(fontDir + "/" + TITLE_FONT, lines, boxW, boxH, lineGap);
    if (mark.empty()) return false;
    Coverage ink = MakeCoverage(size, size);
    int height = lineGap * (static_cast<int>(mark.size()) - 1);
    for (const Coverage &line : mark) height += line.height;
    int y = static_cast<int>(std::lround(centre - height / 2.0f));
    for (size_t i = 0; i < mark.size(); ++i) {
        // The stacked word leans as the window's word mark does: "vark" steps right.
        const float lean = mark.size() > 1 ? (i ? 0.12f : -0.12f) * field : 0.0f;
        const int x = static_cast<int>(std::lround(centre + lean - mark[i].width / 2.0f));
        Place(ink, mark[i], x, y);
        y += mark[i].height + lineGap;
    }

    rgba.assign(static_cast<size_t>(size) * size * 4, 0);
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            const float dx = px + 0.5f - centre, dy = py + 0.5f - centre;
            const float d = std::sqrt(dx * dx + dy * dy);
            const float alpha = Clamp01(radius - d + 0.5f);
            if (alpha <= 0.0f) continue;
            // The rim is lit from the top left; the field darkens toward it.
            const float lit = d > 0.0f ? (-dx - dy) / (d * 1.4142f) : 0.0f;
            const Color gold = Mix(GOLD_DARK, GOLD_LIGHT, 0.5f + 0.5f * lit);
            const Color blue = Mix(FIELD_CENTRE, FIELD_EDGE, Clamp01(d / field));
            Color c = Mix(blue, gold, Clamp01(d - field + 0.5f));
            c = Mix(c, INK, ink.at(px, py));
            uint8_t *out = &rgba[(static_cast<size_t>(py) * size + px) * 4];
            out[0] = ToByte(c.r);
            out[1] = ToByte(c.g);
            out[2] = ToByte(c.b);
            out[3] = ToByte(alpha);
        }
    return true;
}

}  // namespace

bool WriteDesktopIcons(const std::string &fontDir, const std::string &outDir) {
    for (int size : ICON_SIZES) {
        std::vector<uint8_t> rgba;
        if (!DrawIcon(fontDir, size, rgba)) return false;
        const std::string name = outDir + "/lunvark-" + std::to_string(size) + ".png";
        if (!WriteBytes(name, EncodePng(size, size, 4, rgba))) return false;
    }
    return true;
}
