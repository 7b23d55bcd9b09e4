// modgen check must fail tracks that break the rules, not only pass good ones: fixtures of
// three lengths, named unlike the track list, each one long held tone, stand in for the
// playlist.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "test_modules.h"
#include "track_list.h"

namespace {

std::string RunCommand(const std::string &command, int &status) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    status = pclose(p);
    return out;
}

}  // namespace

TEST(CheckCommand, ReportsEveryBrokenRuleItMeasures) {
    std::string pattern = (std::filesystem::temp_directory_path() / "music-check-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    std::filesystem::path dir = pattern;
    std::filesystem::copy_file(LUNVARK_SOURCE_DIR "/music/tracks.tsv", dir / "tracks.tsv");
    std::vector<TrackListLine> lines;
    std::string error;
    ASSERT_TRUE(ReadTrackList(dir / "tracks.tsv", lines, error)) << error;
    const double lengths[] = {60, 150, 250};  // too short, fine, too long
    std::vector<std::string> files;
    for (const TrackListLine &line : lines) {
        files.push_back(line.file);
        ASSERT_TRUE(modgen::WriteFixture(dir / line.file, lengths[line.slot % 3], line.slot));
    }

    int status = 0;
    std::string out = RunCommand(std::string(MODGEN) + " check " + dir.string(), status);
    EXPECT_NE(status, 0) << out;
    for (size_t slot = 0; slot < files.size(); ++slot) {
        SCOPED_TRACE(files[slot]);
        bool lengthFails = out.find(files[slot] + ": length outside") != std::string::npos;
        EXPECT_EQ(lengthFails, slot % 3 != 1);
        EXPECT_NE(out.find(files[slot] + ": song name is not the title"), std::string::npos);
        EXPECT_NE(out.find(files[slot] + ": message lacks the credit line"), std::string::npos);
        // A fixture is one tone held from its first row to its last.
        EXPECT_NE(out.find(files[slot] + ": channel 1 holds one note"), std::string::npos);
        // ... on a single-cycle loop.
        EXPECT_NE(out.find(files[slot] + ": 100 % of 1 sample loops are shorter"),
                  std::string::npos);
        // xmp reads the fixtures as libopenmpt does.
        EXPECT_EQ(out.find(files[slot] + ": xmp"), std::string::npos);
    }
    std::filesystem::remove_all(dir);
}
