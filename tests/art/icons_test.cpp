// The committed desktop icons: one square RGBA PNG per size, and exactly what artgen draws.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int SIZES[] = {16, 32, 48, 64, 128, 256};

// A file that cannot be opened gives an empty vector, not a failure, so each caller has to check
// for that itself.
std::vector<uint8_t> Read(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string IconName(int size) { return "lunvark-" + std::to_string(size) + ".png"; }

// Does no bounds check: at + 3 must lie inside b. The first byte is made unsigned before its shift
// because 0x80 or more would not fit a signed int; bytes 0, 0, 1, 0 give 256.
uint32_t Big32(const std::vector<uint8_t> &b, size_t at) {
    return uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

TEST(DesktopIcons, AreSquareEightBitRgbaPngsOfTheirSize) {
    for (int size : SIZES) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> png = Read(std::string(ICON_DIR) + "/" + IconName(size));
        // The 8-byte signature and the 25-byte IHDR chunk make 33 bytes, so every fixed offset
        // read below is in range.
        ASSERT_GE(png.size(), 33u);
        EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8),
                  (std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a}));
        EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
        EXPECT_EQ(Big32(png, 16), uint32_t(size));
        EXPECT_EQ(Big32(png, 20), uint32_t(size));
        EXPECT_EQ(png[24], 8);  // bits per sample
        EXPECT_EQ(png[25], 6);  // RGBA
    }
}

// FreeType's output and the fonts are those of the project's platform, so the bytes are
// only promised there (as for the other pictures).
bool OnProjectPlatform() {
    // Without this file no line is read and the result is false, so the redraw test is skipped.
    std::ifstream in("/etc/os-release");
    bool debian = false, twelve = false;
    for (std::string line; std::getline(in, line);) {
        debian |= line == "ID=debian";
        twelve |= line == "VERSION_ID=\"12\"";
    }
    return debian && twelve;
}

TEST(DesktopIcons, ArtgenRedrawsTheCommittedIconsExactly) {
    if (!OnProjectPlatform()) GTEST_SKIP() << "the pictures are only reproduced on Debian 12";
    // The process id keeps test runs going on at the same time out of each other's directory.
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("artgen-icons-" + std::to_string(::getpid()));
    std::filesystem::create_directories(out);
    const std::string command = std::string(ARTGEN) + " icons " + out.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (int size : SIZES) {
        const std::vector<uint8_t> drawn = Read(out / IconName(size));
        // Two unreadable files would both be empty and compare equal, so emptiness is tested
        // separately.
        EXPECT_FALSE(drawn.empty()) << IconName(size) << " was not drawn";
        EXPECT_TRUE(drawn == Read(std::string(ICON_DIR) + "/" + IconName(size)))
            << IconName(size) << " differs from what artgen draws";
    }
    std::filesystem::remove_all(out);
}

}  // namespace
