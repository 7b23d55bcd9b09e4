// The desktop icons: the program's own icon (the stacked word mark, light grey on black,
// every pixel opaque) drawn again at each size a desktop asks for, so that the menu, the
// task bar and the running window show one picture. At 64 pixels it is that icon itself.
#include "icons.h"

#include <vector>

#include "artwork.h"
#include "byte_files.h"
#include "picture_files.h"

namespace {

constexpr int ICON_SIZES[] = {16, 32, 48, 64, 128, 256};

bool DrawDesktopIcon(const std::string &fontDir, int size, std::vector<uint8_t> &rgba) {
    Coverage mark;
    if (!DrawIcon(fontDir, mark, size)) return false;
    rgba.clear();
    for (const Rgb8 &p : Quantise(mark, STROKE_WHITE))
        rgba.insert(rgba.end(), {p.r, p.g, p.b, 0xFF});
    return true;
}

}  // namespace

bool WriteDesktopIcons(const std::string &fontDir, const std::string &outDir) {
    for (int size : ICON_SIZES) {
        std::vector<uint8_t> rgba;
        if (!DrawDesktopIcon(fontDir, size, rgba)) return false;
        const std::string name = outDir + "/lunvark-" + std::to_string(size) + ".png";
        if (!WriteBytes(name, EncodePng(size, size, 4, rgba))) return false;
    }
    return true;
}
