// Listening by numbers: a module rendered by libopenmpt at 44100 Hz with its defaults, and
// the figures the playlist's mix rules are stated in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modgen {

constexpr int RENDER_RATE = 44100;

struct Rendered {
    bool loaded = false;
    double duration = 0;  // libopenmpt's own estimate of the song length, seconds
    std::string title, message;
    std::vector<float> left, right;
};

// Renders the whole song once (no repeat).
Rendered Render(const std::vector<uint8_t> &bytes);

// libopenmpt's length of the song in seconds without rendering it; 0 when it cannot load.
double DurationSeconds(const std::vector<uint8_t> &bytes);

struct Figures {
    double peakDb;           // dBFS of the largest sample
    double loudness;         // integrated loudness, LUFS (ITU-R BS.1770 gating)
    double leadingSilence;   // seconds before the first sound above -60 dBFS
    double longestSilence;   // longest stretch below -60 dBFS between first and last sound
    double trailingSilence;  // seconds after the last sound
    double balanceDb;        // left energy over right energy
};

Figures Measure(const Rendered &r);

// 16-bit stereo WAV; false when the file cannot be written.
bool WriteWav(const std::string &path, const Rendered &r);

}  // namespace modgen
