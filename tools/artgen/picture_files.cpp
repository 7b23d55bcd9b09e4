/*
 * Converts floating-point pictures to bytes and packs them into BMP, ICO and PNG files held in
 * memory. ToByte and the Quantise overloads do the rounding; the encoders then lay out headers and
 * rows, and the caller saves the returned bytes. BMP and ICO share the info header and the row
 * padding rule and store numbers little-endian with the bottom row first. PNG stores them
 * big-endian with the top row first and adds its own checksums. DecodeBmp reverses EncodeBmp, so a
 * change to one layout must be matched in the other.
 */
#include "picture_files.h"

#include <algorithm>
#include <cmath>

#include "little_endian.h"

// Values outside 0..1 are clamped before scaling, so the cast cannot wrap. A value of 0.5 becomes
// 127.5 and rounds to 128.
uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0f)); }

std::vector<Rgb8> Quantise(const Image &image) {
    std::vector<Rgb8> out;
    out.reserve(image.pixels.size());
    for (const Color &c : image.pixels) out.push_back({ToByte(c.r), ToByte(c.g), ToByte(c.b)});
    return out;
}

std::vector<Rgb8> Quantise(const Coverage &coverage, float white) {
    std::vector<Rgb8> out;
    out.reserve(coverage.values.size());
    for (float v : coverage.values) {
        const uint8_t grey = ToByte(v * white);
        out.push_back({grey, grey, grey});
    }
    return out;
}

constexpr uint32_t INFO_HEADER_SIZE = 40;
constexpr uint32_t FILE_HEADER_SIZE = 14;

static void PutInfoHeader(std::vector<uint8_t> &out, int width, int height, int bits,
                          uint32_t imageSize, uint32_t coloursUsed) {
    PutLe32(out, INFO_HEADER_SIZE);
    PutLe32(out, static_cast<uint32_t>(width));
    PutLe32(out, static_cast<uint32_t>(height));  // positive: rows run bottom-up
    PutLe16(out, 1);                              // planes
    PutLe16(out, static_cast<uint32_t>(bits));
    PutLe32(out, 0);  // BI_RGB
    PutLe32(out, imageSize);
    PutLe32(out, 2835);  // 72 dots per inch, both ways
    PutLe32(out, 2835);
    PutLe32(out, coloursUsed);
    PutLe32(out, 0);
}

// Rows are padded to a multiple of four bytes. At 24 bits, a width of 365 needs 1095 bytes and
// takes 1096; at 1 bit, a width of 64 takes 8.
static int RowBytes(int width, int bits) { return (width * bits + 31) / 32 * 4; }

// pixels holds width * height entries with the top row first; the loop walks y downward to store
// them bottom-up, and each pixel goes out as blue, green, red.
std::vector<uint8_t> EncodeBmp(int width, int height, const std::vector<Rgb8> &pixels) {
    const int row = RowBytes(width, 24);
    const uint32_t imageSize = static_cast<uint32_t>(row) * height;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    PutLe32(out, FILE_HEADER_SIZE + INFO_HEADER_SIZE + imageSize);
    PutLe32(out, 0);
    PutLe32(out, FILE_HEADER_SIZE + INFO_HEADER_SIZE);
    PutInfoHeader(out, width, height, 24, imageSize, 0);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const Rgb8 p = pixels[static_cast<size_t>(y) * width + x];
            out.push_back(p.b);
            out.push_back(p.g);
            out.push_back(p.r);
        }
        for (int pad = width * 3; pad < row; ++pad) out.push_back(0);
    }
    return out;
}

// For size 64 the colour rows take 64 bytes and the mask rows 8, so the image is 72 * 64 = 4608
// bytes and the resource 40 + 1024 + 4608 = 5672. The palette must have exactly 256 entries,
// because the sizes written ahead of it count on that.
std::vector<uint8_t> EncodeIcon(int size, const std::vector<uint8_t> &pixels,
                                const std::vector<Rgb8> &palette) {
    const int colourRow = RowBytes(size, 8), maskRow = RowBytes(size, 1);
    const uint32_t imageSize = static_cast<uint32_t>(colourRow + maskRow) * size;
    const uint32_t resourceSize = INFO_HEADER_SIZE + 256 * 4 + imageSize;
    std::vector<uint8_t> out;
    PutLe16(out, 0);  // reserved
    PutLe16(out, 1);  // icon
    PutLe16(out, 1);  // one image
    // One byte holds each dimension; a size of 256 becomes 0, which the format reads as 256.
    out.push_back(static_cast<uint8_t>(size));
    out.push_back(static_cast<uint8_t>(size));
    out.push_back(0);  // 256 colours are written as 0
    out.push_back(0);
    PutLe16(out, 1);  // planes
    PutLe16(out, 8);  // bits per pixel
    PutLe32(out, resourceSize);
    // Offset of the image data: the 6-byte directory header plus its single 16-byte entry.
    PutLe32(out, 6 + 16);
    // An icon's DIB counts the colour image and its mask together in the height.
    PutInfoHeader(out, size, size * 2, 8, imageSize, 256);
    for (const Rgb8 &c : palette) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) out.push_back(pixels[static_cast<size_t>(y) * size + x]);
        for (int pad = size; pad < colourRow; ++pad) out.push_back(0);
    }
    out.insert(out.end(), static_cast<size_t>(maskRow) * size, 0);  // all opaque
    return out;
}

// On failure pixels is left alone, but width and height may already have been overwritten, so use
// them only after true.
bool DecodeBmp(const std::vector<uint8_t> &file, int &width, int &height,
               std::vector<Rgb8> &pixels) {
    if (file.size() < FILE_HEADER_SIZE + INFO_HEADER_SIZE || file[0] != 'B' || file[1] != 'M')
        return false;
    const uint32_t offset = Le32At(file, 10);
    width = static_cast<int>(Le32At(file, 18));
    height = static_cast<int>(Le32At(file, 22));
    const uint32_t planesAndBits = Le32At(file, 26);
    // Planes and bit depth are adjacent 16-bit fields read as one little-endian word, planes in
    // the low half. A top-down bitmap has a negative height and is refused here.
    if (planesAndBits != (24u << 16 | 1u) || Le32At(file, 30) != 0 || width <= 0 || height <= 0)
        return false;
    const int row = RowBytes(width, 24);
    if (file.size() < offset + static_cast<size_t>(row) * height) return false;
    pixels.assign(static_cast<size_t>(width) * height, {});
    for (int y = 0; y < height; ++y) {
        const size_t rowStart = offset + static_cast<size_t>(height - 1 - y) * row;
        for (int x = 0; x < width; ++x) {
            const size_t at = rowStart + static_cast<size_t>(x) * 3;
            pixels[static_cast<size_t>(y) * width + x] = {file[at + 2], file[at + 1], file[at]};
        }
    }
    return true;
}

namespace {

// Bitwise CRC-32 with the reflected polynomial. The subtraction makes a mask of all ones when the
// low bit is set and zero otherwise, which replaces a branch. Inverting on entry and exit lets an
// earlier result be passed as crc to continue over more data.
uint32_t Crc32(const uint8_t *data, size_t size, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void PutBig32(std::vector<uint8_t> &out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void Chunk(std::vector<uint8_t> &png, const char *type, const std::vector<uint8_t> &data) {
    PutBig32(png, static_cast<uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so the start is taken after
    // the length is written. It is an index because the inserts may move the buffer.
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    PutBig32(png, Crc32(png.data() + start, png.size() - start));
}

}  // namespace

std::vector<uint8_t> EncodePng(int width, int height, int channels,
                               const std::vector<uint8_t> &samples) {
    std::vector<uint8_t> raw;
    const size_t row = static_cast<size_t>(width) * channels;
    for (int y = 0; y < height; ++y) {
        // Each PNG row begins with its filter type; 0 means the samples follow unchanged.
        raw.push_back(0);
        raw.insert(raw.end(), samples.begin() + y * row, samples.begin() + (y + 1) * row);
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    // A stored block has a 16-bit length, hence the limit of 65535. A 256 x 256 RGBA picture has
    // 256 * 1025 = 262400 raw bytes and takes five blocks, the last holding 260. Only that last
    // block carries the final flag, and each length is followed by its complement.
    for (size_t at = 0; at < raw.size(); at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.insert(z.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                           static_cast<uint8_t>(~n), static_cast<uint8_t>(~n >> 8)});
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
    }
    // Adler-32 over the raw bytes, filter bytes included, as the zlib stream requires at its end.
    // Reducing at every step keeps both sums within 32 bits.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) a = (a + byte) % 65521, b = (b + a) % 65521;
    PutBig32(z, b << 16 | a);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    std::vector<uint8_t> header;
    PutBig32(header, static_cast<uint32_t>(width));
    PutBig32(header, static_cast<uint32_t>(height));
    // Bit depth 8, then colour type 6 for RGBA or 2 for RGB; the zeros select the standard
    // compression and filter methods and no interlacing.
    header.insert(header.end(), {8, static_cast<uint8_t>(channels == 4 ? 6 : 2), 0, 0, 0});
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", {});
    return png;
}
