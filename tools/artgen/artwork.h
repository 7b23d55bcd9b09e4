// The four pictures the program carries, each drawn from nothing but this tool's code, the
// lettering fonts and the track list.
#pragma once
#include <string>
#include <vector>

#include "raster.h"

constexpr Color OUTSIDE_COLOUR = {0.5f, 0.5f, 0.5f};  // never seen: outside the window's shape

Image DrawFace();  // 349 x 367

constexpr int CONTROL_SHEET_WIDTH = 177;
constexpr int CONTROL_SHEET_HEIGHT = 57;
constexpr int TITLE_SHEET_WIDTH = 580;
constexpr int TITLE_SHEET_HEIGHT = 602;
constexpr float STROKE_WHITE = 0.94f;  // the lightest stroke grey

struct TrackText {
    std::string title;
    std::string credit;
};

// Lettering comes from font files; false when one cannot be read.
bool DrawControlSheet(const std::string &fontDir, Coverage &sheet);
bool DrawTitleSheet(const std::string &fontDir, const std::vector<TrackText> &tracks,
                    Coverage &sheet);
// The program's icon is the 64-pixel one; the desktop icons are the same drawing at their sizes.
constexpr int ICON_SIZE = 64;
bool DrawIcon(const std::string &fontDir, Coverage &icon, int size = ICON_SIZE);
