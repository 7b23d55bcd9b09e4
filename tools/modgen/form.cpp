// The form of a piece: which sections in which order, how long each runs, and the chord of
// every bar.
#include <initializer_list>
#include <map>

#include "piece.h"

namespace modgen {
namespace {

// Forms with no break, one, or two, placed early or late; a bridge stands in for another
// chorus in some; never three choruses in a row.
const std::vector<std::vector<Part>> FORMS = {
    {Part::Intro, Part::A, Part::B, Part::A, Part::B, Part::Break, Part::Build, Part::B,
     Part::Outro},
    {Part::Intro, Part::A, Part::A, Part::B, Part::Break, Part::A, Part::B, Part::Bridge, Part::B,
     Part::Outro},
    {Part::Intro, Part::A, Part::B, Part::A, Part::B, Part::Bridge, Part::B, Part::Outro},
    {Part::Intro, Part::A, Part::B, Part::Break, Part::A, Part::B, Part::Break, Part::Build,
     Part::B, Part::Outro},
    {Part::Intro, Part::B, Part::A, Part::B, Part::Bridge, Part::Break, Part::Build, Part::B,
     Part::Outro},
    {Part::Intro, Part::A, Part::B, Part::A, Part::Bridge, Part::B, Part::B, Part::Outro},
    {Part::Intro, Part::A, Part::Break, Part::A, Part::B, Part::A, Part::B, Part::Outro},
    {Part::Intro, Part::A, Part::B, Part::Bridge, Part::A, Part::B, Part::Build, Part::B,
     Part::Outro},
};

constexpr int PROGRESSION_COUNT = 10;
const Progression MAJOR_PROGRESSIONS[PROGRESSION_COUNT] = {
    {0, 4, 5, 3}, {0, 5, 3, 4}, {3, 0, 4, 5}, {0, 3, 1, 4}, {5, 3, 0, 4},
    {0, 2, 3, 4}, {3, 4, 2, 5}, {0, 3, 0, 4}, {1, 4, 0, 5}, {0, 4, 3, 3}};
const Progression MINOR_PROGRESSIONS[PROGRESSION_COUNT] = {
    {0, 5, 2, 6}, {0, 3, 5, 4}, {0, 6, 5, 6}, {5, 6, 0, 0}, {0, 5, 3, 4},
    {0, 2, 6, 3}, {3, 5, 6, 0}, {0, 3, 6, 2}, {5, 3, 0, 6}, {0, 6, 3, 4}};

double FormSeconds(const Piece &p) {
    int bars = 0;
    for (const Section &s : p.sections) bars += s.bars;
    return bars * p.BarSeconds();
}

template <class Kind>
Kind OneOf(Rng &r, std::initializer_list<Kind> kinds) {
    return kinds.begin()[r.Below(int(kinds.size()))];
}

// One of the forms, each section a phrase long, and how it opens, breaks and ends.
void ChooseForm(Piece &p) {
    Rng &r = p.rng;
    int phrase = p.PhraseBars();
    p.endingBars = p.plan.bpm >= 140 ? 4 : 2;
    p.intro = OneOf(
        r, {IntroKind::PadsAndHats, IntroKind::ColdDrums, IntroKind::Theme, IntroKind::Pickup});
    // Drums that barely play cannot open a piece or carry its break.
    if (p.style->sparse && p.intro == IntroKind::ColdDrums) p.intro = IntroKind::Theme;
    p.breakKind = OneOf(r, {BreakKind::Bells, BreakKind::Arpeggio, BreakKind::DrumsAndBass});
    if (p.style->sparse && p.breakKind == BreakKind::DrumsAndBass) p.breakKind = BreakKind::Bells;
    p.build =
        OneOf(r, {BuildKind::SnareRoll, BuildKind::Riser, BuildKind::TomRoll, BuildKind::DropOut});
    p.ending = OneOf(r, {EndingKind::Ritardando, EndingKind::RingOut, EndingKind::ColdStop,
                         EndingKind::Fade, EndingKind::HeldNote});
    // Without drums a piece opens on its theme and breaks down to the arpeggio.
    if (!p.lineUp.drums && p.intro == IntroKind::ColdDrums) p.intro = IntroKind::Theme;
    if (!p.lineUp.drums && p.breakKind == BreakKind::DrumsAndBass)
        p.breakKind = BreakKind::Arpeggio;
    const std::vector<Part> &form = FORMS[r.Below(int(FORMS.size()))];
    for (Part part : form) {
        int bars = phrase;
        if (part == Part::Build) bars = 4;
        if (part == Part::Outro) bars = 4 + p.endingBars;
        if (part == Part::Intro && phrase == 4 && r.Chance(0.5)) bars = 8;
        if (part == Part::Intro && p.intro == IntroKind::Pickup) bars = 1;
        p.sections.push_back({part, bars});
    }
}

// Lengthens themes and breaks, one section at a time, until the piece reaches its length.
void Lengthen(Piece &p) {
    Rng &r = p.rng;
    int phrase = p.PhraseBars();
    double phraseSeconds = phrase * p.BarSeconds();
    double target = r.Range(165, 205);
    for (int guard = 0; FormSeconds(p) + 2 * phraseSeconds <= target + phraseSeconds && guard < 40;
         ++guard) {
        std::vector<size_t> candidates;
        for (size_t i = 0; i < p.sections.size(); ++i) {
            const Section &s = p.sections[i];
            if ((s.part == Part::A || s.part == Part::B || s.part == Part::Break ||
                 s.part == Part::Bridge) &&
                s.bars < 2 * phrase)
                candidates.push_back(i);
        }
        if (candidates.empty()) {
            // Every theme at full length: a bridge before the last chorus where the piece has
            // none, else another chorus before the outro, or a verse where two choruses
            // already stand there.
            size_t n = p.sections.size();
            bool bridged = std::any_of(p.sections.begin(), p.sections.end(),
                                       [](const Section &s) { return s.part == Part::Bridge; });
            bool twoChoruses =
                p.sections[n - 2].part == Part::B && p.sections[n - 3].part == Part::B;
            if (!bridged && p.sections[n - 2].part == Part::B)
                p.sections.insert(p.sections.end() - 2, Section{Part::Bridge, phrase});
            else
                p.sections.insert(p.sections.end() - 1,
                                  Section{twoChoruses ? Part::A : Part::B, phrase});
            continue;
        }
        p.sections[candidates[r.Below(int(candidates.size()))]].bars += phrase;
    }
}

// Places the sections bar after bar and gives each its progression: one for the verse
// and what grows from it, another for the chorus and the outro.
void PlaceSections(Piece &p) {
    Rng &r = p.rng;
    int bar = 0;
    std::map<Part, int> passes;
    const Progression *progressions = p.key.minor ? MINOR_PROGRESSIONS : MAJOR_PROGRESSIONS;
    int verse = r.Below(PROGRESSION_COUNT);
    int chorus = (verse + 1 + r.Below(PROGRESSION_COUNT - 1)) % PROGRESSION_COUNT;
    int breakdown = r.Chance(0.5) ? verse : r.Below(PROGRESSION_COUNT);
    // The bridge: a progression of its own, sometimes in the key a fourth up or a tone down.
    int bridge = (chorus + 1 + r.Below(PROGRESSION_COUNT - 1)) % PROGRESSION_COUNT;
    if (bridge == verse) bridge = (bridge + 1) % PROGRESSION_COUNT;
    if (bridge == chorus) bridge = (bridge + 1) % PROGRESSION_COUNT;
    int bridgeKey = OneOf(r, {0, 0, 5, -2});
    for (Section &s : p.sections) {
        s.startBar = bar;
        s.pass = passes[s.part]++;
        switch (s.part) {
            case Part::A:
            case Part::Intro:
            case Part::Build:
                s.progression = progressions[verse];
                break;
            case Part::B:
            case Part::Outro:
                s.progression = progressions[chorus];
                break;
            case Part::Break:
                s.progression = progressions[breakdown];
                break;
            case Part::Bridge:
                s.progression = progressions[bridge];
                s.transpose = bridgeKey;
                break;
        }
        bar += s.bars;
    }
    p.bars = bar;
    p.endRow = p.Rows();
    p.grid.assign(size_t(p.Rows()) * CHANNELS, ItCell{});
}

// A chord per bar; the outro closes with a cadence onto the tonic.
void PlanChords(Piece &p) {
    Rng &r = p.rng;
    bool harmonic = p.key.minor && r.Chance(0.6);
    int barsPerChord = p.style->chordBars;
    for (const Section &s : p.sections) {
        for (int b = 0; b < s.bars; ++b) {
            int degree = s.progression[(b / barsPerChord) % 4];
            p.chordOfBar.push_back({degree, harmonic && degree == 4});
        }
    }
    const Section &outro = p.sections.back();
    int last = outro.startBar + outro.bars;
    int pre = p.key.minor ? (r.Chance(0.5) ? 5 : 3) : (r.Chance(0.5) ? 3 : 1);
    for (int b = last - p.endingBars; b < last; ++b) p.chordOfBar[b] = {0, false};
    p.chordOfBar[last - p.endingBars - 1] = {4, p.key.minor};
    p.chordOfBar[last - p.endingBars - 2] = {pre, false};
}

}  // namespace

// Drawn from a stream of its own, so the band a piece gets moves nothing else it draws.
void DrawBand(Piece &p) {
    Rng r{p.plan.seed ^ 0xBA2D11E5ull};
    const StyleInfo &st = *p.style;
    LineUp &l = p.lineUp;
    l.drums = r.Chance(st.drumsChance);
    p.kickPlays = l.drums && !(st.kickOptional && r.Chance(0.4));
    p.hatsPlay = l.drums && (!p.kickPlays || !r.Chance(0.2));
    l.bass = r.Chance(st.sparse ? 0.6 : 0.8);
    l.pad = r.Chance(0.6);
    l.arp = st.arpStep > 0 && r.Chance(0.55);
    // Something holds the harmony.
    if (!l.arp) l.pad = true;
    l.counter = r.Chance(0.55);
    l.bell = r.Chance(0.5);
    // and something colours it beside the lead.
    if (!l.arp && !l.counter && !l.bell) (r.Chance(0.5) ? l.counter : l.bell) = true;
    double peak = r.Unit();
    p.arc = peak < 0.4 ? ArcKind::Rising : peak < 0.75 ? ArcKind::Central : ArcKind::Early;
    // Its balance: how bright the cymbals, how far forward the chords and the lead stand,
    // each the piece's own; the low end is the playlist's (its mix). The ranges are wide (up
    // to 12 dB), so that pieces of one style still differ in where their weight sits.
    // The groups keep each pair of channels mirrored across the centre together.
    for (int ch : {KICK, BASS}) {
        uint8_t &v = p.module.channelVolume[ch];
        v = uint8_t(
            std::clamp<long>(std::lround(v * std::pow(10.0, p.plan.mix.lowDb / 20)), 1, 64));
    }
    static const struct {
        std::vector<int> channels;
        double leastDb, mostDb;
    } GROUPS[] = {{{SNARE, HAT, PERC}, -9, 3},
                  {{PAD1, PAD2, PAD3}, -6, 3},
                  {{LEAD}, -4, 2},
                  {{ARP, ARP_ECHO, LEAD_ECHO, COUNTER}, -6, 3}};
    for (const auto &group : GROUPS) {
        double gain = std::pow(10.0, r.Range(group.leastDb, group.mostDb) / 20);
        for (int ch : group.channels) {
            uint8_t &v = p.module.channelVolume[ch];
            v = uint8_t(std::clamp<long>(std::lround(v * gain), 1, 64));
        }
    }
}

void PlanForm(Piece &p) {
    ChooseForm(p);
    Lengthen(p);
    PlaceSections(p);
    PlanChords(p);
}

}  // namespace modgen
