// The mixer and what it keeps (mixer.cpp), for the core's two files only: the outputs see
// the timeline through the calls of engine_core.h.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine_core.h"

struct openmpt_module;

enum class Phase : uint8_t { Stopped, Playing, Paused };
// Who moves the timeline on: the output that plays it, or the silent clock (no output
// plays, the output was lost, or a new one has not played yet).
enum class Keeper : uint8_t { Output, Clock };

// Frames a channel mixed at consecutive timeline positions under one ramp: the gain of its
// frame k is `gain` moved k steps toward `target`, so a rewind finds any frame's position
// and gain without a record per frame.
struct MixedRun {
    int64_t at;      // timeline position of its first frame
    uint64_t first;  // its first frame, counted among the channel's mixed frames
    int32_t gain, target;
};

// What a channel mixed, before its gain: the frames (interleaved stereo, indexed by frame %
// HISTORY_FRAMES) and the runs that place them, runs [runsFrom, runsTo) indexed %
// HISTORY_RUNS.
struct MixedHistory {
    int16_t samples[2 * HISTORY_FRAMES];
    MixedRun runs[HISTORY_RUNS];
    uint64_t runsFrom = 0, runsTo = 0;
};

struct Channel {
    std::vector<uint8_t> bytes;             // the whole file, read once
    std::string title;                      // its stream name, once first played from its top
    openmpt_module *live = nullptr;         // only while the channel sounds or holds a position
    std::unique_ptr<MixedHistory> history;  // with `live`
    uint64_t emitted = 0;                   // frames of `live` mixed and not taken back
    uint32_t replay = 0;           // frames after `emitted` in the history that sound again first
    Phase phase = Phase::Stopped;  // what BASS_ChannelIsActive answers
    bool ended = false;            // played to its end and heard there; stays there
    bool drained = false;          // the module has no more frames: its end is mixed
    int64_t endAt = 0;             // while drained: the position where its end was mixed
    int32_t gain = 0;  // Q16, by one step per frame toward unity while playing, else toward 0
};

// Everything here is guarded by `lock` (every Channel's fields too, but `bytes` and `title`,
// the application thread's), which no thread holds for longer than one block's mix.
struct Mixer {
    std::mutex lock;
    std::vector<std::unique_ptr<Channel>> channels;  // handle = handleBase + index + 1
    uint32_t handleBase = 0;
    int32_t rate = 0;
    Keeper keeper = Keeper::Output;
    int64_t written = 0;        // timeline position of the next frame mixed
    int64_t soundUntil = 0;     // timeline position after the last frame that carried sound
    int64_t releasedUntil = 0;  // no rewind reaches before: a channel let go had sound there
    bool halted = false;        // the process is exiting: mix silence, touch no module
    std::vector<int32_t> sum;   // the block's mix before saturation
};

// Never destroyed: exit() may come from any thread while an output thread still mixes.
extern Mixer &mixer;

void ResetMixer(int32_t rate);
// With the lock held: mixes the next `frames` (at most MIX_FRAMES) into `out`.
void MixBlock(int16_t *out, uint32_t frames);
// With the lock held: any channel still to be heard from (sounding, or replaying).
bool AnySounding();
// With the lock held: forgets everything mixed at or after `to`, so it is mixed again; false,
// and nothing forgotten, when a channel no longer keeps the frames or runs that needs.
bool Rewind(int64_t to);
// With the lock held: a playing channel whose end the listener has reached has ended.
void Settle(Channel &ch, int64_t heard);
// A stopped channel whose last frame has been heard no longer needs its live module.
void ReleaseSilentModules(int64_t heard);
// exit() runs static destructors (libopenmpt's among them) while an output thread may still
// be mixing: from here on it mixes silence.
void HaltAtExit();
