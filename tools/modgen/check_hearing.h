// What a listener hears as faults of playing rather than of composing, found in renders:
// holes (a line falls silent between close notes), clicks at note rows, samples that loop
// too briefly to have a life, and voices panned hard to one side.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "check_hanging.h"
#include "measure.h"

namespace modgen {

// A track fails above these (the limits the music is held to).
constexpr double HOLE_DROP_DB = 30;   // a line this far below its note's body is a hole
constexpr double MOST_HOLES = 0.10;   // share of close successions with a hole
constexpr double MOST_CLICKS = 1.0;   // clicks a minute at note rows
constexpr double SHORT_LOOP = 0.030;  // seconds
constexpr double MOST_SHORT_LOOPS = 0.15;
constexpr double HARD_PAN = 0.75;  // of the way from the centre to an edge
constexpr double CENTRED = 0.20;   // the most bass and kick may lean

// A voice is an instrument on a channel: where its notes sit between left (-1) and right (1).
struct Voice {
    int channel, instrument;
    std::string name;
    double position;  // energy-weighted over its notes, from the solo render's two sides
};

struct Hearing {
    int closeSuccessions = 0;  // notes of a line starting within a beat of the line's last
    int holes = 0;             // of those, the ones the line fell silent before
    int clicks = 0;            // rows where a line's note clicks in the mix
    double minutes = 0;
    std::vector<double> loops;  // each looped sample's loop, seconds at its C-5 rate
    std::vector<Voice> voices;
    std::vector<HangingNote> hanging;

    double HoleShare() const { return closeSuccessions ? double(holes) / closeSuccessions : 0; }
    double ClicksPerMinute() const { return minutes > 0 ? clicks / minutes : 0; }
    double ShortLoopShare() const;
};

// Instruments that carry lines: played on at least four pitches, where a kit's sit on one
// or two.
std::set<int> MelodicInstruments(const Rendered &mix);

// Hears the module: mix is its full render (Render(bytes)); each channel is rendered alone.
Hearing Hear(const std::vector<uint8_t> &bytes, const Rendered &mix);

// One line for each limit the hearing breaks; empty when it keeps them all.
std::vector<std::string> Faults(const Hearing &h);

}  // namespace modgen
