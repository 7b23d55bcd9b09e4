// The committed pictures, read byte by byte as the resource loader reads them: formats,
// where strokes may be, the dark fields under the light strokes, the face features under
// the hot spots, and that artgen draws exactly these files again.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "byte_files.h"
#include "hot_spots.h"
#include "layers.h"
#include "little_endian.h"
#include "shape.h"
#include "track_table.h"

namespace {

std::vector<uint8_t> Load(const std::string &name) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ReadBytes(std::string(RESOURCE_DIR) + "/" + name, bytes)) << name;
    return bytes;
}

struct Pixel {
    int r, g, b;
    double Luminance() const { return (0.299 * r + 0.587 * g + 0.114 * b) / 255.0; }
    bool Black() const { return r == 0 && g == 0 && b == 0; }
};

// A 24-bit picture as the window sees it: (0, 0) is the top-left corner.
struct Picture {
    int width = 0, height = 0;
    std::vector<Pixel> pixels;
    const Pixel &At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// An empty picture when the file is too short for what its header claims.
Picture ReadBottomUp(const std::vector<uint8_t> &file) {
    Picture p;
    if (file.size() < 54) return p;
    const int width = static_cast<int>(Le32At(file, 18)),
              height = static_cast<int>(Le32At(file, 22));
    const size_t row = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    if (width <= 0 || height <= 0 || file.size() < Le32At(file, 10) + row * height) return p;
    p.width = width;
    p.height = height;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const size_t at = Le32At(file, 10) + (p.height - 1 - y) * row + x * 3;
            p.pixels.push_back({file[at + 2], file[at + 1], file[at]});
        }
    return p;
}

struct Rect {
    int x, y, width, height;
    bool Contains(int px, int py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
};

Rect SheetRect(const TitleRect &r) { return {r.srcX, r.srcY, r.width, r.height}; }

struct BitmapCase {
    const char *file;
    int width, height, rowBytes;
};

constexpr BitmapCase BITMAPS[] = {
    {"face.bmp", 349, 367, 1048},
    {"controls.bmp", 177, 57, 532},
    {"titles.bmp", 580, 602, 1740},
};

TEST(Artwork, BitmapsAreBottomUpTwentyFourBitDibsWithPaddedRows) {
    for (const BitmapCase &c : BITMAPS) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> b = Load(c.file);
        const size_t imageSize = static_cast<size_t>(c.rowBytes) * c.height;
        ASSERT_EQ(b.size(), 14 + 40 + imageSize);
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(Le32At(b, 2), b.size());
        EXPECT_EQ(Le32At(b, 10), 54u);  // pixels follow the headers: no colour table
        EXPECT_EQ(Le32At(b, 14), 40u);
        EXPECT_EQ(static_cast<int32_t>(Le32At(b, 18)), c.width);
        EXPECT_EQ(static_cast<int32_t>(Le32At(b, 22)), c.height);  // positive: bottom-up
        EXPECT_EQ(Le16At(b, 26), 1u);
        EXPECT_EQ(Le16At(b, 28), 24u);
        EXPECT_EQ(Le32At(b, 30), 0u);  // BI_RGB
        EXPECT_TRUE(Le32At(b, 34) == 0 || Le32At(b, 34) == imageSize);
        EXPECT_EQ(Le32At(b, 46), 0u);
        for (int y = 0; y < c.height; ++y)
            for (int pad = c.width * 3; pad < c.rowBytes; ++pad)
                ASSERT_EQ(b[54 + static_cast<size_t>(y) * c.rowBytes + pad], 0) << "row " << y;
    }
}

TEST(Artwork, FaceRowsRunBottomUp) {
    const Picture face = ReadBottomUp(Load("face.bmp"));
    ASSERT_TRUE(face.width == 349 && face.height == 367);
    // Below the bow (it ends at row 360) only the one outside colour remains; the top rows
    // hold the rim. Rows read in the wrong order would swap the two.
    const Pixel outside = face.At(0, 0);
    for (int y = 364; y < face.height; ++y)
        for (int x = 0; x < face.width; ++x)
            ASSERT_TRUE(face.At(x, y).r == outside.r && face.At(x, y).g == outside.g &&
                        face.At(x, y).b == outside.b)
                << x << "," << y;
    int rimPixels = 0;
    for (int y = 3; y < 8; ++y)
        for (int x = 0; x < face.width; ++x)
            rimPixels += face.At(x, y).r != outside.r || face.At(x, y).g != outside.g ||
                         face.At(x, y).b != outside.b;
    EXPECT_GT(rimPixels, 100);
    // Bow pixels below the rim are picture, not the outside colour.
    for (const auto &[x, y] : {std::pair{180, 355}, {130, 352}, {200, 358}, {110, 333}})
        EXPECT_FALSE(face.At(x, y).r == outside.r && face.At(x, y).g == outside.g &&
                     face.At(x, y).b == outside.b)
            << x << "," << y;
}

// Every stroke of a sheet lies inside one of its rectangles, at least one pixel inside the
// edge; every rectangle holds strokes that fill it; strokes are grey.
void ExpectStrokesOnlyIn(const Picture &sheet, const std::vector<Rect> &rects) {
    for (int y = 0; y < sheet.height; ++y)
        for (int x = 0; x < sheet.width; ++x) {
            const Pixel &p = sheet.At(x, y);
            ASSERT_TRUE(p.r == p.g && p.g == p.b) << "colour at " << x << "," << y;
            if (p.Black()) continue;
            const bool inside = std::any_of(rects.begin(), rects.end(), [&](const Rect &r) {
                return Rect{r.x + 1, r.y + 1, r.width - 2, r.height - 2}.Contains(x, y);
            });
            ASSERT_TRUE(inside) << "stroke outside every rectangle's margin at " << x << "," << y;
        }
    for (const Rect &r : rects) {
        SCOPED_TRACE(testing::Message() << "rectangle at " << r.x << "," << r.y);
        int lit = 0, brightest = 0, left = r.x + r.width, right = 0, top = r.y + r.height,
            bottom = 0;
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x) {
                const int v = sheet.At(x, y).r;
                brightest = std::max(brightest, v);
                if (v < 64) continue;
                ++lit;
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                bottom = std::max(bottom, y);
            }
        EXPECT_GE(brightest, 200);  // light strokes, not a faint smudge
        EXPECT_GE(lit, r.width * r.height / 12);
        // Fitted: the strokes reach across most of the rectangle in at least one direction.
        EXPECT_TRUE(right - left + 1 >= r.width * 3 / 4 || bottom - top + 1 >= r.height * 3 / 4)
            << "ink " << left << ".." << right << " x " << top << ".." << bottom;
    }
}

TEST(Artwork, ControlSheetIsBlackOutsideItsFiveMarks) {
    const Picture sheet = ReadBottomUp(Load("controls.bmp"));
    ASSERT_TRUE(sheet.width == 177 && sheet.height == 57);
    std::vector<Rect> rects;
    for (const LayerPlace *layer : CONTROL_SHEET_LAYERS) rects.push_back(SheetRect(layer->source));
    ExpectStrokesOnlyIn(sheet, rects);
}

TEST(Artwork, TitleSheetIsBlackOutsideTheThirtyTitleRectangles) {
    const Picture sheet = ReadBottomUp(Load("titles.bmp"));
    ASSERT_TRUE(sheet.width == 580 && sheet.height == 602);
    std::vector<Rect> rects;
    for (const TrackEntry &entry : TrackTable) rects.push_back(SheetRect(entry.titleRect));
    ExpectStrokesOnlyIn(sheet, rects);
}

// Under the logo and under the titles the face is dark enough for OR-ed light strokes to read.
TEST(Artwork, FaceIsDarkUnderTheLogoAndTheTitles) {
    const Picture face = ReadBottomUp(Load("face.bmp"));
    ASSERT_TRUE(face.width == 349 && face.height == 367);
    struct Field {
        const char *name;
        Box box;
    };
    for (const auto &[name, f] : {Field{"logo", LOGO_FIELD}, Field{"titles", TITLE_BAND}}) {
        SCOPED_TRACE(name);
        double sum = 0, brightest = 0;
        for (int y = f.top; y <= f.bottom; ++y)
            for (int x = f.left; x <= f.right; ++x) {
                sum += face.At(x, y).Luminance();
                brightest = std::max(brightest, face.At(x, y).Luminance());
            }
        EXPECT_LE(sum / ((f.right - f.left + 1) * (f.bottom - f.top + 1)), 0.35);
        EXPECT_LE(brightest, 0.60);
    }
}

double MeanLuminance(const Picture &p, int cx, int cy) {
    double sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += p.At(cx + dx, cy + dy).Luminance();
    return sum / 9;
}

struct Feature {
    int x, y;
    double value;
};

// The darkest and the brightest 3 x 3 patch whose centre lies strictly inside the spot.
void Extremes(const Picture &p, const HotSpot &s, Feature &dark, Feature &bright) {
    dark = {0, 0, 2.0};
    bright = {0, 0, -1.0};
    for (int y = s.top + 1; y < s.top + s.height; ++y)
        for (int x = s.left + 1; x < s.left + s.width; ++x) {
            const double v = MeanLuminance(p, x, y);
            if (v < dark.value) dark = {x, y, v};
            if (v > bright.value) bright = {x, y, v};
        }
}

// Each eye has its dark pupil near the middle of its spot and a lit eyeball around it; the
// nose's lit tip is near the middle of its spot.
TEST(Artwork, EyesAndNoseLieInTheirHotSpots) {
    const Picture face = ReadBottomUp(Load("face.bmp"));
    ASSERT_TRUE(face.width == 349 && face.height == 367);
    for (const HotSpot &eye : {PREVIOUS_SPOT, NEXT_SPOT}) {
        SCOPED_TRACE(testing::Message() << "eye spot at " << eye.left << "," << eye.top);
        Feature dark, bright;
        Extremes(face, eye, dark, bright);
        const double cx = eye.left + eye.width / 2.0, cy = eye.top + eye.height / 2.0;
        EXPECT_LE(std::abs(dark.x - cx), 6) << "pupil at " << dark.x << "," << dark.y;
        EXPECT_LE(std::abs(dark.y - cy), 5) << "pupil at " << dark.x << "," << dark.y;
        EXPECT_GE(bright.value - dark.value, 0.35);
    }
    // The nose tip: its lit side near the middle of the spot, its shadow below and right of it.
    Feature dark, bright;
    Extremes(face, PLAY_PAUSE_SPOT, dark, bright);
    const double cx = PLAY_PAUSE_SPOT.left + PLAY_PAUSE_SPOT.width / 2.0,
                 cy = PLAY_PAUSE_SPOT.top + PLAY_PAUSE_SPOT.height / 2.0;
    EXPECT_LE(std::abs(bright.x - cx), 7) << "tip at " << bright.x << "," << bright.y;
    EXPECT_LE(std::abs(bright.y - cy), 7) << "tip at " << bright.x << "," << bright.y;
    EXPECT_GE(bright.value - dark.value, 0.5);
    EXPECT_GT(dark.x, bright.x) << "shadow at " << dark.x << "," << dark.y;
    EXPECT_GT(dark.y, bright.y) << "shadow at " << dark.x << "," << dark.y;
}

TEST(Artwork, IconIsOneOpaque64By64ImageOf256Colours) {
    const std::vector<uint8_t> b = Load("lunvark.ico");
    const size_t colourBytes = 64 * 64, maskBytes = 64 * 8,
                 imageBytes = 40 + 256 * 4 + colourBytes + maskBytes;
    ASSERT_EQ(b.size(), 6 + 16 + imageBytes);
    EXPECT_EQ(Le16At(b, 0), 0u);
    EXPECT_EQ(Le16At(b, 2), 1u);  // an icon
    EXPECT_EQ(Le16At(b, 4), 1u);  // one image
    EXPECT_EQ(b[6], 64);
    EXPECT_EQ(b[7], 64);
    EXPECT_EQ(b[8], 0);  // 256 colours
    EXPECT_EQ(Le16At(b, 10), 1u);
    EXPECT_EQ(Le16At(b, 12), 8u);
    EXPECT_EQ(Le32At(b, 14), imageBytes);
    EXPECT_EQ(Le32At(b, 18), 22u);
    EXPECT_EQ(Le32At(b, 22), 40u);
    EXPECT_EQ(Le32At(b, 26), 64u);
    EXPECT_EQ(Le32At(b, 30), 128u);  // colour image and mask
    EXPECT_EQ(Le16At(b, 34), 1u);
    EXPECT_EQ(Le16At(b, 36), 8u);
    EXPECT_EQ(Le32At(b, 38), 0u);
    const size_t palette = 22 + 40, pixels = palette + 256 * 4, mask = pixels + colourBytes;
    for (size_t i = mask; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << "mask byte " << i - mask;
    // Light strokes on black: the corners are black, and some pixels are near white.
    auto colour = [&](int x, int y) {
        const size_t entry = palette + 4 * b[pixels + static_cast<size_t>(63 - y) * 64 + x];
        return Pixel{b[entry + 2], b[entry + 1], b[entry]};
    };
    for (const auto &[x, y] : {std::pair{0, 0}, {63, 0}, {0, 63}, {63, 63}})
        EXPECT_TRUE(colour(x, y).Black());
    int light = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) light += colour(x, y).Luminance() > 0.75;
    EXPECT_GT(light, 150);
    // Rows run bottom-up: the word mark's short first line ("lun") is on top, its longer
    // second line ("vark") below.
    auto inkWidth = [&](int fromRow, int toRow) {
        int left = 64, right = -1;
        for (int y = fromRow; y < toRow; ++y)
            for (int x = 0; x < 64; ++x)
                if (colour(x, y).Luminance() > 0.5)
                    left = std::min(left, x), right = std::max(right, x);
        return right - left;
    };
    EXPECT_LT(inkWidth(0, 32), inkWidth(32, 64));
}

// FreeType's output and the fonts are those of the project's platform, so the bytes are
// only promised there.
bool OnProjectPlatform() {
    std::ifstream in("/etc/os-release");
    std::string line;
    bool debian = false, twelve = false;
    while (std::getline(in, line)) {
        debian |= line == "ID=debian";
        twelve |= line == "VERSION_ID=\"12\"";
    }
    return debian && twelve;
}

// A track list that does not name each slot exactly once draws nothing: a title would
// otherwise land in the wrong slot or stay blank.
TEST(Artwork, ArtgenRefusesATrackListWithoutEverySlotOnce) {
    std::ifstream in(TRACKS_TSV);
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    ASSERT_EQ(rows.size(), 31u);  // the header and 30 slots
    struct Case {
        const char *name;
        std::vector<std::string> rows;
    };
    std::vector<std::string> missing = rows, doubled = rows, shortRow = rows, outOfRange = rows;
    missing.pop_back();
    doubled.back() = rows[1];
    shortRow.back() = "29\thomeward.it\tHomeward";
    outOfRange.back() = "30\thomeward.it\tHomeward\tby The Last Train";
    const Case cases[] = {
        {"missing", missing}, {"doubled", doubled}, {"short", shortRow}, {"range", outOfRange}};
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("artgen-tracks-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path tsv = dir / (std::string(c.name) + ".tsv");
        std::ofstream out(tsv);
        for (const std::string &row : c.rows) out << row << "\n";
        out.close();
        const std::string command =
            std::string(ARTGEN) + " write " + tsv.string() + " " + dir.string() + " 2>/dev/null";
        EXPECT_NE(std::system(command.c_str()), 0);
        EXPECT_FALSE(std::filesystem::exists(dir / "titles.bmp"));
    }
    std::filesystem::remove_all(dir);
}

TEST(Artwork, ArtgenRedrawsTheCommittedFilesExactly) {
    if (!OnProjectPlatform()) GTEST_SKIP() << "the pictures are only reproduced on Debian 12";
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("artgen-" + std::to_string(::getpid()));
    std::filesystem::create_directories(out);
    const std::string command = std::string(ARTGEN) + " write " + TRACKS_TSV + " " + out.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char *name : {"face.bmp", "controls.bmp", "titles.bmp", "lunvark.ico"}) {
        std::vector<uint8_t> drawn;
        EXPECT_TRUE(ReadBytes(out / name, drawn)) << name;
        EXPECT_TRUE(drawn == Load(name)) << name << " differs from what artgen draws";
    }
    std::filesystem::remove_all(out);
}

}  // namespace
