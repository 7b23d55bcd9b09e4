// Hanging notes, found by ear rather than by reading the score: each channel rendered on
// its own, a stretch where it holds one steady pitch near its full level for long after
// its last note event, with no event to end it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure.h"

namespace modgen {

struct HangingNote {
    int channel;
    double start, seconds;
};

// Runs of 0.5 s windows within 6 dB of the channel's full level, flat within 3 dB and on
// one pitch within 50 cents, with no note event of the channel inside, longer than 8 s.
std::vector<HangingNote> FindHangingNotes(const std::vector<uint8_t> &bytes);

// The same for one channel's solo render (Render(bytes, channel)), adding to found.
void FindHangingNotes(const Rendered &alone, int channel, std::vector<HangingNote> &found);

std::string Describe(const HangingNote &h);

}  // namespace modgen
