// Bitmaps, icons and the cursor from the embedded resources.
#include "win32_test.h"

namespace {

// The bitmap file read plainly: rows bottom-up, blue-green-red, padded to four bytes.
uint32_t FilePixel(const std::vector<uint8_t> &bytes, int x, int y) {
    uint32_t offset = Le32At(bytes, 10);
    int width = static_cast<int>(Le32At(bytes, 18)), height = static_cast<int>(Le32At(bytes, 22));
    size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    size_t p = offset + stride * static_cast<size_t>(height - 1 - y) + static_cast<size_t>(x) * 3;
    return uint32_t{bytes[p + 2]} << 16 | uint32_t{bytes[p + 1]} << 8 | bytes[p];
}

TEST_F(Win32, ResourcesLoadAsTheFilesHoldThem) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadBytes(std::string(LUNVARK_SOURCE_DIR) + "/resources/face.bmp", bytes));
    ASSERT_GT(bytes.size(), 54u);
    HBITMAP face = LoadBitmapW(win32::ModuleInstance(), MAKEINTRESOURCEW(101));
    ASSERT_NE(face, nullptr);
    auto *b = reinterpret_cast<win32::Bitmap *>(face);
    EXPECT_EQ(b->width, 349);
    EXPECT_EQ(b->height, 367);
    // In the display's layout, opaque where the display has alpha.
    for (POINT p : std::vector<POINT>{{0, 0}, {348, 0}, {0, 366}, {175, 171}, {200, 300}})
        EXPECT_EQ(b->pixels[p.y * b->stride + p.x],
                  FilePixel(bytes, p.x, p.y) | win32::host().alphaMask)
            << p.x << "," << p.y;

    HICON icon = LoadIconW(win32::ModuleInstance(), MAKEINTRESOURCEW(105));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconW(win32::ModuleInstance(), MAKEINTRESOURCEW(105)), icon);
    const auto &cardinals = win32::FindIcon(icon)->netWmIcon;
    ASSERT_GE(cardinals.size(), 2u + 64 * 64);
    EXPECT_EQ(cardinals[0], 64u);
    EXPECT_EQ(cardinals[1], 64u);
    EXPECT_EQ(cardinals[2] >> 24, 0xFFu);  // an empty mask: every pixel opaque
    EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), nullptr);
    EXPECT_EQ(LoadBitmapW(win32::ModuleInstance(), MAKEINTRESOURCEW(999)), nullptr);
    EXPECT_EQ(LoadBitmapW(win32::ModuleInstance(), L"face"), nullptr);
}

}  // namespace
