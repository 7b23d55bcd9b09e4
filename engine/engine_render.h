// The engine's test and benchmark door: with device 0, BASS_Init opens no output and
// starts no clock, and the mix advances only when EngineRender pulls it.
#pragma once
#include <cstdint>

constexpr int ENGINE_NO_OUTPUT = 0;
// Frames per device callback, and per tick of the silent clock. A press reaches the output
// within about two of these (46 ms each), since SDL cannot take back frames it has handed
// to the sound server; each doubling roughly halves the wakeups of this process and of
// the server.
constexpr uint32_t ENGINE_DEVICE_FRAMES = 2048;
// Start, stop, pause and resume fade over this many frames (under 5 ms at 44100 Hz).
constexpr uint32_t ENGINE_RAMP_FRAMES = 220;

// What each channel keeps of its mix, so that an output's queue can be taken back.
constexpr uint32_t ENGINE_HISTORY_FRAMES = 1 << 16;
constexpr uint32_t ENGINE_HISTORY_RUNS = 256;

// Mixes `frames` interleaved stereo 16-bit frames into `out`, exactly as the output device
// would be fed. false when the engine is not initialised.
bool EngineRender(int16_t *out, uint32_t frames);
// Takes back the last `frames` rendered, as an output does when its queue is dropped: the
// next render goes on from the frame before them, under the channels' state as it is now.
// false, and nothing taken back, when the engine is not initialised or more is asked than
// it keeps: more than were rendered, more than ENGINE_HISTORY_FRAMES of a channel's sound,
// or back past a channel's ENGINE_HISTORY_RUNS latest presses and gaps in its sound.
bool EngineRewind(uint32_t frames);
