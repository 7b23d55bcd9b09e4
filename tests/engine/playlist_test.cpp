// LoadPlaylist on the real engine, in a temporary working directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>

#include "audio_engine.h"
#include "engine_render.h"
#include "module_fixtures.h"
#include "track_table.h"

namespace {

constexpr uint32_t RATE = 44100;
// 441 frames are 10 ms at 44100 Hz. PlayedFrames counts in whole blocks, so this is also the
// tolerance of its result.
constexpr uint32_t BLOCK = 441;

// Every slot's fixture has its own length, so a handle proves which file it came from.
double SlotSeconds(int32_t slot) { return 0.4 + 0.03 * slot; }

// Restarts the track and pulls blocks through EngineRender until the engine no longer reports it
// playing. The cap of 60 seconds' worth of frames ends the loop for a track that never stops.
uint64_t PlayedFrames(HMUSIC h) {
    std::vector<int16_t> out(2 * BLOCK);
    uint64_t frames = 0;
    BASS_ChannelPlay(h, TRUE);
    while (BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING && frames < 60 * RATE) {
        EngineRender(out.data(), BLOCK);
        frames += BLOCK;
    }
    return frames;
}

class PlaylistTest : public testing::Test {
   protected:
    void SetUp() override {
        // The handles are global and outlive a test, so one left by an earlier test could pass for
        // a freshly loaded slot.
        std::fill(std::begin(TrackHandles), std::end(TrackHandles), 0);
        ASSERT_TRUE(BASS_Init(ENGINE_NO_OUTPUT, RATE, 0, nullptr, nullptr));
    }
    void TearDown() override { BASS_Free(); }

    // Loads the playlist with everything the engine or libopenmpt may print captured.
    std::string LoadCapturingOutput() {
        // LoadPlaylist takes no path and looks in the working directory, so this must come before
        // the call.
        WorkingDir cwd(dir.path);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        LoadPlaylist();
        return testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    }

    TempDir dir;
};

TEST_F(PlaylistTest, WithoutTheMusicFolderEverySlotIsEmptyAndNothingIsPrinted) {
    EXPECT_EQ(LoadCapturingOutput(), "");
    for (int32_t slot = 0; slot < TRACK_COUNT; ++slot) EXPECT_EQ(TrackHandles[slot], 0u) << slot;
}

std::string RandomBytes(size_t n) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(2);
    std::string bytes(n, '\0');
    for (char &c : bytes) c = static_cast<char>(rng());
    return bytes;
}

// One bad slot among good ones: that slot alone is 0, every other holds its own module.
TEST_F(PlaylistTest, ABadFileEmptiesOnlyItsOwnSlot) {
    struct Bad {
        const char *what;
        int32_t slot;
        // Puts the bad file at the slot's module path, or leaves nothing there. A plain function
        // pointer suffices because the lambdas capture nothing.
        void (*make)(const std::filesystem::path &);
    };
    const Bad cases[] = {
        {"missing", 0, [](const std::filesystem::path &) {}},
        {"random bytes", 7,
         [](const std::filesystem::path &p) { WriteFileBytes(p, RandomBytes(4096)); }},
        {"empty", 13, [](const std::filesystem::path &p) { WriteFileBytes(p, ""); }},
        {"cut inside its header", 21,
         [](const std::filesystem::path &p) {
             WriteFixtureModule(p, 1.0);
             std::filesystem::resize_file(p, 150);
         }},
        {"a directory", 29,
         [](const std::filesystem::path &p) { std::filesystem::create_directories(p); }},
        {"a named pipe nobody writes", 3,
         [](const std::filesystem::path &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"a link to a device that never ends", 17,
         [](const std::filesystem::path &p) { std::filesystem::create_symlink("/dev/zero", p); }},
    };
    for (const Bad &bad : cases) {
        // A fresh folder for each case keeps one case's bad file out of the next.
        TempDir root;
        for (int32_t slot = 0; slot < TRACK_COUNT; ++slot)
            if (slot != bad.slot) WriteSlotModule(root.path, slot, SlotSeconds(slot), slot);
        std::filesystem::create_directories(root.path / "music");
        bad.make(root.path / TrackTable[bad.slot].modulePath);

        WorkingDir cwd(root.path);
        testing::internal::CaptureStderr();
        LoadPlaylist();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << bad.what;
        for (int32_t slot = 0; slot < TRACK_COUNT; ++slot) {
            if (slot == bad.slot) {
                EXPECT_EQ(TrackHandles[slot], 0u) << bad.what;
                continue;
            }
            ASSERT_NE(TrackHandles[slot], 0u) << bad.what << ", slot " << slot;
            // Adding 0.5 rounds to the nearest frame, so a product just under a whole number isn't
            // cut down by one. Slot 1 lasts 0.43 s, which gives 18963 frames.
            uint64_t expected = uint64_t(SlotSeconds(slot) * RATE + 0.5);
            uint64_t played = PlayedFrames(TrackHandles[slot]);
            // Neighbouring slots differ by 0.03 s, or 1323 frames, so one block of slack can't let
            // another slot's module pass.
            EXPECT_TRUE(played >= expected && played <= expected + BLOCK)
                << bad.what << ": slot " << slot << " played " << played
                << " frames, its module has " << expected;
        }
    }
}

}  // namespace
