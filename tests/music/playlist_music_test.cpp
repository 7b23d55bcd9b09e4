// The committed playlist through the real engine, rendered without a device: every slot
// loads, plays to its own end, and then answers stopped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "audio_engine.h"
#include "byte_files.h"
#include "engine_render.h"
#include "measure.h"
#include "playlist.h"
#include "track_list.h"
#include "track_table.h"

namespace {

class PlaylistMusic : public testing::Test {
   protected:
    void SetUp() override {
        // The table's paths are relative to the repository root, as the jukebox runs.
        ASSERT_EQ(chdir(LUNVARK_SOURCE_DIR), 0);
        ASSERT_TRUE(BASS_Init(ENGINE_NO_OUTPUT, 44100, 0, nullptr, nullptr));
    }
    void TearDown() override { BASS_Free(); }
};

}  // namespace

// Played in order and round again, a track is never followed by one of its own style, nor
// by one two slots on, and the tempo moves by at least 12 bpm from one slot to the next.
TEST(PlaylistOrder, NeighbouringSlotsDifferInStyleAndTempo) {
    for (int slot = 0; slot < modgen::PLAYLIST_SIZE; ++slot) {
        SCOPED_TRACE(modgen::PLAYLIST[slot].file);
        const modgen::TrackPlan &plan = modgen::PLAYLIST[slot].plan;
        const modgen::TrackPlan &next = modgen::PLAYLIST[(slot + 1) % modgen::PLAYLIST_SIZE].plan;
        const modgen::TrackPlan &after = modgen::PLAYLIST[(slot + 2) % modgen::PLAYLIST_SIZE].plan;
        EXPECT_NE(plan.style, next.style);
        EXPECT_NE(plan.style, after.style);
        EXPECT_GE(std::abs(plan.bpm - next.bpm), 12);
    }
}

TEST_F(PlaylistMusic, TrackListNamesTheTableFilesInSlotOrder) {
    std::vector<TrackListLine> lines;
    std::string error;
    ASSERT_TRUE(ReadTrackList("music/tracks.tsv", lines, error)) << error;
    for (int slot = 0; slot < TRACK_COUNT; ++slot)
        EXPECT_EQ("music/" + lines[slot].file, TrackTable[slot].modulePath);
}

TEST_F(PlaylistMusic, EverySlotLoadsPlaysToItsEndAndThenStops) {
    LoadPlaylist();
    std::set<HMUSIC> distinct(TrackHandles, TrackHandles + TRACK_COUNT);
    EXPECT_EQ(distinct.size(), size_t(TRACK_COUNT));
    constexpr uint32_t BLOCK = 4096;
    std::vector<int16_t> out(2 * BLOCK);
    for (int slot = 0; slot < TRACK_COUNT; ++slot) {
        SCOPED_TRACE(TrackTable[slot].modulePath);
        HMUSIC h = TrackHandles[slot];
        ASSERT_NE(h, 0u);
        // libopenmpt's own length, and the engine must end there (it renders one block
        // past the end at most, plus the short tail libopenmpt plays after the last row).
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(ReadBytes(TrackTable[slot].modulePath, bytes));
        double length = modgen::DurationSeconds(bytes);
        ASSERT_GT(length, 0);
        ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
        uint64_t frames = 0, loud = 0;
        const uint64_t limit = uint64_t((length + 10) * 44100);
        while (BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING && frames < limit) {
            ASSERT_TRUE(EngineRender(out.data(), BLOCK));
            for (int16_t v : out) loud += v > 300 || v < -300;
            frames += BLOCK;
        }
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
        EXPECT_NEAR(double(frames) / 44100, length, 0.25);
        EXPECT_GT(loud, frames / 4) << "mostly silent";
    }
}
