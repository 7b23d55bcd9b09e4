// The one writer of modules for tests and benchmarks, on modgen's IT writer. Each module is a
// function of its arguments alone, so a test that compares bytes or lengths always gets the
// same file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modgen {

// Small modules of a known length: one sustained tone from the first row to the last, so
// the whole length is audible. Different variants differ in pitch and timbre; variant N is
// titled "fixture N" and credited "by player N". Rows last 10 ms, so the length is seconds
// rounded to 10 ms (at least 0.32 s).
std::vector<uint8_t> FixtureModule(double seconds, int variant = 0);

// Writes FixtureModule(seconds, variant) to path; false when the file cannot be written.
bool WriteFixture(const std::string &path, double seconds, int variant = 0);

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

// Modules shaped like the playlist's, for benchmarks: eight channels of 16-bit samples, a
// note on most rows, about `kilobytes` of file for `seconds` of music.
std::vector<uint8_t> BenchModule(double seconds, int kilobytes, int variant);
bool WriteBenchModule(const std::string &path, double seconds, int kilobytes, int variant);

}  // namespace modgen
