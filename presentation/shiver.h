// The one source of randomness: every sprite shiver and every wander step is drawn here,
// so one seed and one order of draws give the same frames in every run and on every host.
#pragma once
#include <cstdint>

extern uint32_t ShiverGenerator;  // 1 at process start, before any code runs

// Advances the state one step; returns the new 15-bit output (0 to 32767).
uint32_t ShiverNext();
void ShiverSeed(uint32_t value);

// A two-axis consumer draws twice: first the vertical component, then the horizontal.
constexpr int32_t ShiverOffset(uint32_t output) { return static_cast<int32_t>(output % 2); }
constexpr int32_t WanderDelta(uint32_t output) { return static_cast<int32_t>(output % 3) - 1; }
