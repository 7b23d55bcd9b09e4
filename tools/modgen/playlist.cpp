#include "playlist.h"

#include <algorithm>
#include <cmath>

#include "measure.h"

namespace modgen {

// Pitch classes of the tonic.
enum : int {
    C = 0,
    Db = 1,
    D = 2,
    Eb = 3,
    E = 4,
    F = 5,
    Gb = 6,
    G = 7,
    Ab = 8,
    A = 9,
    Bb = 10,
    B = 11
};

// Each piece's mix (see Mix): contrast dB, tone, quiet low end dB, width, air, low end dB,
// off-beat cut. Chosen together so that the pieces spread evenly over what tells them apart
// (loudness range, brightness and its spread, stereo, high end, low end, onset rate).
const PlaylistEntry PLAYLIST[PLAYLIST_SIZE] = {
    {"aurora.it",
     {0xA11CE001, Style::Trance, 138, A, true, {-2.3, 119, 6.1, 0.97, -0.45, -9.8, 1}}},
    {"homeward.it",
     {0x403E0030, Style::Synthwave, 108, D, false, {3.3, 127, 12, 0.77, -0.59, -8.7, 0}}},
    {"icicle.it",
     {0x1C1C0023, Style::Ambient, 86, B, true, {2.6, 116, 12, 0.9, -0.55, -2.5, 0.53}}},
    {"glasshour.it",
     {0x61A55004, Style::SynthPop, 112, Eb, false, {6.3, 104, 10.5, 1, -0.39, -4.9, 0.61}}},
    {"wildfire.it",
     {0x3F14E021, Style::DrumAndBass, 174, E, true, {0.3, 126, 0.6, 1, -0.11, -5.6, 0.62}}},
    {"driftwood.it",
     {0xD81F7002, Style::Ambient, 84, D, false, {2.6, 115, 7.5, 0.91, 0.41, 0, 0.09}}},
    {"copperwire.it",
     {0xC0BB0011, Style::Electro, 128, E, true, {7.5, 126, 0.8, 0.94, -0.41, -0.8, 0}}},
    {"velvet.it", {0xFE1FE020, Style::Lounge, 92, Eb, false, {-3, 93, 2.7, 0.82, -1, -13.4, 1}}},
    {"emberline.it",
     {0xE3BE0008, Style::Breakbeat, 132, D, true, {2.4, 111, 2.6, 0.79, -0.14, 0, 0.42}}},
    {"paperboat.it",
     {0x9A9E0024, Style::Chiptune, 96, F, false, {3.4, 119, 1.7, 0.91, -0.4, -11.1, 1}}},
    {"halflight.it",
     {0x4A1F0015, Style::Trance, 132, G, true, {-1.4, 82, 12, 0.89, 0.31, -8.4, 1}}},
    {"saltflats.it",
     {0x5A17F018, Style::Downtempo, 110, D, true, {3.7, 123, 0, 0.85, -0.21, -1.2, 0.82}}},
    {"kites.it",
     {0x4173E005, Style::Chiptune, 150, G, false, {-3, 127, 0, 0.99, 0.05, -7.5, 0.89}}},
    {"neonrain.it", {0x5E0A3003, Style::Electro, 124, Gb, true, {-3, 105, 0, 1, -0.6, 0, 1}}},
    {"orchard.it",
     {0x0C4A0016, Style::SynthPop, 104, G, false, {-2.4, 89, 6.2, 0.68, -0.1, -7.7, 0.91}}},
    {"monsoon.it",
     {0x3095E028, Style::DrumAndBass, 164, F, true, {-0.3, 113, 4.8, 0.83, -0.03, -10.4, 0.49}}},
    {"ferns.it",
     {0xFE450013, Style::Chiptune, 116, D, false, {3.4, 121, 2.9, 1, -0.06, -12.1, 0.63}}},
    {"tidepool.it", {0x71DE0007, Style::Lounge, 96, C, true, {4.8, 119, 0, 0.9, 0.48, -7.8, 0.18}}},
    {"skyline.it",
     {0x5C7E0019, Style::SynthPop, 118, F, false, {-0.1, 103, 0.6, 1, -0.63, -6.2, 0.75}}},
    {"zephyr.it",
     {0x2E9A0022, Style::Trance, 140, Db, true, {1.4, 127, 2.7, 0.95, 0.4, -3.3, 0.47}}},
    {"pinball.it", {0x9B0A0017, Style::Chiptune, 160, C, false, {-2.5, 114, 0.2, 1, -1, -5.1, 1}}},
    {"nightbus.it",
     {0x416B0012, Style::Synthwave, 100, A, true, {-0.4, 127, 0, 1, -0.11, -9.7, 0.32}}},
    {"moss.it", {0x30550010, Style::Ambient, 80, F, false, {-3, 113, 4.5, 0.68, -0.27, -8.7, 0}}},
    {"cobalt.it",
     {0xC0BA0025, Style::Electro, 126, G, true, {3.3, 121, 2.9, 0.85, 0.68, -2.2, 0.25}}},
    {"starfield.it",
     {0x57A4F009, Style::Synthwave, 106, Bb, false, {-1.8, 127, 12, 0.57, 0.05, -9.3, 0.73}}},
    {"quicksilver.it",
     {0x9017C014, Style::Chiptune, 176, C, true, {5.6, 114, 6, 0.94, -1, -3.7, 1}}},
    {"firefly.it",
     {0xF1EF0026, Style::SynthPop, 122, A, false, {0.3, 107, 0.4, 1, -0.98, -10.9, 0.23}}},
    {"lanterns.it",
     {0x1A7E0006, Style::Downtempo, 90, E, true, {8.1, 127, 7.3, 0.9, -0.02, -4.6, 0.46}}},
    {"gears.it",
     {0x6EA50029, Style::Breakbeat, 136, D, true, {2, 108, 0.4, 0.74, -0.18, -6.1, 0.78}}},
    {"lullaby.it", {0x1011A027, Style::Ambient, 80, C, false, {2.9, 121, 0, 0.7, 0.7, -6.3, 0.47}}},
};

namespace {

// An ending lets its voices ring out on their own releases; the module stops soon after the
// last of them is heard, whatever the instruments' release times are.
void TrimTail(ItModule &m, const Figures &f) {
    constexpr double KEEP_SECONDS = 0.4;
    if (f.trailingSilence <= KEEP_SECONDS + 0.2 || m.orders.empty()) return;
    // Rows as long as a ritardando may have made them, so that never too many go.
    double rowSeconds = 15.0 / (0.8 * m.initialTempo);
    int cut = int((f.trailingSilence - KEEP_SECONDS) / rowSeconds);
    uint8_t last = m.orders.back();
    if (std::count(m.orders.begin(), m.orders.end(), last) > 1) {
        m.patterns.push_back(m.patterns[last]);
        m.orders.back() = last = uint8_t(m.patterns.size() - 1);
    }
    const ItPattern &old = m.patterns[last];
    ItPattern trimmed(std::max(1, old.rows - cut), old.channels);
    for (int r = 0; r < trimmed.rows; ++r)
        for (int c = 0; c < old.channels; ++c) trimmed.At(r, c) = old.At(r, c);
    m.patterns[last] = std::move(trimmed);
}

// Scales the mix by gainDb; where the mix volume is at its top, the channels take the rest.
void Amplify(ItModule &m, double gainDb) {
    double factor = std::pow(10.0, gainDb / 20);
    double mix = m.mixVolume * factor;
    if (mix > 128) {
        for (int c = 0; c < CHANNELS; ++c)
            m.channelVolume[c] =
                uint8_t(std::clamp(std::lround(m.channelVolume[c] * mix / 128), 1L, 64L));
        mix = 128;
    }
    m.mixVolume = uint8_t(std::clamp(std::lround(mix), 1L, 128L));
}

// Brings a lopsided mix back towards the centre: the channels on its louder side, the
// more the further out they sit, are turned down.
void Rebalance(ItModule &m, double balanceDb) {
    for (int c = 0; c < CHANNELS; ++c) {
        double side = (m.channelPan[c] - 32) / 32.0;  // -1 left .. +1 right
        if (side * balanceDb >= 0) continue;          // balanceDb > 0: the left is louder
        double factor = std::pow(10.0, -std::fabs(balanceDb * side) / 10);
        m.channelVolume[c] = uint8_t(std::clamp(std::lround(m.channelVolume[c] * factor), 1L, 64L));
    }
}

}  // namespace

std::vector<uint8_t> BuildTrack(const TrackPlan &plan, const TrackListLine &line) {
    // Every track is mixed to the same integrated loudness, keeping its peaks below -1 dBFS
    // (aimed a little lower, as the mix volume moves in steps).
    constexpr double TARGET_LUFS = -16.0, PEAK_AIM_DB = -1.15;
    ItModule m = Compose(plan, line.title, line.credit);
    Figures f = Measure(Render(WriteIt(m)));
    TrimTail(m, f);
    for (int round = 0; round < 6; ++round) {
        f = Measure(Render(WriteIt(m)));
        double gain = std::min(TARGET_LUFS - f.loudness, PEAK_AIM_DB - f.peakDb);
        bool lopsided = std::fabs(f.balanceDb) > 0.8;
        // Peaks that hold the loudness down come mostly from the low end, which adds little
        // to the loudness: it gives way.
        bool peakBound = TARGET_LUFS - f.loudness > gain + 0.5;
        if (std::fabs(gain) < 0.1 && !lopsided && !peakBound) break;
        if (lopsided) Rebalance(m, f.balanceDb);
        if (peakBound)
            for (int c : {KICK, BASS})
                m.channelVolume[c] = uint8_t(std::max(1L, std::lround(m.channelVolume[c] * 0.84)));
        Amplify(m, gain);
    }
    return WriteIt(m);
}

const char *KeyName(const TrackPlan &plan) {
    static const char *NAMES[12] = {"C",  "Db", "D",  "Eb", "E",  "F",
                                    "F#", "G",  "Ab", "A",  "Bb", "B"};
    // Expects a root that is not negative; 12 and above wrap round to the same names. Root 6 reads
    // F# here, though the plans spell it Gb.
    return NAMES[plan.keyRoot % 12];
}

}  // namespace modgen
