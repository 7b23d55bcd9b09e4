// The desktop icons, lunvark-<size>.png at every size a desktop asks for.
#pragma once
#include <string>

// Writes outDir/lunvark-16.png ... lunvark-256.png; false when a font cannot be read or a
// file cannot be written.
bool WriteDesktopIcons(const std::string &fontDir, const std::string &outDir);
