// Writes Impulse Tracker modules in the layout of IT 2.14 (instrument mode, 16-bit PCM
// samples, packed patterns). Start with ItModule, fill it, call WriteIt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modgen {

// Note column values besides 0..119 (C-0..B-9).
constexpr int NOTE_NONE = -1;
constexpr int NOTE_OFF = 255;
constexpr int NOTE_CUT = 254;
constexpr int NOTE_FADE = 246;

// Effect letters as IT numbers them (A = 1).
constexpr uint8_t FX(char letter) { return static_cast<uint8_t>(letter - 'A' + 1); }

struct ItCell {
    int note = NOTE_NONE;
    uint8_t instrument = 0;  // 0: none
    int volume = -1;         // raw volume column (0..64 volume, 128..192 pan, ...), -1: none
    uint8_t command = 0;     // 0: none, else FX('A')..FX('Z')
    uint8_t param = 0;
    bool Empty() const {
        return note == NOTE_NONE && instrument == 0 && volume < 0 && command == 0;
    }
};

struct ItPattern {
    int rows = 64;
    int channels = 0;
    std::vector<ItCell> cells;  // rows * channels, row-major
    ItPattern() = default;
    ItPattern(int rowCount, int channelCount)
        : rows(rowCount), channels(channelCount), cells(size_t(rowCount) * channelCount) {}
    ItCell &At(int row, int channel) { return cells[size_t(row) * channels + channel]; }
    const ItCell &At(int row, int channel) const { return cells[size_t(row) * channels + channel]; }
};

struct ItSample {
    std::string name;  // up to 25 characters
    std::vector<int16_t> data;
    uint32_t c5Speed = 44100;  // playback rate of the sample at C-5
    bool loop = false;
    bool pingPong = false;
    uint32_t loopBegin = 0, loopEnd = 0;  // loopEnd is one past the last looped frame
    uint8_t globalVolume = 64;            // 0..64
    uint8_t defaultVolume = 64;           // 0..64
    int defaultPan = -1;                  // 0..64, or -1 for none
    uint8_t vibratoSpeed = 0, vibratoDepth = 0, vibratoRate = 0, vibratoType = 0;
};

struct ItEnvelopePoint {
    uint16_t tick;
    int8_t value;  // volume 0..64; panning and pitch -32..32
};

struct ItEnvelope {
    bool enabled = false;
    bool filter = false;                  // pitch envelope only: drives the filter cutoff instead
    std::vector<ItEnvelopePoint> points;  // at most 25
    int loopBegin = -1, loopEnd = -1;     // node indices, -1 for no loop
    int sustainBegin = -1, sustainEnd = -1;  // node indices, -1 for no sustain loop
};

// New note actions.
constexpr uint8_t NNA_CUT = 0, NNA_CONTINUE = 1, NNA_OFF = 2, NNA_FADE = 3;

struct ItInstrument {
    std::string name;    // up to 25 characters
    uint8_t sample = 1;  // 1-based sample played by every note
    uint8_t nna = NNA_CUT;
    uint8_t duplicateCheckType = 0, duplicateCheckAction = 0;
    uint16_t fadeOut = 0;        // 0..128 in IT 2.14 units
    uint8_t globalVolume = 128;  // 0..128
    int defaultPan = -1;         // 0..64, or -1 for none
    int filterCutoff = -1;       // 0..127, or -1 for none
    int filterResonance = -1;    // 0..127, or -1 for none
    ItEnvelope volume, panning, pitch;
};

struct ItModule {
    std::string name;     // song name, up to 25 characters (26 with the terminator)
    std::string message;  // lines separated by '\n'; stored with CR line ends
    uint8_t initialSpeed = 6;
    uint8_t initialTempo = 125;
    uint8_t globalVolume = 128;  // 0..128
    uint8_t mixVolume = 48;      // 0..128
    uint8_t panSeparation = 128;
    bool linearSlides = true;
    uint8_t rowsPerBeat = 4, rowsPerMeasure = 16;
    uint8_t channelPan[64];       // 0..64, +128 to disable the channel
    uint8_t channelVolume[64];    // 0..64
    std::vector<uint8_t> orders;  // pattern indices; 254 skips; WriteIt appends the end mark
    std::vector<ItInstrument> instruments;
    std::vector<ItSample> samples;
    std::vector<ItPattern> patterns;
    ItModule() {
        for (int c = 0; c < 64; ++c) {
            channelPan[c] = 32;
            channelVolume[c] = 64;
        }
    }
};

// The module as the bytes of an .it file.
std::vector<uint8_t> WriteIt(const ItModule &module);

// Writes WriteIt(module) to path; false when the file cannot be written completely.
bool WriteItFile(const ItModule &module, const std::string &path);

}  // namespace modgen
