// What the engine's core (audio_engine.cpp) and its outputs share: the link to a queue that
// can be taken back (pulse_output.cpp on Linux, wasapi_output.cpp on Windows) and SDL's
// (sdl_output.cpp). Nothing outside engine/ includes it.
//
// Timeline: every mixed frame has a position, counted from BASS_Init. The output says which
// position the listener has reached (`Heard`); a press takes back what was mixed past the
// point the output can still change (`Rewind`), so a channel goes on from the frame heard.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <SDL.h>

#include "engine_render.h"

struct openmpt_module;
struct OutputLink;

enum class Phase : uint8_t { Stopped, Playing, Paused };
// Render door, a link (PulseAudio or WASAPI), SDL, or the silent clock (also while the
// link's server or device is lost).
enum class Output : uint8_t { None, Link, Sdl, Clock };

// More than the output ever holds unheard (its queue, the server's own latency and a block).
constexpr uint32_t HISTORY_FRAMES = ENGINE_HISTORY_FRAMES;
// Largest block mixed under one lock; bigger requests are cut into these.
constexpr uint32_t MIX_FRAMES = 8192;
// Runs a channel keeps: each press or gap in its sound starts one, so these span far more
// presses than a queue can hold.
constexpr uint32_t HISTORY_RUNS = ENGINE_HISTORY_RUNS;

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

// Locks, always taken in this order: outputLock, the link's own lock, mixLock.
// clockLock is taken alone.
struct Engine {
    // Written by the application thread in BASS_Init and BASS_Free only.
    bool initialised = false;
    int32_t rate = 0;
    bool defaultOutput = false;  // device -1: the sound server is retried when lost

    std::mutex outputLock;  // which output runs; held only to switch or to use it briefly
    Output output = Output::None;
    OutputLink *link = nullptr;  // while output is Link, or opened and not yet chosen
    // The link is opened on a thread of its own while start-up goes on; the application
    // thread chooses the output once it is done (at the latest at the first press).
    bool opening = false;
    std::condition_variable opened;  // opening has become false
    std::thread opener;              // joined by the application thread once opening is false
    SDL_AudioDeviceID device = 0;
    bool sdlAudio = false;

    std::mutex clockLock;  // the clock thread's wake-ups
    std::condition_variable clockWake;
    bool clockStop = false;
    bool clockNudged = false;  // a press or a lost server: look again now
    std::thread clock;         // the silent clock and the server's retries; joined by BASS_Free

    std::mutex mixLock;  // everything below, and every Channel's fields but `bytes`
    std::vector<std::unique_ptr<Channel>> channels;  // handle = handleBase + index + 1
    uint32_t handleBase = 0;
    int64_t written = 0;           // timeline position of the next frame mixed
    int64_t heard = 0;             // the output's last word on the listener's position
    int64_t soundUntil = 0;        // timeline position after the last frame that carried sound
    int64_t releasedUntil = 0;     // no rewind reaches before: a channel let go had sound there
    bool halted = false;           // the process is exiting: mix silence, touch no module
    std::vector<int32_t> sum;      // the block's mix before saturation
    std::vector<int16_t> discard;  // what the silent clock "plays"
};

extern Engine &engine;

// Module files (module_files.cpp). A whole regular file, `length` 0 meaning the rest from
// `offset`; false when it cannot be read or is too large.
bool ReadWholeFile(const char *path, uint64_t offset, uint32_t length, std::vector<uint8_t> &bytes);
bool Accepts(const std::vector<uint8_t> &bytes);  // libopenmpt can play it
// Plays once from the start, ending at the module's own end; null when it cannot.
openmpt_module *CreateLiveModule(const std::vector<uint8_t> &bytes);
// Moves libopenmpt's one-time set-up (well over 10 ms) to BASS_Init.
void WarmUpDecoder();

// SDL (sdl_output.cpp), from the application thread: opens the default device playing Mix;
// CloseSdl undoes whatever OpenSdl got to.
bool OpenSdl();
void CloseSdl();

// Mixes the next `frames` of the timeline into `out`; takes mixLock.
void Mix(int16_t *out, uint32_t frames);
// With mixLock held: any channel still to be heard from (sounding, or replaying).
bool AnySounding();
// With mixLock held: forgets everything mixed at or after `to`, so it is mixed again; false,
// and nothing forgotten, when a channel no longer keeps the frames or runs that needs.
bool Rewind(int64_t to);
// Wakes the clock thread to look at the output again (a press, or the server lost).
void NudgeClock();

// The link: a stream to the default sound server or device, whose queue can be taken back.
// Opens a stream to the default server or device, silent, its timeline starting at `base`;
// null when none answers soon. Called without any engine lock.
OutputLink *OpenLink(int64_t base);
// Stops the link's thread and frees it. Not on that thread; without any engine lock.
void CloseLink(OutputLink *link);
// With outputLock held: the link can no longer sound (its server or device died, went
// away or stalled).
bool LinkLost(const OutputLink *link);
// With outputLock held, around a press: HoldLink takes the link's own lock and stops the
// stream being fed (false when it cannot take the press back); the caller then changes the
// channels under mixLock and calls TakeBack, which (when `changed`) drops what is queued
// and not played, rewinds the mix to the point the listener will hear next, and feeds it
// again; it releases the link's lock.
bool HoldLink(OutputLink *link);
void TakeBack(OutputLink *link, bool changed);
// With outputLock held: the timeline position the listener hears now.
int64_t LinkHeard(OutputLink *link);
