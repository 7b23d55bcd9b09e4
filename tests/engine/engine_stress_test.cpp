// The engine's calls from the application thread while another thread mixes: the real
// output that BASS_Init opens (a sound server's stream, or the silent clock when none
// opens), and a thread pulling the render door without pause, which makes the two threads
// meet far more often than an output's few wakeups a second. Run under ThreadSanitizer in
// the full test run; here it checks that the answers stay those of the contract.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "audio_engine.h"
#include "engine_render.h"
#include "module_fixtures.h"

namespace {

constexpr uint32_t RATE = 44100;
constexpr int ROUNDS = 6;             // BASS_Init ... BASS_Free
constexpr int CALLS_PER_ROUND = 400;  // transport calls between them
constexpr uint32_t PULL_FRAMES = 64;  // per render call: the mixer takes its lock very often

// Long modules hold their state between two calls whatever the mixing thread does, until
// as many frames have been pulled as they last (the render thread is far faster than real
// time); the short one ends now and then on the mixing thread while the application calls.
struct Track {
    double seconds;
    bool mayEnd;
};
constexpr Track TRACKS[] = {{300.0, false}, {240.0, false}, {0.32, true}};

enum class Call { PlayRestart, PlayOn, Pause, Stop, IsActive, Wait };

class EngineStress : public testing::Test {
   protected:
    void SetUp() override {
        for (size_t i = 0; i < std::size(TRACKS); ++i) {
            paths.push_back((dir.path / ("track" + std::to_string(i) + ".it")).string());
            WriteFixtureModule(paths.back(), TRACKS[i].seconds, static_cast<int>(i));
        }
    }

    std::vector<HMUSIC> LoadAll() {
        std::vector<HMUSIC> handles;
        for (const std::string &path : paths) {
            handles.push_back(BASS_MusicLoad(FALSE, path.c_str(), 0, 0, 0, 0));
            EXPECT_NE(handles.back(), 0u) << path;
        }
        return handles;
    }

    // One round of seeded calls, each checked against the contract. `pulled` counts the
    // frames a render thread has mixed; a real output mixes in real time.
    void TransportCalls(const std::vector<HMUSIC> &handles,
                        const std::atomic<uint64_t> *pulled = nullptr) {
        std::uniform_int_distribution<int> pickCall(0, 5), pickTrack(0, std::size(TRACKS) - 1);
        std::uniform_int_distribution<int> pickWait(0, 3000);  // microseconds
        for (int i = 0; i < CALLS_PER_ROUND; ++i) {
            const int track = pickTrack(random);
            const HMUSIC h = handles[track];
            const bool mayEnd = TRACKS[track].mayEnd ||
                                (pulled && *pulled + PULL_FRAMES >= TRACKS[track].seconds * RATE);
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
    }

    // Freed while channels are sounding: every handle goes.
    void FreeWhileSounding(const std::vector<HMUSIC> &handles) {
        ASSERT_TRUE(BASS_ChannelPlay(handles[0], TRUE));
        ASSERT_TRUE(BASS_Free());
        for (HMUSIC h : handles) EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
        EXPECT_FALSE(BASS_ChannelPlay(handles[0], TRUE)) << "a freed handle played";
    }

    TempDir dir;
    std::vector<std::string> paths;
    std::mt19937 random{20261218};  // fixed: a failure repeats
};

TEST_F(EngineStress, TransportCallsAgainstARunningOutput) {
    for (int round = 0; round < ROUNDS; ++round) {
        ASSERT_TRUE(BASS_Init(-1, RATE, 0, nullptr, nullptr)) << "round " << round;
        const std::vector<HMUSIC> handles = LoadAll();
        TransportCalls(handles);
        FreeWhileSounding(handles);  // the output stops first
    }
}

TEST_F(EngineStress, TransportCallsAgainstARenderingThread) {
    for (int round = 0; round < ROUNDS; ++round) {
        ASSERT_TRUE(BASS_Init(ENGINE_NO_OUTPUT, RATE, 0, nullptr, nullptr)) << "round " << round;
        const std::vector<HMUSIC> handles = LoadAll();
        std::atomic<bool> stop = false;
        std::atomic<uint64_t> pulled = 0;
        std::thread renderer([&] {
            std::vector<int16_t> block(2 * PULL_FRAMES);
            while (!stop) {
                EXPECT_TRUE(EngineRender(block.data(), PULL_FRAMES));
                pulled += PULL_FRAMES;
                std::this_thread::yield();
            }
        });
        TransportCalls(handles, &pulled);
        stop = true;
        renderer.join();  // the pulling thread is this round's output: it stops before the free
        FreeWhileSounding(handles);
    }
}

}  // namespace
