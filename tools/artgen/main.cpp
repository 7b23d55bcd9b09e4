// artgen draws the program's pictures: `artgen write <tracks.tsv> <outdir>` writes
// face.bmp, controls.bmp, titles.bmp and lunvark.ico; `artgen icons <outdir>` writes the
// desktop icons; `artgen preview <resourcedir> <outdir>` composes frames from those files
// as the window shows them.
#include <cstdio>
#include <string>

#include "artwork.h"
#include "byte_files.h"
#include "icons.h"
#include "picture_files.h"
#include "preview.h"
#include "track_list.h"

namespace {

// Picks one of three jobs from the command line and turns its bool result into the exit status.
// The write job works in stages: it reads the track list, draws the stroke sheets, the icon and
// the face in memory, then encodes and saves them. Preview reads three of the bitmaps that write
// saves, so write has to run first.
constexpr const char *FONT_DIR = "/usr/share/fonts/opentype";

bool WriteAll(const std::string &tracksPath, const std::string &outDir) {
    std::vector<TrackListLine> lines;
    std::string error;
    // A successful read gives one line per slot in slot order, which DrawTitleSheet relies on when
    // it indexes tracks by slot.
    if (!ReadTrackList(tracksPath, lines, error)) {
        std::fprintf(stderr, "artgen: %s\n", error.c_str());
        return false;
    }
    std::vector<TrackText> tracks;
    for (const TrackListLine &line : lines) tracks.push_back({line.title, line.credit});
    Coverage controls, titles, icon;
    // Drawing that can fail comes before the first write, so a missing font leaves the output
    // directory untouched.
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
    // EncodeIcon takes palette indices; entry i of the ramp below is grey i, so a grey level
    // serves as its own index.
    for (float v : icon.values) iconPixels.push_back(ToByte(v * STROKE_WHITE));
    std::vector<Rgb8> greys;
    for (int i = 0; i < 256; ++i)
        greys.push_back(
            {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
    // The chain stops at the first failed write; files already written stay.
    return WriteBytes(outDir + "/face.bmp", EncodeBmp(face.width, face.height, Quantise(face))) &&
           WriteBytes(outDir + "/controls.bmp", EncodeBmp(controls.width, controls.height,
                                                          Quantise(controls, STROKE_WHITE))) &&
           WriteBytes(outDir + "/titles.bmp",
                      EncodeBmp(titles.width, titles.height, Quantise(titles, STROKE_WHITE))) &&
           WriteBytes(outDir + "/lunvark.ico", EncodeIcon(ICON_SIZE, iconPixels, greys));
}

}  // namespace

int main(int argc, char **argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    // argc counts the program name, so 4 means a command and two paths. A known command with the
    // wrong count, such as icons alone (argc 2), falls through to the usage text and status 2.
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
