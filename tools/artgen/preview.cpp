/*
 * Runs the window's own frame composition on in-memory surfaces and saves contact sheets of the
 * results. WritePreviews loads the three pictures, points the shared artSurfaces at them, then
 * repeatedly sets playerState and pointerState, calls ComposeFrame and copies pixels from
 * presentedFrames.lastFrame. Those globals are the only inputs it varies between frames, so they
 * must be set before each compose. The first pass shows hover states for selected slots, the
 * second the title band for every track.
 */
#include "preview.h"

#include <cstdio>
#include <vector>

#include "byte_files.h"
#include "compose.h"
#include "hot_spots.h"
#include "memory_surface.h"
#include "picture_files.h"
#include "shape.h"
#include "track_table.h"
#include "transport.h"

namespace {

// This overload hides the global EncodePng inside the namespace, so the call below needs the
// leading :: to reach the four-argument encoder.
std::vector<uint8_t> EncodePng(int width, int height, const std::vector<Rgb> &pixels) {
    std::vector<uint8_t> samples;
    for (const Rgb &p : pixels) samples.insert(samples.end(), {p.r, p.g, p.b});
    return ::EncodePng(width, height, 3, samples);
}

// surface is assigned only after both reading and decoding succeed; on false it keeps its old
// value.
bool LoadSurface(const std::string &path, Surface &surface) {
    std::vector<uint8_t> file;
    std::vector<Rgb8> pixels;
    int width = 0, height = 0;
    if (!ReadBytes(path, file) || !DecodeBmp(file, width, height, pixels)) return false;
    std::vector<Rgb> converted;
    for (const Rgb8 &p : pixels) converted.push_back({p.r, p.g, p.b});
    surface = MakeSurface(width, height, std::move(converted));
    return true;
}

struct HoverCase {
    const char *name;
    uint8_t prev, next, play, playing;
};

// The order here is the left-to-right order of the frames in a slot's sheet. The last two both
// hover the play button and differ only in whether a track is playing.
constexpr HoverCase HOVER_CASES[] = {
    {"none", 0, 0, 0, 1},  {"prev", 1, 0, 0, 1}, {"next", 0, 1, 0, 1},
    {"pause", 0, 0, 1, 1}, {"play", 0, 0, 1, 0},
};
constexpr int PREVIEW_SLOTS[] = {0, 4, 5, 11, 15, 23, 27, 29};
constexpr int ZOOM = 2;

}  // namespace

bool WritePreviews(const std::string &resourceDir, const std::string &outDir) {
    Surface face, controls, titles;
    if (!LoadSurface(resourceDir + "/face.bmp", face) ||
        !LoadSurface(resourceDir + "/controls.bmp", controls) ||
        !LoadSurface(resourceDir + "/titles.bmp", titles))
        return false;
    Surface back = MakeSurface(365, 365);
    // artSurfaces holds the addresses of these locals, so it must be set before the first
    // ComposeFrame, and frames can be composed from it only while this function is running.
    artSurfaces = {&face, &controls, &titles, &back, 365, 365};
    const int frameW = 365, frameH = 365, count = sizeof(HOVER_CASES) / sizeof(HOVER_CASES[0]);
    for (int slot : PREVIEW_SLOTS) {
        // One row per slot: every hover state side by side, cut to the window's shape and
        // doubled so single pixels can be judged.
        const int sheetW = frameW * count * ZOOM, sheetH = frameH * ZOOM;
        std::vector<Rgb> sheet(static_cast<size_t>(sheetW) * sheetH);
        for (int i = 0; i < count; ++i) {
            const HoverCase &hover = HOVER_CASES[i];
            playerState = {slot, hover.playing};
            pointerState.hoverPrev = hover.prev;
            pointerState.hoverNext = hover.next;
            pointerState.hoverPlay = hover.play;
            ComposeFrame();
            const Surface &frame = presentedFrames.lastFrame;
            for (int y = 0; y < frameH * ZOOM; ++y)
                for (int x = 0; x < frameW * ZOOM; ++x) {
                    // Integer division repeats each frame pixel over a ZOOM x ZOOM square, without
                    // blending. The checkerboard uses undivided coordinates, so its squares stay 8
                    // sheet pixels wide whatever the zoom.
                    const int fx = x / ZOOM, fy = y / ZOOM;
                    const bool checker = ((x / 8) + (y / 8)) % 2;
                    const Rgb outside = checker ? Rgb{200, 200, 200} : Rgb{255, 255, 255};
                    // Frame i starts i * 730 pixels into the row, each frame being 365 pixels
                    // doubled.
                    sheet[static_cast<size_t>(y) * sheetW + i * frameW * ZOOM + x] =
                        InsideWindowShape(fx, fy) ? PixelAt(frame, fx, fy) : outside;
                }
        }
        char name[64];
        std::snprintf(name, sizeof name, "/slot%02d.png", slot);
        if (!WriteBytes(outDir + name, EncodePng(sheetW, sheetH, sheet))) return false;
    }
    // Every title as it lands on the face, without hover, the band around it doubled.
    constexpr int BAND_X = 80, BAND_Y = 210, BAND_W = 162, BAND_H = 88, COLUMNS = 5;
    const int tileW = BAND_W * ZOOM, tileH = BAND_H * ZOOM;
    // The row count is rounded up so that a partly filled last row still gets space: 30 tracks
    // need 6 rows, 31 need 7.
    const int allW = tileW * COLUMNS, allH = tileH * ((TRACK_COUNT + COLUMNS - 1) / COLUMNS);
    std::vector<Rgb> all(static_cast<size_t>(allW) * allH);
    // The first pass leaves the last hover case in place, so it is cleared before the titles are
    // composed.
    pointerState.hoverPrev = pointerState.hoverNext = pointerState.hoverPlay = 0;
    for (int slot = 0; slot < TRACK_COUNT; ++slot) {
        playerState = {slot, 1};
        ComposeFrame();
        // Tiles fill row by row. With tiles of 324 x 176, slot 7 is column 2 of row 1 and starts
        // at (648, 176).
        const int left = slot % COLUMNS * tileW, top = slot / COLUMNS * tileH;
        for (int y = 0; y < tileH; ++y)
            for (int x = 0; x < tileW; ++x)
                all[static_cast<size_t>(top + y) * allW + left + x] =
                    PixelAt(presentedFrames.lastFrame, BAND_X + x / ZOOM, BAND_Y + y / ZOOM);
    }
    return WriteBytes(outDir + "/titles.png", EncodePng(allW, allH, all));
}
