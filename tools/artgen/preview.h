// Frames composed from the resource files as the window shows them, saved as PNG.
#pragma once
#include <string>

// Reads face.bmp, controls.bmp and titles.bmp from resourceDir; false when one is missing.
bool WritePreviews(const std::string &resourceDir, const std::string &outDir);
