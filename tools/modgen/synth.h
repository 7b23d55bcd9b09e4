// Instrument sounds rendered into 16-bit IT samples. Tonal samples sound C-5 (middle C)
// at their C-5 speed; loops span whole cycles of every partial so they join without a click.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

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

// A tone built from partials whose cycle counts are whole over its loop, so that every
// movement inside the loop (detuned layers beating, partials wandering, tremolo, breath)
// repeats without a seam. Before the loop lies the body: the onset, its noise, its colour
// settling and, for struck sounds, the decay down to the level the loop holds.
struct Tone {
    double hz = 261.6255653005986;  // pitch the partials are laid out at
    int period = 84;                // frames per cycle at hz, which sets the rate
    double body = 0.2;              // seconds before the loop
    double loop = 0.6;              // seconds of the loop, rounded to whole cycles
    int layers = 1;                 // detuned copies, as a section or a chorus plays
    int detune = 0;                 // cycles per loop between neighbouring layers
    int partials = 32;              // harmonics tried (or the ratios given)
    double topHz = 9000;            // no partial at or above
    double stretch = 0;             // stiff strings: partial k at k * sqrt(1 + stretch k^2)
    std::vector<double> ratios;     // inharmonic partials instead of harmonics (struck metal)
    // Level of partial k (1-based) at hz, at place u (0..1) in the loop: spectra, filter
    // sweeps and pulse-width movement are all written as one such function.
    std::function<double(int k, double hz, double u)> level;
    double decay = 0, decayPerPartial = 0;  // per second, over the body only
    double onset = 0.005;                   // seconds of the rise from silence
    double bright = 1, brightTime = 0.1;    // upper partials at the onset against held; settling
    double shimmer = 0;                     // how far each partial's level wanders in the loop
    double breath = 0, breathLow = 800, breathHigh = 5000;  // looped noise among partials
    double chiff = 0, chiffLow = 1000, chiffHigh = 6000, chiffTime = 0.02;  // onset noise
    double scoopCents = 0, scoopTime = 0.05;  // pitch rising into the note from below
    double tremolo = 0;                       // depth of a level swing the loop repeats
    int tremoloCycles = 0;                    // its cycles per loop
};

// The tone as a sample sounding C-5 at its C-5 speed, looped over its loop.
ItSample RenderTone(Rng &rng, const Tone &tone, const char *name);

// The families the composer draws from: each a Tone with its spectrum and movement, varied
// by the generator. Sustained ones loop their held sound; struck and plucked ones decay in
// the body and loop a quiet tail that the volume envelope releases.
enum class Family {
    Strings,
    Choir,
    Voice,
    Organ,
    WarmPad,
    GlassPad,  // held chords
    Flute,
    Clarinet,
    Oboe,
    Brass,
    Violin,
    SawLead,
    SquareLead,
    ChipLead,  // lines
    Piano,
    ElectricPiano,
    Vibraphone,
    Marimba,
    Glockenspiel,
    Harp,
    Guitar,
    Bells,
    FingerBass,
    UprightBass,
    AcidBass,
    PulseBass,
    ReeseBass,
    SubBass,
    FmBass,
    ChipBass
};

ItSample MakeSound(Rng &rng, Family family);
const char *FamilyName(Family family);

// Sine swept from startHz to endHz, amplitude falling with decay (per second).
ItSample Kick(double startHz, double endHz, double sweep, double decay, double click);

// Tom: a shorter, higher swept sine; room (0..1) mixes in a small room's tail.
ItSample Tom(double hz, double room);

// Noise and a tone body; tone 0..1 balances the two.
ItSample Snare(Rng &rng, double bodyHz, double tone, double decay, double room);

// High-passed noise falling off above topHz; decay per second (about 40 closed, 8 open).
ItSample Hat(Rng &rng, double decay, double brightness, double topHz);

// Six detuned square waves from baseHz up, high-passed and falling off above topHz.
ItSample MetalHat(Rng &rng, double decay, double baseHz, double topHz);

// A few quick noise bursts and a tail.
ItSample Clap(Rng &rng);

// Long bright noise wash for section starts, falling off above topHz.
ItSample Crash(Rng &rng, double topHz);

}  // namespace modgen
