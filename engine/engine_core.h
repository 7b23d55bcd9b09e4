// What the engine's core (audio_engine.cpp, mixer.cpp) and its outputs share: one shape for
// every output (a driver table) and the few calls the core offers them. Nothing outside
// engine/ includes it.
//
// Words used throughout:
//   timeline  every mixed frame's position, counted from BASS_Init; it moves in real time,
//             kept by the output that plays it or, while none does, by the silent clock.
//   written   the timeline position of the next frame to be mixed.
//   heard     the position the listener has reached: never past what the output played.
//   run       frames a channel mixed at consecutive positions under one ramp; each press
//             and each gap in its sound starts one.
//   take back an output drops what it has queued and not played; the mix forgets it and
//             goes on from there, so a press is heard at once and from the frame heard.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine_render.h"

struct openmpt_module;
// An output's own state; only its own file knows what is in it.
struct OutputState;

// What the listener's sound system calls the program.
constexpr const char *PROGRAM_NAME = "Lunvark";

// More than an output ever holds unheard: each link asserts that its queue, its server's
// own latency and one block fit.
constexpr uint32_t HISTORY_FRAMES = ENGINE_HISTORY_FRAMES;
// Runs a channel keeps: these span far more presses than a queue can hold.
constexpr uint32_t HISTORY_RUNS = ENGINE_HISTORY_RUNS;
// Largest block mixed under the mixer's lock; bigger requests are cut into these.
constexpr uint32_t MIX_FRAMES = 8192;

// Every output's shape. open and close are called without any engine lock, never on the
// output's own thread; takeBack and lost may come from the application thread and return
// at once, whatever the device or server is doing.
struct OutputDriver {
    // Starts playing the timeline from position `base`; null when nothing answers soon.
    OutputState *(*open)(int64_t base);
    void (*close)(OutputState *);
    // The channels have changed: drop what is queued, take the mix back to what is heard
    // and feed it again (on the output's own thread).
    void (*takeBack)(OutputState *);
    // It can no longer sound: its server or device died, went away or stalled.
    bool (*lost)(const OutputState *);
};

// The link, whose queue can be taken back: PulseAudio (pulse_output.cpp) on Linux, WASAPI
// (wasapi_output.cpp) on Windows. SDL (sdl_output.cpp) opens on the application thread and
// cannot take back. The silent clock (clock_output.cpp) runs beside a link, to keep the
// timeline whenever it does not, and tries the default server again now and then.
extern const OutputDriver LINK_OUTPUT, SDL_OUTPUT, CLOCK_OUTPUT;

// What the core offers its outputs, from their own threads. None of them waits longer than
// one block's mix.
int32_t OutputRate();
// Mixes the next `frames` of the timeline into `out`; while the silent clock keeps the
// timeline it writes silence and answers false.
bool MixForOutput(int16_t *out, uint32_t frames);
// The output dropped its queue and will play next what it would have played at `played`:
// the mix is taken back there. The position its next frame has on the timeline (`played`,
// or where the mix stands when the output ran dry or the history does not reach back).
int64_t TakeBackTo(int64_t played);
// A new output has played for the first time: it takes the timeline over from the silent
// clock, its next frame at the position answered.
int64_t JoinTimeline();
// The listener reached `position` at `at`, and goes on in real time while `advancing`.
void NoteHeard(int64_t position, std::chrono::steady_clock::time_point at, bool advancing);
// Something still sounds or is still to be heard; `soundUntil` is the position after the
// last frame that carried sound.
bool OutputSounding(int64_t *soundUntil = nullptr);
// What the stream is called for the listener: the track last started from its top, as
// "title – author", or the program's name before any. Each new name is given before the
// press that starts its track reaches the output (takeBack), so an output reads it there and
// at open. Answers the name's generation, which moves on with each new name; the lock it
// takes is held only to copy the text.
uint32_t StreamTitle(std::string &title);
// Wakes the silent clock's thread to look at the outputs again (one was lost, or a press).
void NudgeOutputs();

// What the clock's thread does between ticks (audio_engine.cpp): a lost output is closed and
// the clock keeps the timeline from where real time stands; the default server is tried
// again when due. The time of the next try, or none.
std::chrono::steady_clock::time_point SuperviseOutputs(std::chrono::steady_clock::time_point now);
// While the clock keeps the timeline: mixes the next `frames` (to be dropped); false, mixing
// nothing, when the clock does not keep it or nothing sounds.
bool MixForClock(int16_t *out, uint32_t frames);

// Module files (module_files.cpp). A whole regular file, `length` 0 meaning the rest from
// `offset`; false when it cannot be read or is too large.
bool ReadWholeFile(const char *path, uint64_t offset, uint32_t length, std::vector<uint8_t> &bytes);
// libopenmpt knows the format, and an IT file has some sample data inside it.
bool Accepts(const std::vector<uint8_t> &bytes);
// Plays once from the start, ending at the module's own end; null when it cannot.
openmpt_module *CreateLiveModule(const std::vector<uint8_t> &bytes);
// Starts libopenmpt's one-time set-up (well over 10 ms) on a thread of its own, once per
// process: as the engine is loaded where libopenmpt is a shared library, else at BASS_Init.
// FinishWarmUp waits for it (CreateLiveModule does, and exit), so that exit() never runs
// libopenmpt's destructors under it.
void StartWarmUp();
void FinishWarmUp();
