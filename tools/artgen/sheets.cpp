// The stroke sheets: the word mark and the control marks, and the 30 hand-lettered titles.
#include <algorithm>
#include <cmath>

#include "artwork.h"
#include "layers.h"
#include "lettering.h"
#include "track_table.h"

namespace {

struct Rect {
    int x, y, width, height;
};

// Where the composition takes each mark from.
constexpr Rect SheetRect(const LayerPlace &layer) {
    return {layer.source.srcX, layer.source.srcY, layer.source.width, layer.source.height};
}
constexpr Rect LOGO = SheetRect(LOGO_LAYER);
constexpr Rect PREVIOUS_LABEL = SheetRect(PREVIOUS_LABEL_LAYER);
constexpr Rect NEXT_LABEL = SheetRect(NEXT_LABEL_LAYER);
constexpr Rect PAUSE_GLYPH = SheetRect(PAUSE_GLYPH_LAYER);
constexpr Rect PLAY_GLYPH = SheetRect(PLAY_GLYPH_LAYER);

constexpr int MARGIN = 2;  // black kept inside every rectangle's edge
// Titles are centred on the face's middle, x 163 in the window, where the rectangle allows.
constexpr int FACE_MIDDLE_X = 163;
constexpr int TITLE_AXIS = FACE_MIDDLE_X - TITLE_LAYER.baseX;  // in the title's rectangle

// Draws the word mark: the word, and a swash under it when the box leaves room. At a
// scale other than 1 the margin and the lettering sizes tried grow or shrink with it.
bool DrawWordMark(const std::string &fontDir, Coverage &sheet, Rect box, bool twoLines,
                  float scale = 1.0f) {
    const std::string font = fontDir + "/" + TITLE_FONT;
    const int margin = static_cast<int>(MARGIN * scale);
    const int innerW = box.width - 2 * margin, innerH = box.height - 2 * margin;
    std::vector<std::string> lines =
        twoLines ? std::vector<std::string>{"lun", "vark"} : std::vector<std::string>{"lunvark"};
    for (float size = 60.0f * scale; size >= 8.0f * scale; size -= 0.5f) {
        std::vector<Coverage> rendered;
        int width = 0, height = 0;
        for (const std::string &line : lines) {
            rendered.push_back(RenderLine(font, line, size));
            if (rendered.back().width == 0) return false;
            width = std::max(width, rendered.back().width);
            height += rendered.back().height;
        }
        const int gap = twoLines ? static_cast<int>(size * 0.08f) : 0;
        const int swash = twoLines ? 0 : 9;
        height += gap * (static_cast<int>(lines.size()) - 1) + swash;
        if (width > innerW || height > innerH) continue;
        int y = box.y + margin + (innerH - height) / 2;
        for (size_t i = 0; i < rendered.size(); ++i) {
            // A hand-lettered stack leans: the second line steps right.
            const int shift =
                twoLines ? static_cast<int>((innerW - rendered[i].width) * (i ? 0.85f : 0.15f))
                         : (innerW - rendered[i].width) / 2;
            Place(sheet, rendered[i], box.x + margin + shift, y);
            y += rendered[i].height + gap;
        }
        if (swash) {
            const float top = static_cast<float>(y) + 2.0f;
            const float left = box.x + margin + 4.0f, right = box.x + box.width - margin - 3.0f;
            // A brush stroke: it swells in its middle and thins out at both ends.
            const std::vector<Point> path =
                Bezier({left, top + 4.5f}, {left + 25, top - 1.5f}, {right - 30, top + 6.5f},
                       {right, top - 1.0f}, 40);
            for (size_t i = 0; i + 1 < path.size(); ++i) {
                const float t = static_cast<float>(i) / (path.size() - 2);
                StrokeSegment(sheet, path[i], path[i + 1],
                              0.45f + 1.05f * std::sin(t * 3.14159265f), 0.95f);
            }
        }
        return true;
    }
    return false;
}

std::vector<Point> Triangle(float x, float y, float width, float height, bool pointsRight) {
    if (pointsRight) return {{x, y}, {x + width, y + height / 2}, {x, y + height}};
    return {{x + width, y}, {x, y + height / 2}, {x + width, y + height}};
}

std::vector<Point> Bar(float x, float y, float width, float height) {
    return {{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}};
}

}  // namespace

bool DrawControlSheet(const std::string &fontDir, Coverage &sheet) {
    sheet = MakeCoverage(CONTROL_SHEET_WIDTH, CONTROL_SHEET_HEIGHT);
    // The rim's pearls lie under the last columns of the logo's place: the word stops short.
    if (!DrawWordMark(fontDir, sheet, {LOGO.x, LOGO.y, LOGO.width - 8, LOGO.height}, false))
        return false;
    // Previous: a bar and two arrowheads pointing back.
    {
        const float x = PREVIOUS_LABEL.x + 3.0f, y = PREVIOUS_LABEL.y + 3.0f,
                    h = PREVIOUS_LABEL.height - 6.0f;
        FillPolygon(sheet, Bar(x, y, 2.2f, h));
        FillPolygon(sheet, Triangle(x + 3.0f, y, 11.0f, h, false));
        FillPolygon(sheet, Triangle(x + 13.0f, y, 11.0f, h, false));
    }
    // Next: two arrowheads pointing on, and a bar.
    {
        const float x = NEXT_LABEL.x + 2.0f, y = NEXT_LABEL.y + 1.8f, h = NEXT_LABEL.height - 3.6f;
        FillPolygon(sheet, Triangle(x, y, 11.0f, h, true));
        FillPolygon(sheet, Triangle(x + 10.0f, y, 11.0f, h, true));
        FillPolygon(sheet, Bar(x + 21.8f, y, 2.4f, h));
    }
    FillPolygon(sheet,
                Bar(PAUSE_GLYPH.x + 3.5f, PAUSE_GLYPH.y + 2.0f, 5.5f, PAUSE_GLYPH.height - 4.0f));
    FillPolygon(sheet,
                Bar(PAUSE_GLYPH.x + 12.0f, PAUSE_GLYPH.y + 2.0f, 5.5f, PAUSE_GLYPH.height - 4.0f));
    FillPolygon(sheet, Triangle(PLAY_GLYPH.x + 3.0f, PLAY_GLYPH.y + 1.6f, 13.5f,
                                PLAY_GLYPH.height - 3.2f, true));
    // These marks are OR-ed over the gold face, where a mid grey edge tints each channel
    // differently. Their edges keep only greys whose set bits are all high (0xC0, 0xE0),
    // which lift the three channels alike.
    for (const Rect &mark : {PREVIOUS_LABEL, NEXT_LABEL, PAUSE_GLYPH, PLAY_GLYPH})
        for (int y = mark.y; y < mark.y + mark.height; ++y)
            for (int x = mark.x; x < mark.x + mark.width; ++x) {
                float &c = sheet.at(x, y);
                const float grey = c * STROKE_WHITE * 255.0f;
                c = (grey < 0xA0   ? 0.0f
                     : grey < 0xD0 ? 0xC0
                     : grey < 0xE8 ? 0xE0
                                   : 0xF0) /
                    (STROKE_WHITE * 255.0f);
            }
    return true;
}

bool DrawIcon(const std::string &fontDir, Coverage &icon, int size) {
    icon = MakeCoverage(size, size);
    return DrawWordMark(fontDir, icon, {0, 0, size, size}, true,
                        static_cast<float>(size) / ICON_SIZE);
}

namespace {

struct Layout {
    std::vector<Coverage> lines;  // the title's one or two lines, then the credit
    float size;
};

constexpr int LINE_GAP = 2;
constexpr int CREDIT_GAP = 4;  // the credit sits a little apart from the title

int BlockHeight(const std::vector<Coverage> &lines) {
    int height = CREDIT_GAP - LINE_GAP;
    for (const Coverage &line : lines) height += line.height + LINE_GAP;
    return height - LINE_GAP;
}

int BlockWidth(const std::vector<Coverage> &lines) {
    int width = 0;
    for (const Coverage &line : lines) width = std::max(width, line.width);
    return width;
}

// The largest title size at which the title (on one line, or broken at a space into two)
// and the credit under it fit the inner box; no lines when nothing fits.
Layout FitTitle(const std::string &fontDir, const TrackText &track, int innerW, int innerH) {
    std::vector<std::vector<std::string>> choices = {{track.title}};
    for (size_t at = track.title.find(' '); at != std::string::npos;
         at = track.title.find(' ', at + 1))
        choices.push_back({track.title.substr(0, at), track.title.substr(at + 1)});
    Layout best{{}, 0.0f};
    for (const auto &titleLines : choices) {
        for (float size = 34.0f; size > best.size && size >= 9.0f; size -= 0.5f) {
            Layout layout{{}, size};
            for (const std::string &line : titleLines)
                layout.lines.push_back(RenderLine(fontDir + "/" + TITLE_FONT, line, size));
            const float creditSize = std::clamp(size * 0.62f, 12.0f, 17.0f);
            layout.lines.push_back(
                RenderLine(fontDir + "/" + CREDIT_FONT, track.credit, creditSize));
            if (BlockWidth(layout.lines) <= innerW && BlockHeight(layout.lines) <= innerH) {
                best = layout;
                break;
            }
        }
    }
    return best;
}

}  // namespace

bool DrawTitleSheet(const std::string &fontDir, const std::vector<TrackText> &tracks,
                    Coverage &sheet) {
    sheet = MakeCoverage(TITLE_SHEET_WIDTH, TITLE_SHEET_HEIGHT);
    for (int slot = 0; slot < TRACK_COUNT; ++slot) {
        const TitleRect rect = TrackTable[slot].titleRect;
        const int innerW = rect.width - 2 * MARGIN, innerH = rect.height - 2 * MARGIN;
        const Layout layout = FitTitle(fontDir, tracks[slot], innerW, innerH);
        if (layout.lines.empty()) return false;
        const int blockWidth = BlockWidth(layout.lines);
        const int blockLeft =
            std::clamp(TITLE_AXIS - blockWidth / 2, MARGIN, rect.width - MARGIN - blockWidth);
        int y = rect.srcY + MARGIN + (innerH - BlockHeight(layout.lines)) / 2;
        for (size_t i = 0; i < layout.lines.size(); ++i) {
            const Coverage &line = layout.lines[i];
            if (i + 1 == layout.lines.size()) y += CREDIT_GAP - LINE_GAP;
            Place(sheet, line, rect.srcX + blockLeft + (blockWidth - line.width) / 2, y);
            y += line.height + LINE_GAP;
        }
    }
    return true;
}
