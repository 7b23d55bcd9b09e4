// Instrument sounds rendered into 16-bit IT samples. Tonal samples sound C-5 (middle C)
// at their C-5 speed; loops span whole periods so they join without a click.
#pragma once

#include <cstdint>

#include "it_writer.h"

namespace modgen {

// Deterministic generator shared by the synthesiser and the composer (splitmix64).
struct Rng {
    uint64_t state;
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double Unit() { return double(Next() >> 11) / double(1ull << 53); }  // [0, 1)
    int Below(int n) { return int(Next() % uint64_t(n)); }
    bool Chance(double p) { return Unit() < p; }
    double Range(double lo, double hi) { return lo + (hi - lo) * Unit(); }
};

enum class Wave { Pulse, Saw, Triangle, Sine };

// One band-limited cycle, looped: width is the pulse duty (0..1), harmonics the highest
// partial kept (fewer partials sound softer and alias less in high notes).
ItSample Oscillator(Wave wave, double width, int harmonics);

// Detuned saws (or pulses) whose cycle counts are whole over the loop, so the chorus
// repeats seamlessly; spread is the widest detune in cents.
ItSample Supersaw(Rng &rng, int voices, double spreadCents, Wave wave, int harmonics);

// Two-operator FM: modulator at ratio times the carrier, modulation index falling from
// index to sustainIndex with indexDecay (per second). Integer ratios end in a looped
// steady state; others decay to silence within the sample.
ItSample FmTone(double ratio, double index, double sustainIndex, double indexDecay, double seconds);

// Plucked string (Karplus-Strong); brightness 0..1 sets the initial noise filter.
ItSample Pluck(Rng &rng, double brightness, double decay, double seconds);

// Sine swept from startHz to endHz, amplitude falling with decay (per second).
ItSample Kick(double startHz, double endHz, double sweep, double decay, double click);

// Tom: a shorter, higher swept sine.
ItSample Tom(double hz);

// Noise and a tone body; tone 0..1 balances the two.
ItSample Snare(Rng &rng, double bodyHz, double tone, double decay);

// High-passed noise falling off above topHz; decay per second (about 40 closed, 8 open).
ItSample Hat(Rng &rng, double decay, double brightness, double topHz);

// Six detuned square waves from baseHz up, high-passed and falling off above topHz.
ItSample MetalHat(Rng &rng, double decay, double baseHz, double topHz);

// A few quick noise bursts and a tail.
ItSample Clap(Rng &rng);

// Long bright noise wash for section starts, falling off above topHz.
ItSample Crash(Rng &rng, double topHz);

}  // namespace modgen
