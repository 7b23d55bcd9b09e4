// Small modules of a known length for tests: one sustained tone from the first row to the
// last, so the whole length is audible. Different variants differ in pitch and timbre.
// Variant N is titled "fixture N" and credited "by player N".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modgen {

// Rows last 10 ms, so the length is seconds rounded to 10 ms (at least 0.32 s).
std::vector<uint8_t> FixtureModule(double seconds, int variant = 0);

// Writes FixtureModule(seconds, variant) to path; false when the file cannot be written.
bool WriteFixture(const std::string &path, double seconds, int variant = 0);

}  // namespace modgen

namespace modgen {

// What a band fixture gets wrong, if anything.
enum class Flaw {
    None,
    Holes,          // the lead is cut short before each of its close notes
    Clicks,         // the bass plays alone, starting at full level and stopping dead
    ShortLoops,     // the lead loops a single cycle
    HardPan,        // the lead sits at the left edge
    BassOffCentre,  // the bass leans to the right
};

// 12 s of a lead and a bass: enveloped notes that overlap as they hand over, long loops,
// a moderate stereo spread; or the same with one flaw.
std::vector<uint8_t> BandFixture(Flaw flaw);

}  // namespace modgen
