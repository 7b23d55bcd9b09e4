// The desktop's scale, as Windows scales a program whose manifest declares no DPI awareness:
// the program sees 96 dpi and its pixels are shown enlarged. Only whole factors are used:
// nearest-neighbour enlargement keeps the artwork crisp, and a fractional factor would make
// every other pixel wider and every one-pixel shiver a jump of one or two. So a desktop at
// 1.25 or 1.5 gets 1 (the window a little small, as Windows' own XP-style scaling left it
// at 125 %), and one at 1.75 gets 2. A compositor that scales X clients itself says 1 in the
// same words (the XSETTINGS daemon and Xft.dpi of such desktops speak for X clients), so
// nothing is scaled twice.
#include <X11/Xatom.h>
#include <X11/Xresource.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host.h"

namespace win32 {
namespace {

constexpr double BASE_DPI = 96;
constexpr int MAX_SCALE = 4;  // beyond it a 400-pixel window leaves any screen

int Clamped(long scale) { return scale < 1 ? 1 : scale > MAX_SCALE ? MAX_SCALE : int(scale); }

// A whole number of at least 1, or 0.
int WholeFactor(const char *text) {
    if (!text || !*text) return 0;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    return *end == '\0' && v >= 1 ? Clamped(v) : 0;
}

// The root's property, fresh: Xlib's copy of RESOURCE_MANAGER is the one from when the
// connection was opened, and a session may set it later.
std::string RootString(Atom property) {
    Host &h = host();
    std::string out;
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(h.display, h.root, property, 0, 1 << 20, False, XA_STRING, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 8)
        out.assign(reinterpret_cast<char *>(data), count);
    if (data) XFree(data);
    return out;
}

double XftDpi() {
    std::string resources = RootString(XA_RESOURCE_MANAGER);
    if (resources.empty()) return 0;
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resources.c_str());
    if (!db) return 0;
    char *type = nullptr;
    XrmValue value{};
    double dpi = 0;
    if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
        dpi = std::strtod(value.addr, nullptr);
    XrmDestroyDatabase(db);
    return dpi;
}

// The settings daemon owns the screen's XSETTINGS selection and keeps its settings in a
// property of the owning window.
bool SettingsScale(int &scale) {
    Host &h = host();
    std::string selection = "_XSETTINGS_S" + std::to_string(h.screen);
    ::Window owner =
        XGetSelectionOwner(h.display, XInternAtom(h.display, selection.c_str(), False));
    if (!owner) return false;
    ServerAccepts([&] {  // the daemon may go between the two requests
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(h.display, owner, h.atoms[XSETTINGS_SETTINGS], 0, 1 << 20, False,
                               AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
            data && format == 8)
            XSettingsInteger(data, count, "Gdk/WindowScalingFactor", scale);
        if (data) XFree(data);
    });
    return true;
}

}  // namespace

int ChooseScale(const ScaleWords &words) {
    if (int s = WholeFactor(words.gdkScale)) return s;
    if (words.settingsDaemon && words.settingsScale >= 1) return Clamped(words.settingsScale);
    // Halves round down: 1.5 is 1.
    if (words.xftDpi > 0) return Clamped(std::lround(std::ceil(words.xftDpi / BASE_DPI - 0.5)));
    return 1;
}

int DesktopScale() {
    ScaleWords words;
    words.gdkScale = std::getenv("GDK_SCALE");
    words.settingsDaemon = SettingsScale(words.settingsScale);
    words.xftDpi = XftDpi();
    return ChooseScale(words);
}

// The blob: byte order, three unused bytes, serial, count; then each setting: type, an
// unused byte, the name's length (16 bits), the name padded to four, its serial, and the
// value: an integer (32 bits), a string (length, bytes padded to four) or a colour (4 x 16).
bool XSettingsInteger(const unsigned char *data, size_t size, const char *name, int &value) {
    if (size < 12 || data[0] > 1) return false;
    const bool msb = data[0] == 1;
    auto card32 = [&](size_t at) {
        const unsigned char *p = data + at;
        return msb ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
                   : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    };
    auto card16 = [&](size_t at) {
        const unsigned char *p = data + at;
        return msb ? unsigned(p[0]) << 8 | p[1] : unsigned(p[1]) << 8 | p[0];
    };
    auto pad4 = [](size_t n) { return (n + 3) & ~size_t{3}; };
    const uint32_t count = card32(8);
    const size_t wanted = std::strlen(name);
    size_t at = 12;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - at < 4) return false;
        const unsigned type = data[at];
        const size_t nameLength = card16(at + 2);
        const size_t nameAt = at + 4;
        if (size - nameAt < pad4(nameLength) + 4) return false;
        at = nameAt + pad4(nameLength) + 4;  // past the name and the setting's serial
        size_t valueSize = 0;
        if (type == 0) {
            valueSize = 4;
        } else if (type == 1) {
            if (size - at < 4) return false;
            valueSize = 4 + pad4(card32(at));
        } else if (type == 2) {
            valueSize = 8;
        } else {
            return false;
        }
        if (size - at < valueSize) return false;
        if (type == 0 && nameLength == wanted && std::memcmp(data + nameAt, name, wanted) == 0) {
            value = static_cast<int32_t>(card32(at));
            return true;
        }
        at += valueSize;
    }
    return false;
}

}  // namespace win32
