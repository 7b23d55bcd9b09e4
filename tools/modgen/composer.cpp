// A piece is planned top-down: instruments, two motifs for the themes, a form of sections
// with a chord per bar, then each part (drums, bass, pads, arpeggio, lead, echo,
// counter-line) is written into one grid of rows x channels, which is finally cut into
// 64-row patterns. piece.h names the file of each step.
#include "composer.h"

#include <algorithm>
#include <utility>

#include "piece.h"

namespace modgen {
namespace {

constexpr uint8_t CHANNEL_VOLUME[CHANNELS] = {64, 56, 40, 48, 58, 34, 34,
                                              34, 36, 36, 50, 50, 38, 64};

void StartModule(Piece &p, const std::string &title, const std::string &credit) {
    p.module.name = title;
    p.module.message = title + "\n" + credit + "\n\nComposed and synthesised by modgen, seed " +
                       std::to_string(p.plan.seed) + ".";
    p.module.initialSpeed = 6;
    p.module.initialTempo = uint8_t(p.plan.bpm);
    for (int c = 0; c < 64; ++c) {
        p.module.channelPan[c] = c < CHANNELS ? 32 : 32 + 128;  // MakeInstruments places them
        p.module.channelVolume[c] = c < CHANNELS ? CHANNEL_VOLUME[c] : 64;
    }
}

// The grooves, the echo and the two themes.
void ChooseFeel(Piece &p) {
    p.arpPattern = p.rng.Below(6);
    p.swing = p.style->swings && p.rng.Chance(0.7);
    p.kickPattern = p.style->kick;
    p.bassPattern = p.style->bass;
    for (const Grooves &g : OTHER_GROOVES) {
        if (g.style != p.plan.style) continue;
        int k = p.rng.Below(int(g.kicks.size()) + 1), b = p.rng.Below(int(g.basses.size()) + 1);
        if (k > 0) p.kickPattern = g.kicks[k - 1];
        if (b > 0) p.bassPattern = g.basses[b - 1];
    }
    p.echoRows = p.rng.Chance(0.6) ? 3 : 6;
    int motifBars = p.plan.bpm >= 140 || p.style->sparse ? 2 : 1;
    // A singer's pace is in notes a second: at a fast tempo the lead takes fewer per beat.
    int density = std::max(0, p.style->density - (p.plan.bpm >= 150 ? 1 : 0));
    p.motifA = MakeMotif(p.rng, density, motifBars);
    p.motifB = MakeMotif(p.rng, std::min(3, density + (p.rng.Chance(0.5) ? 1 : 0)), motifBars);
}

PieceOutline OutlineOf(const Piece &p) {
    static const char PARTS[] = "IABKUOR";  // in the order of Part
    static const char *INTROS[] = {"pads and hats", "cold drums", "theme", "pickup"};
    static const char *BREAKS[] = {"bells", "arpeggio", "drums and bass"};
    static const char *BUILDS[] = {"snare roll", "riser", "tom roll", "drop-out"};
    static const char *ENDINGS[] = {"ritardando", "ring out", "cold stop", "fade", "held note"};
    static const char *ARCS[] = {"rising", "central", "early"};
    const LineUp &l = p.lineUp;
    std::string band;
    for (auto [on, name] : {std::pair{p.kickPlays, "kick"},
                            {p.hatsPlay, "hats"},
                            {l.drums, "drums"},
                            {l.bass, "bass"},
                            {l.pad, "pad"},
                            {p.arp && p.style->arpStep, "arp"},
                            {l.lead, "lead"},
                            {p.counterLine, "counter"},
                            {l.bell, "bell"},
                            {p.leadEcho, "echo"}})
        if (on) band += band.empty() ? name : std::string(" ") + name;
    PieceOutline o{.sections = {},
                   .intro = INTROS[int(p.intro)],
                   .breakdown = BREAKS[int(p.breakKind)],
                   .build = BUILDS[int(p.build)],
                   .ending = ENDINGS[int(p.ending)],
                   .arc = ARCS[int(p.arc)],
                   .band = band};
    for (const Section &s : p.sections) {
        int from = std::max(s.startBar * STEPS, p.startRow);
        int to = std::min((s.startBar + s.bars) * STEPS, p.endRow);
        o.sections.push_back({PARTS[int(s.part)], (to - from) * 15.0 / p.plan.bpm});
    }
    return o;
}

}  // namespace

ItModule Compose(const TrackPlan &plan, const std::string &title, const std::string &credit,
                 PieceOutline *outline) {
    Piece p;
    p.plan = plan;
    p.style = &InfoOf(plan.style);
    p.key = {plan.keyRoot, plan.minor};
    p.rng = Rng{plan.seed};
    p.sound = Rng{plan.seed ^ 0x50D5A1E77E5ull};
    p.hand = Rng{plan.seed ^ 0x4A2D5EEDull};
    StartModule(p, title, credit);
    DrawBand(p);
    MakeInstruments(p);
    ChooseFeel(p);
    PlanForm(p);

    std::array<int, 3> voicing{57, 60, 64};
    int counterDegree = 2;
    for (size_t i = 0; i < p.sections.size(); ++i) {
        bool beforeBreak = i + 1 < p.sections.size() && (p.sections[i + 1].part == Part::Break ||
                                                         p.sections[i + 1].part == Part::Build);
        WriteSection(p, p.sections[i], voicing, counterDegree, beforeBreak && p.rng.Chance(0.3));
    }
    SilenceAbsentRoles(p);
    Shape(p);
    Contrast(p);
    ReleaseAtSectionEnds(p);
    Transpose(p);
    Modulate(p);
    Ending(p);
    CutPatterns(p);
    if (outline) *outline = OutlineOf(p);
    return p.module;
}

}  // namespace modgen
