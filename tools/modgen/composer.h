// Composes one whole piece from a seed and a few choices: style, tempo and key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "it_writer.h"

namespace modgen {

enum class Style {
    Trance,
    Chiptune,
    Electro,
    SynthPop,
    Ambient,
    Breakbeat,
    DrumAndBass,
    Downtempo,
    Synthwave,
    Lounge
};

// How a piece is mixed, apart from what it plays: each number moves mostly one thing a
// listener tells pieces apart by, so that the set spreads out evenly over all of them.
struct Mix {
    double contrastDb = 0;  // break and bridge below the rest, the intro half as far (< 0: above)
    int tone = 127;         // low-pass cutoff (IT units, 127 open) of the tonal voices
    double quietLowDb = 0;  // their low end further down still
    double width = 1;       // stereo spread of the parts, against the widest mix
    double air = 0;         // octaves the cymbals' top reaches above the kit's own
    double lowDb = -5;      // kick and bass
    double offbeatCut = 0;  // 0..1: share of the kicks and hats off the beat left out
};

struct TrackPlan {
    uint64_t seed;
    Style style;
    int bpm;      // 80..180
    int keyRoot;  // pitch class of the tonic, 0 = C
    bool minor;
    Mix mix = {};
};

// The channel each part is written to, for readers of the patterns.
enum Channel {
    KICK,
    SNARE,
    HAT,
    PERC,
    BASS,
    PAD1,
    PAD2,
    PAD3,
    ARP,
    ARP_ECHO,
    LEAD,
    LEAD_ECHO,
    COUNTER,
    CONTROL,
    CHANNELS
};

const char *StyleName(Style style);

// The arc a piece was given, for readers who compare pieces.
struct PieceOutline {
    struct Span {
        char part;  // 'I'ntro, 'A' verse, 'B' chorus, 'K' break, 'U' build, 'R' bridge, 'O'utro
        double seconds;
    };
    std::vector<Span> sections;
    const char *intro, *breakdown, *build, *ending;
    const char *arc;   // where it is loudest: "rising", "central" or "early"
    std::string band;  // the roles it plays, by name, space-separated
};

// The piece as a module with title and credit line; mix volume left at its default. When
// outline is given, it receives the piece's arc.
ItModule Compose(const TrackPlan &plan, const std::string &title, const std::string &credit,
                 PieceOutline *outline = nullptr);

}  // namespace modgen
