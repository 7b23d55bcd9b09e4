// Reading a module's patterns back, as a listener would follow the score: how the lead
// moves, whether it agrees with the harmony, and how much its rhythms repeat.
#pragma once

#include <cstdint>
#include <vector>

namespace modgen {

struct ScoreFigures {
    int leadNotes = 0;
    int leadRange = 0;           // semitones between the lowest and highest lead note
    double stepwise = 0;         // share of lead intervals of at most two semitones
    double leaps = 0;            // share of lead intervals wider than a fifth
    double onChordStrong = 0;    // share of lead notes on beats 1 and 3 in the sounding chord
    double onChordBeats = 0;     // the same for lead notes on any beat
    double repeatedRhythms = 0;  // share of lead bars whose rhythm recurs in another bar
    int distinctRhythms = 0;     // different one-bar lead rhythms
    int distinctDrumBars = 0;    // different one-bar kick and snare patterns (grooves and fills)
};

// Follows the order list of an .it file made by the composer; all zero when it cannot load.
ScoreFigures ReadScore(const std::vector<uint8_t> &bytes);

}  // namespace modgen
