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

const PlaylistEntry PLAYLIST[PLAYLIST_SIZE] = {
    {"aurora.it", {0xA11CE001, Style::Trance, 138, A, true}},
    {"homeward.it", {0x403E0030, Style::Synthwave, 108, D, false}},
    {"icicle.it", {0x1C1C0023, Style::Ambient, 86, B, true}},
    {"glasshour.it", {0x61A55004, Style::SynthPop, 112, Eb, false}},
    {"wildfire.it", {0x3F14E021, Style::DrumAndBass, 174, E, true}},
    {"driftwood.it", {0xD81F7002, Style::Ambient, 84, D, false}},
    {"copperwire.it", {0xC0BB0011, Style::Electro, 128, E, true}},
    {"velvet.it", {0xFE1FE020, Style::Lounge, 92, Eb, false}},
    {"emberline.it", {0xE3BE0008, Style::Breakbeat, 132, D, true}},
    {"paperboat.it", {0x9A9E0024, Style::Chiptune, 96, F, false}},
    {"halflight.it", {0x4A1F0015, Style::Trance, 132, G, true}},
    {"saltflats.it", {0x5A17F018, Style::Downtempo, 110, D, true}},
    {"kites.it", {0x4173E005, Style::Chiptune, 150, G, false}},
    {"neonrain.it", {0x5E0A3003, Style::Electro, 124, Gb, true}},
    {"orchard.it", {0x0C4A0016, Style::SynthPop, 104, G, false}},
    {"monsoon.it", {0x3095E028, Style::DrumAndBass, 164, F, true}},
    {"ferns.it", {0xFE450013, Style::Chiptune, 116, D, false}},
    {"tidepool.it", {0x71DE0007, Style::Lounge, 96, C, true}},
    {"skyline.it", {0x5C7E0019, Style::SynthPop, 118, F, false}},
    {"zephyr.it", {0x2E9A0022, Style::Trance, 140, Db, true}},
    {"pinball.it", {0x9B0A0017, Style::Chiptune, 160, C, false}},
    {"nightbus.it", {0x416B0012, Style::Synthwave, 100, A, true}},
    {"moss.it", {0x30550010, Style::Ambient, 80, F, false}},
    {"cobalt.it", {0xC0BA0025, Style::Electro, 126, G, true}},
    {"starfield.it", {0x57A4F009, Style::Synthwave, 106, Bb, false}},
    {"quicksilver.it", {0x9017C014, Style::Chiptune, 176, C, true}},
    {"firefly.it", {0xF1EF0026, Style::SynthPop, 122, A, false}},
    {"lanterns.it", {0x1A7E0006, Style::Downtempo, 90, E, true}},
    {"gears.it", {0x6EA50029, Style::Breakbeat, 136, D, true}},
    {"lullaby.it", {0x1011A027, Style::Ambient, 80, C, false}},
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

std::vector<uint8_t> BuildTrack(int slot, const TrackListLine &line) {
    // Every track is mixed to the same integrated loudness, keeping its peaks below -1 dBFS
    // (aimed a little lower, as the mix volume moves in steps).
    constexpr double TARGET_LUFS = -16.0, PEAK_AIM_DB = -1.15;
    ItModule m = Compose(PLAYLIST[slot].plan, line.title, line.credit);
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
    return NAMES[plan.keyRoot % 12];
}

}  // namespace modgen
