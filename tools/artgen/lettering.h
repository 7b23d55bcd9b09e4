// Script lettering rasterised with FreeType into soft coverage, cut to its ink.
#pragma once
#include <string>

#include "raster.h"

// The Debian font packages the lettering is drawn with, under the font directory.
constexpr const char *TITLE_FONT = "kaushanscript/KaushanScript-Regular.otf";
constexpr const char *CREDIT_FONT = "dancingscript/DancingScript-Bold.otf";

// One line of UTF-8 text at a pixel size; the result is exactly as large as its ink.
// Empty (0 x 0) when the font cannot be read.
Coverage RenderLine(const std::string &fontPath, const std::string &text, float pixelSize);

// Writes cov into sheet with its top-left corner at (x, y), keeping the brighter value.
void Place(Coverage &sheet, const Coverage &cov, int x, int y);
