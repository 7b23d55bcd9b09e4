// Bitmaps, icons and the cursor from the resources the build embedded. Pictures are
// device-independent bitmaps; each is converted once, here, to the display's layout.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "host.h"

namespace win32 {
namespace {

constexpr unsigned RT_BITMAP = 2, RT_GROUP_ICON = 14;
constexpr size_t FILE_HEADER = 14, INFO_HEADER = 40;

uint32_t Read32(const unsigned char *p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Read16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;  // top row first
};

// An uncompressed DIB (header, colour table, rows) of 1, 4, 8, 24 or 32 bits a pixel;
// `height` is the number of rows to read (an icon's header counts its mask too).
bool DecodeDib(const unsigned char *dib, size_t size, int rowsWanted, Picture &out,
               size_t &bitsEnd) {
    if (size < INFO_HEADER) return false;
    uint32_t headerSize = Read32(dib);
    auto width = static_cast<int32_t>(Read32(dib + 4));
    auto height = static_cast<int32_t>(Read32(dib + 8));
    unsigned bpp = Read16(dib + 14);
    uint32_t compression = Read32(dib + 16);
    uint32_t colours = Read32(dib + 32);
    bool topDown = height < 0;
    if (rowsWanted == 0) rowsWanted = topDown ? -height : height;
    if (headerSize < INFO_HEADER || headerSize > size || width <= 0 || width > 32768 ||
        rowsWanted <= 0 || rowsWanted > 32768 || compression != 0)
        return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
    if (bpp <= 8 && colours == 0) colours = 1u << bpp;
    size_t tableSize = bpp <= 8 ? size_t{colours} * 4 : 0;
    size_t stride = (size_t{bpp} * width + 31) / 32 * 4;
    size_t bits = headerSize + tableSize;
    if (bits + stride * rowsWanted > size) return false;
    const unsigned char *table = dib + headerSize;
    out.width = width;
    out.height = rowsWanted;
    out.argb.assign(size_t(width) * rowsWanted, 0);
    for (int row = 0; row < rowsWanted; ++row) {
        const unsigned char *src = dib + bits + stride * row;
        uint32_t *dst = &out.argb[size_t(topDown ? row : rowsWanted - 1 - row) * width];
        for (int x = 0; x < width; ++x) {
            if (bpp >= 24) {
                const unsigned char *p = src + x * (bpp / 8);
                uint32_t alpha = bpp == 32 ? p[3] : 0xFF;
                dst[x] = alpha << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
            } else {
                unsigned perByte = 8 / bpp, shift = 8 - bpp * (x % perByte + 1);
                unsigned index = (src[x / perByte] >> shift) & ((1u << bpp) - 1);
                const unsigned char *c = index < colours ? table + index * 4 : table;
                dst[x] = 0xFF000000u | uint32_t{c[2]} << 16 | uint32_t{c[1]} << 8 | c[0];
            }
        }
    }
    bitsEnd = bits + stride * rowsWanted;
    return true;
}

// One image of an icon file: the colour rows, then the 1-bit mask (set where transparent).
// Images whose own alpha is all zero take their transparency from the mask.
bool DecodeIconImage(const unsigned char *dib, size_t size, Picture &out) {
    if (size < INFO_HEADER) return false;
    int rows = static_cast<int32_t>(Read32(dib + 8)) / 2;
    size_t end = 0;
    if (rows <= 0 || !DecodeDib(dib, size, rows, out, end)) return false;
    bool hasAlpha = Read16(dib + 14) == 32;
    if (hasAlpha) {
        hasAlpha = false;
        for (uint32_t p : out.argb) hasAlpha |= (p >> 24) != 0;
    }
    size_t maskStride = (size_t(out.width) + 31) / 32 * 4;
    bool hasMask = end + maskStride * rows <= size;
    for (int row = 0; row < rows; ++row) {
        for (int x = 0; x < out.width; ++x) {
            uint32_t &p = out.argb[size_t(rows - 1 - row) * out.width + x];
            if (hasAlpha) continue;
            bool clear = hasMask && (dib[end + maskStride * row + x / 8] >> (7 - x % 8) & 1);
            p = clear ? 0 : (p | 0xFF000000u);
        }
    }
    return true;
}

Icon DecodeIcon(const Resource &r) {
    Icon icon;
    const unsigned char *file = r.data;
    if (r.size < 6 || Read16(file + 2) != 1) return icon;
    unsigned count = Read16(file + 4);
    for (unsigned i = 0; i < count && 6 + 16 * (i + 1) <= r.size; ++i) {
        const unsigned char *entry = file + 6 + 16 * i;
        uint32_t bytes = Read32(entry + 8), offset = Read32(entry + 12);
        if (offset > r.size || bytes > r.size - offset) continue;
        Picture p;
        if (!DecodeIconImage(file + offset, bytes, p)) continue;  // PNG images are left out
        icon.netWmIcon.push_back(static_cast<unsigned long>(p.width));
        icon.netWmIcon.push_back(static_cast<unsigned long>(p.height));
        icon.netWmIcon.insert(icon.netWmIcon.end(), p.argb.begin(), p.argb.end());
    }
    return icon;
}

bool IsNumbered(LPCWSTR name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

std::map<unsigned, Icon> &Icons() {
    static std::map<unsigned, Icon> icons;
    return icons;
}

char moduleMarker;
char arrowMarker;

const Resource *FindResource(unsigned type, LPCWSTR name) {
    if (!IsNumbered(name)) return nullptr;
    auto id = static_cast<unsigned>(reinterpret_cast<uintptr_t>(name));
    for (size_t i = 0; i < RESOURCE_COUNT; ++i)
        if (RESOURCES[i].type == type && RESOURCES[i].id == id) return &RESOURCES[i];
    return nullptr;
}

}  // namespace

Icon *FindIcon(HICON icon) {
    for (auto &[id, decoded] : Icons())
        if (reinterpret_cast<HICON>(&decoded) == icon) return &decoded;
    return nullptr;
}

HINSTANCE ModuleInstance() { return reinterpret_cast<HINSTANCE>(&moduleMarker); }

}  // namespace win32

using namespace win32;

HBITMAP WINAPI LoadBitmapW(HINSTANCE instance, LPCWSTR name) try {
    const Resource *r = instance ? FindResource(RT_BITMAP, name) : nullptr;
    if (!r || r->size < FILE_HEADER || std::memcmp(r->data, "BM", 2) != 0) return nullptr;
    Picture picture;
    size_t end = 0;
    if (!DecodeDib(r->data + FILE_HEADER, r->size - FILE_HEADER, 0, picture, end)) return nullptr;
    Connect();  // the display's layout, when there is a display
    Bitmap *b = NewBitmap(picture.width, picture.height, false);
    if (!b) return nullptr;
    // Each channel lands in bits of its own, so a pixel is its three channels' pixels OR-ed:
    // three small tables instead of a conversion per pixel.
    uint32_t red[256], green[256], blue[256];
    for (int v = 0; v < 256; ++v) {
        const auto c = static_cast<uint8_t>(v);
        red[v] = PixelOf(c, 0, 0), green[v] = PixelOf(0, c, 0), blue[v] = PixelOf(0, 0, c);
    }
    for (int y = 0; y < picture.height; ++y) {
        const uint32_t *from = &picture.argb[size_t(y) * picture.width];
        uint32_t *to = &b->pixels[size_t(y) * b->stride];
        for (int x = 0; x < picture.width; ++x)
            to[x] = red[from[x] >> 16 & 0xFF] | green[from[x] >> 8 & 0xFF] | blue[from[x] & 0xFF];
    }
    // The file's bytes are read once; their pages go back (they would fault in again from
    // the executable), so they do not count towards the process's peak with the music.
    auto pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    auto first = (reinterpret_cast<uintptr_t>(r->data) + pageSize - 1) & ~(pageSize - 1);
    auto last = (reinterpret_cast<uintptr_t>(r->data) + r->size) & ~(pageSize - 1);
    if (last > first) madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED);
    return reinterpret_cast<HBITMAP>(b);
} catch (const std::bad_alloc &) {
    return nullptr;
}

// The same resource yields the same icon handle, as a shared icon does on Windows.
HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name) try {
    const Resource *r = instance ? FindResource(RT_GROUP_ICON, name) : nullptr;
    if (!r) return nullptr;
    auto found = Icons().find(r->id);
    if (found == Icons().end()) {
        Icon icon = DecodeIcon(*r);
        if (icon.netWmIcon.empty()) return nullptr;
        found = Icons().emplace(r->id, std::move(icon)).first;
    }
    return reinterpret_cast<HICON>(&found->second);
} catch (const std::bad_alloc &) {
    return nullptr;
}

HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    if (instance || name != IDC_ARROW) return nullptr;
    return reinterpret_cast<HCURSOR>(&arrowMarker);
}
