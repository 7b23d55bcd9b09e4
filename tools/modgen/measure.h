// Listening by numbers: a module rendered by libopenmpt at 44100 Hz with its defaults, and
// the figures the playlist's mix rules are stated in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modgen {

constexpr int RENDER_RATE = 44100;

// Frames rendered per read: how closely a row's start is known in the render.
constexpr int READ_FRAMES = 128;

// A note column event as it was played.
struct Strike {
    size_t frame;  // where the render stood when its row had begun (up to READ_FRAMES late)
    int row;       // the row's index in play order
    int channel;
    int note;        // libopenmpt's numbering: 1..120 notes, above that note-off, cut, fade
    int instrument;  // 1-based, 0 for none
    bool IsNote() const { return note >= 1 && note <= 120; }
};

struct Rendered {
    bool loaded = false;
    double duration = 0;  // libopenmpt's own estimate of the song length, seconds
    std::string title, message;
    std::vector<float> left, right;
    int channels = 0;
    int rowsPerBeat = 4;                   // the module's own beat, for telling a rest from a gap
    std::vector<std::string> instruments;  // names, index 0 for instrument 1
    std::vector<size_t> rowFrames;         // where each played row began, as Strike::frame
    std::vector<double> globalVolume;      // per played row, 0..1
    std::vector<Strike> strikes;           // every channel's, in play order
};

// Renders the whole song once (no repeat); with solo, only that channel sounds.
Rendered Render(const std::vector<uint8_t> &bytes, int solo = -1);

// libopenmpt's length of the song in seconds without rendering it; 0 when it cannot load.
double DurationSeconds(const std::vector<uint8_t> &bytes);

// How many channels the module has; 0 when it cannot load.
int ChannelCount(const std::vector<uint8_t> &bytes);

struct Figures {
    double peakDb;           // dBFS of the largest sample
    double loudness;         // integrated loudness, LUFS (ITU-R BS.1770 gating)
    double leadingSilence;   // seconds before the first sound above -60 dBFS
    double longestSilence;   // longest stretch below -60 dBFS between first and last sound
    double trailingSilence;  // seconds after the last sound
    double balanceDb;        // left energy over right energy
};

Figures Measure(const Rendered &r);

// The K-weighted energy (as loudness weighs it) of each whole second.
std::vector<double> WeightedEnergyBySecond(const Rendered &r);

// 16-bit stereo WAV; false when the file cannot be written.
bool WriteWav(const std::string &path, const Rendered &r);

}  // namespace modgen
