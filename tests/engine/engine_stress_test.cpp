// The engine's calls from the application thread while its output thread mixes: the real
// output that BASS_Init opens (a sound server's stream, or the silent clock when none
// opens). Run under ThreadSanitizer in the full test run; here it checks that the answers
// stay those of the contract whatever the output thread is doing.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "audio_engine.h"
#include "module_fixtures.h"

namespace {

constexpr uint32_t RATE = 44100;
constexpr int ROUNDS = 6;             // BASS_Init ... BASS_Free
constexpr int CALLS_PER_ROUND = 400;  // transport calls between them

// Long modules hold their state between two calls whatever the output does; the short
// one ends now and then on the output thread while the application thread calls.
struct Track {
    double seconds;
    bool mayEnd;
};
constexpr Track TRACKS[] = {{30.0, false}, {20.0, false}, {0.32, true}};

enum class Call { PlayRestart, PlayOn, Pause, Stop, IsActive, Wait };

TEST(EngineStress, TransportCallsAgainstARunningOutput) {
    TempDir dir;
    std::vector<std::string> paths;
    for (size_t i = 0; i < std::size(TRACKS); ++i) {
        paths.push_back((dir.path / ("track" + std::to_string(i) + ".it")).string());
        WriteFixtureModule(paths.back(), TRACKS[i].seconds, static_cast<int>(i));
    }
    std::mt19937 random(20261218);  // fixed: a failure repeats
    std::uniform_int_distribution<int> pickCall(0, 5), pickTrack(0, std::size(TRACKS) - 1);
    std::uniform_int_distribution<int> pickWait(0, 3000);  // microseconds

    for (int round = 0; round < ROUNDS; ++round) {
        ASSERT_TRUE(BASS_Init(-1, RATE, 0, nullptr, nullptr)) << "round " << round;
        std::vector<HMUSIC> handles;
        for (const std::string &path : paths) {
            handles.push_back(BASS_MusicLoad(FALSE, path.c_str(), 0, 0, 0, 0));
            ASSERT_NE(handles.back(), 0u) << path;
        }
        for (int i = 0; i < CALLS_PER_ROUND; ++i) {
            const int track = pickTrack(random);
            const HMUSIC h = handles[track];
            const bool mayEnd = TRACKS[track].mayEnd;
            const uint32_t before = BASS_ChannelIsActive(h);
            switch (static_cast<Call>(pickCall(random))) {
                case Call::PlayRestart:
                    ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
                    if (!mayEnd) {
                        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
                    }
                    break;
                case Call::PlayOn:
                    // Refused only for a module standing at its end.
                    if (!BASS_ChannelPlay(h, FALSE)) {
                        EXPECT_TRUE(mayEnd);
                    }
                    break;
                case Call::Pause:
                    if (BASS_ChannelPause(h)) {
                        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PAUSED);
                    } else if (!mayEnd) {
                        EXPECT_NE(before, BASS_ACTIVE_PLAYING);
                    }
                    break;
                case Call::Stop:
                    ASSERT_TRUE(BASS_ChannelStop(h));
                    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
                    break;
                case Call::IsActive:
                    EXPECT_TRUE(before == BASS_ACTIVE_STOPPED || before == BASS_ACTIVE_PLAYING ||
                                before == BASS_ACTIVE_PAUSED)
                        << before;
                    break;
                case Call::Wait:
                    std::this_thread::sleep_for(std::chrono::microseconds(pickWait(random)));
                    break;
            }
        }
        // Freed while channels are sounding: the output stops first, every handle goes.
        ASSERT_TRUE(BASS_ChannelPlay(handles[0], TRUE));
        ASSERT_TRUE(BASS_Free());
        for (HMUSIC h : handles) EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
        EXPECT_FALSE(BASS_ChannelPlay(handles[0], TRUE)) << "a freed handle played";
    }
}

}  // namespace
