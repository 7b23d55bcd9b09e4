// The transport against the recording engine: which calls each control makes, in which
// order, on which handle, and where it leaves the current slot and the playing flag.
#include <gtest/gtest.h>

#include <set>

#include "fake_engine.h"
#include "track_table.h"
#include "transport.h"

namespace {

// Handles differ from slot numbers so a slot passed for a handle shows.
constexpr HMUSIC HandleOf(int32_t slot) { return 100 + static_cast<HMUSIC>(slot); }

// Puts the fake engine, the handle table and the player state into a known start, so no test
// inherits another's calls.
void SetUpPlaylist(const std::set<int32_t> &failedSlots, int32_t slot, bool playing) {
    FakeEngineReset();
    // A failed slot holds handle 0, which is what BASS returns when a load fails.
    for (int32_t s = 0; s < TRACK_COUNT; ++s)
        TrackHandles[s] = failedSlots.count(s) ? 0 : HandleOf(s);
    playerState = {slot, static_cast<uint8_t>(playing)};
}

// These build the expected calls. The third member is the restart flag, which only Play uses; the
// others leave it 0.
EngineCall Play(HMUSIC h, BOOL restart) { return {"Play", h, restart}; }
EngineCall Pause(HMUSIC h) { return {"Pause", h, 0}; }
EngineCall Stop(HMUSIC h) { return {"Stop", h, 0}; }
EngineCall Query(HMUSIC h) { return {"IsActive", h, 0}; }

// One row of the table: the state before, the operations run in order on it, then the exact engine
// calls and the state expected after.
struct Case {
    const char *name;
    int32_t slot;
    bool playing;
    std::set<int32_t> failedSlots;
    // What the fake answers by handle, not by slot. A handle without an entry counts as stopped,
    // which the rows that advance after an end rely on.
    std::map<uint32_t, uint32_t> activity;
    std::vector<void (*)()> operations;
    std::vector<EngineCall> calls;
    int32_t slotAfter;
    bool playingAfter;
};

const uint32_t PLAYING = BASS_ACTIVE_PLAYING, PAUSED = BASS_ACTIVE_PAUSED;

// clang-format off
const Case CASES[] = {
    {"start plays slot 0 without restart", 0, true, {}, {}, {StartPlayback},
     {Play(HandleOf(0), FALSE)}, 0, true},
    {"start on a failed slot 0 plays handle 0, next frame moves on", 0, true, {0}, {},
     {StartPlayback, AdvanceIfStopped},
     {Play(0, FALSE), Query(0), Play(HandleOf(1), TRUE)}, 1, true},
    {"next stops the old track and restarts the new one", 5, true, {}, {}, {NextTrack},
     {Stop(HandleOf(5)), Play(HandleOf(6), TRUE)}, 6, true},
    {"next wraps 29 to 0", 29, true, {}, {}, {NextTrack},
     {Stop(HandleOf(29)), Play(HandleOf(0), TRUE)}, 0, true},
    {"previous steps back", 7, true, {}, {}, {PreviousTrack},
     {Stop(HandleOf(7)), Play(HandleOf(6), TRUE)}, 6, true},
    {"previous wraps 0 to 29", 0, true, {}, {}, {PreviousTrack},
     {Stop(HandleOf(0)), Play(HandleOf(29), TRUE)}, 29, true},
    {"next while paused plays and sets playing", 12, false, {}, {}, {NextTrack},
     {Stop(HandleOf(12)), Play(HandleOf(13), TRUE)}, 13, true},
    {"previous while paused plays and sets playing", 12, false, {}, {}, {PreviousTrack},
     {Stop(HandleOf(12)), Play(HandleOf(11), TRUE)}, 11, true},
    {"pause while playing", 3, true, {}, {}, {TogglePause}, {Pause(HandleOf(3))}, 3, false},
    {"resume goes on without restart", 3, false, {}, {}, {TogglePause},
     {Play(HandleOf(3), FALSE)}, 3, true},
    {"pause then resume", 3, true, {}, {{HandleOf(3), PAUSED}}, {TogglePause, TogglePause},
     {Pause(HandleOf(3)), Play(HandleOf(3), FALSE)}, 3, true},
    {"advance while playing only queries", 4, true, {}, {{HandleOf(4), PLAYING}},
     {AdvanceIfStopped}, {Query(HandleOf(4))}, 4, true},
    {"advance while paused only queries", 4, false, {}, {{HandleOf(4), PAUSED}},
     {AdvanceIfStopped}, {Query(HandleOf(4))}, 4, false},
    {"advance after the end plays the next slot without a stop", 4, true, {}, {},
     {AdvanceIfStopped}, {Query(HandleOf(4)), Play(HandleOf(5), TRUE)}, 5, true},
    {"slot 29 ending is followed by slot 0 from its start", 29, true, {}, {},
     {AdvanceIfStopped}, {Query(HandleOf(29)), Play(HandleOf(0), TRUE)}, 0, true},
    {"toggle on a failed slot flips playing, advance restores it", 8, true, {8}, {},
     {TogglePause, AdvanceIfStopped},
     {Pause(0), Query(0), Play(HandleOf(9), TRUE)}, 9, true},
    {"next onto a failed slot moves one further at the next frame", 5, true, {6}, {},
     {NextTrack, AdvanceIfStopped},
     {Stop(HandleOf(5)), Play(0, TRUE), Query(0), Play(HandleOf(7), TRUE)}, 7, true},
    {"previous onto a failed slot comes back to the one just left", 5, true, {4}, {},
     {PreviousTrack, AdvanceIfStopped},
     {Stop(HandleOf(5)), Play(0, TRUE), Query(0), Play(HandleOf(5), TRUE)}, 5, true},
};
// clang-format on

class TransportCase : public testing::TestWithParam<Case> {};

// The whole call list is compared, so an extra, missing or reordered call fails as surely as a
// wrong handle or restart flag.
TEST_P(TransportCase, MakesExactlyTheseCalls) {
    const Case &c = GetParam();
    SetUpPlaylist(c.failedSlots, c.slot, c.playing);
    // Set after SetUpPlaylist, which resets the fake engine.
    fakeActivity = c.activity;
    for (auto operation : c.operations) operation();
    EXPECT_EQ(fakeEngineCalls, c.calls);
    EXPECT_EQ(playerState.currentTrack, c.slotAfter);
    EXPECT_EQ(playerState.playing != 0, c.playingAfter);
}

INSTANTIATE_TEST_SUITE_P(Transport, TransportCase, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case> &info) {
                             // GoogleTest wants unique names without spaces or punctuation, so
                             // "next wraps 29 to 0" becomes "next_wraps_29_to_0". Two rows whose
                             // names differ only in punctuation would collide.
                             std::string name = info.param.name;
                             // isalnum is undefined for negative values, hence the cast to
                             // unsigned char in the loop.
                             for (char &ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// A paused handle is not a stopped one: 500 frames must give 500 queries, no Play and no change of
// slot.
TEST(Transport, PausedTrackNeverAdvances) {
    SetUpPlaylist({}, 10, true);
    TogglePause();
    fakeActivity[HandleOf(10)] = BASS_ACTIVE_PAUSED;
    for (int frame = 0; frame < 500; ++frame) AdvanceIfStopped();
    EXPECT_EQ(playerState.currentTrack, 10);
    EXPECT_FALSE(playerState.playing);
    EXPECT_EQ(FakeCallsNamed("Play").size(), 0u);
    EXPECT_EQ(FakeCallsNamed("IsActive").size(), 500u);
}

// Failed slots are passed one per frame, wrapping at 29, until a slot that plays.
TEST(Transport, FailedSlotsArePassedOnePerFrame) {
    // A walk over failed slots: where it starts and the slot expected after each frame. The length
    // of slots also sets how many frames are run.
    struct Run {
        std::set<int32_t> failed;
        int32_t from;
        std::vector<int32_t> slots;  // current slot after each frame
    };
    std::set<int32_t> all;
    for (int32_t s = 0; s < TRACK_COUNT; ++s) all.insert(s);
    std::vector<int32_t> everyFrame;
    // With every slot failed the walk never settles, so frame f ends on f modulo the track count.
    // Over 30 slots, 61 frames go round twice and end on slot 1.
    for (int32_t f = 1; f <= 2 * TRACK_COUNT + 1; ++f) everyFrame.push_back(f % TRACK_COUNT);
    const Run runs[] = {
        {{3, 4, 5, 6}, 2, {3, 4, 5, 6, 7, 7, 7}},
        {{28, 29, 0, 1}, 27, {28, 29, 0, 1, 2, 2}},
        {all, 0, everyFrame},
    };
    for (const Run &run : runs) {
        SetUpPlaylist(run.failed, run.from, true);
        // Working slots report playing, so the walk halts at the first one it reaches: from 2 with
        // 3 to 6 failed, it passes 3, 4, 5, 6 and then stays on 7. The start slot gets no entry,
        // so the first frame already leaves it.
        for (int32_t s = 0; s < TRACK_COUNT; ++s)
            if (!run.failed.count(s) && s != run.from) fakeActivity[HandleOf(s)] = PLAYING;
        std::vector<int32_t> seen;
        for (size_t frame = 0; frame < run.slots.size(); ++frame) {
            AdvanceIfStopped();
            seen.push_back(playerState.currentTrack);
            // The flag must stay set even while the current handle is 0, or the walk would look
            // like a pause.
            EXPECT_TRUE(playerState.playing);
        }
        EXPECT_EQ(seen, run.slots) << "from slot " << run.from;
        // Advancing follows a track that has already ended, so unlike NextTrack it makes no Stop
        // call.
        EXPECT_TRUE(FakeCallsNamed("Stop").empty());
    }
}

}  // namespace
