// artgen draws the program's pictures: `artgen write <tracks.tsv> <outdir>` writes
// face.bmp, controls.bmp, titles.bmp and lunvark.ico; `artgen icons <outdir>` writes the
// desktop icons; `artgen preview <resourcedir> <outdir>` composes frames from those files
// as the window shows them.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "artwork.h"
#include "icons.h"
#include "picture_files.h"
#include "preview.h"
#include "track_table.h"

namespace {

constexpr const char *FONT_DIR = "/usr/share/fonts/opentype";

// The track list: a header line, then slot, file, title and credit, tab-separated.
bool ReadTracks(const std::string &path, std::vector<TrackText> &tracks) {
    std::ifstream in(path);
    if (!in) return false;
    tracks.assign(TRACK_COUNT, {});
    std::vector<bool> seen(TRACK_COUNT, false);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
        if (fields.size() < 4) return false;
        const int slot = std::atoi(fields[0].c_str());
        if (slot < 0 || slot >= TRACK_COUNT || seen[slot]) return false;
        seen[slot] = true;
        tracks[slot] = {fields[2], fields[3]};
    }
    for (bool s : seen)
        if (!s) return false;
    return true;
}

bool WriteAll(const std::string &tracksPath, const std::string &outDir) {
    std::vector<TrackText> tracks;
    if (!ReadTracks(tracksPath, tracks)) {
        std::fprintf(stderr, "artgen: cannot read 30 tracks from %s\n", tracksPath.c_str());
        return false;
    }
    Coverage controls, titles, icon;
    if (!DrawControlSheet(FONT_DIR, controls) || !DrawTitleSheet(FONT_DIR, tracks, titles) ||
        !DrawIcon(FONT_DIR, icon)) {
        std::fprintf(
            stderr,
            "artgen: a font under %s cannot be read, or a title does not fit its rectangle\n",
            FONT_DIR);
        return false;
    }
    const Image face = DrawFace();
    std::vector<uint8_t> iconPixels;
    for (float v : icon.values) iconPixels.push_back(ToByte(v * STROKE_WHITE));
    std::vector<Rgb8> greys;
    for (int i = 0; i < 256; ++i)
        greys.push_back(
            {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
    return WriteFile(outDir + "/face.bmp", EncodeBmp(face.width, face.height, Quantise(face))) &&
           WriteFile(outDir + "/controls.bmp", EncodeBmp(controls.width, controls.height,
                                                         Quantise(controls, STROKE_WHITE))) &&
           WriteFile(outDir + "/titles.bmp",
                     EncodeBmp(titles.width, titles.height, Quantise(titles, STROKE_WHITE))) &&
           WriteFile(outDir + "/lunvark.ico", EncodeIcon(64, iconPixels, greys));
}

}  // namespace

int main(int argc, char **argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (argc == 4 && command == "write") return WriteAll(argv[2], argv[3]) ? 0 : 1;
    if (argc == 3 && command == "icons") {
        if (WriteDesktopIcons(FONT_DIR, argv[2])) return 0;
        std::fprintf(stderr, "artgen: a font under %s cannot be read, or %s cannot be written\n",
                     FONT_DIR, argv[2]);
        return 1;
    }
    if (argc == 4 && command == "preview") {
        if (WritePreviews(argv[2], argv[3])) return 0;
        std::fprintf(stderr, "artgen: cannot read the pictures in %s or write to %s\n", argv[2],
                     argv[3]);
        return 1;
    }
    std::fprintf(stderr,
                 "usage: artgen write <tracks.tsv> <outdir>\n       artgen icons <outdir>\n"
                 "       artgen preview <resourcedir> <outdir>\n");
    return 2;
}
