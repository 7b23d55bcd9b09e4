// What a style decides: its grooves, its sounds to draw from and how its parts behave.
#pragma once

#include <vector>

#include "composer.h"

namespace modgen {

// The sounds a style may draw, each one family of instruments (see Family in synth.h).
enum class BassSound { Acid, Pulse, Triangle, Sub, Fm, Reese, Finger, Upright };
enum class PadSound { Supersaw, PulsePad, Choir, ElectricPiano, ChipArp, Strings, Organ, Glass };
enum class LeadSound { Saw, Pulse, Triangle, Brass, Stack, Bell, Clarinet, Oboe, Violin, Voice };
enum class ArpSound { Pluck, Pulse, Bell, ElectricPiano, None, Marimba, Vibraphone, Piano, Guitar };
// Drum kits: how hard the kick, what the snare, whether the hats are noise or metal.
enum class Kit { Tight, Deep, Machine, Brushed, Chip };

struct StyleInfo {
    Style style;
    const char *name;
    // Sixteen steps a bar: 'x' hit, 'o' ghost hit, '.' nothing.
    const char *kick, *snare, *hat, *openHat;
    // Bass steps: R root, O octave, F fifth, A approach to the next root, '-' off, '.' hold.
    const char *bass;
    int arpStep;    // rows per arpeggio note, 0 for none
    int density;    // 0 sparse .. 3 busy lead rhythms
    int chordBars;  // bars per chord
    bool legato, staccato, clap;
    bool gentle = false;           // brushes, no crash, no bass in the intro
    bool sparse = false;           // few drums, long motifs, a slower break
    bool swings = false;           // may swing its hats
    bool liftsLastChorus = false;  // may modulate up for the last chorus
    double drumsChance = 0.85;     // of a piece having drums at all
    bool kickOptional = false;     // its grooves stand without the kick
    std::vector<BassSound> basses;
    std::vector<PadSound> pads;
    std::vector<LeadSound> leads;
    std::vector<ArpSound> arps;
    std::vector<Kit> kits;
};

// Other grooves a piece may take instead of its style's own, so pieces of one style differ.
struct Grooves {
    Style style;
    std::vector<const char *> kicks, basses;
};

extern const Grooves OTHER_GROOVES[10];

const StyleInfo &InfoOf(Style s);

}  // namespace modgen
