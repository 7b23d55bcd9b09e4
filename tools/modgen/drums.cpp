// The drums of each section: the groove from the style's step patterns, fills at phrase
// ends, the build's snare roll and crashes on section starts.
#include "piece.h"

namespace modgen {
namespace {

int Hit(char c, int strong, int ghost) { return c == 'x' ? strong : c == 'o' ? ghost : -1; }

// Each closed hat a little elsewhere, as a real hand: written as the hit's own panning (a
// player's random pan would sound different on every load). A late hit's effect column
// holds its delay, so it stays where the hit before it landed.
void ClosedHat(Piece &p, int row, int volume, bool late) {
    if (late) return Put(p, row, HAT, 60, p.hat, volume, FX('S'), 0xD2);
    double pan = p.module.channelPan[HAT] + p.hand.Range(-p.hatSpread, p.hatSpread);
    Put(p, row, HAT, 60, p.hat, volume, FX('X'),
        uint8_t(std::clamp(std::lround(4 * pan), 0L, 255L)));
}

void Groove(Piece &p, int bar, bool kick, bool snare, bool hats, bool openHats) {
    const StyleInfo &st = *p.style;
    int row = bar * STEPS;
    // The mix's busyness: kicks and hats off the beat thinned out; the beat itself stays.
    double cut = p.plan.mix.offbeatCut;
    for (int s = 0; s < STEPS; ++s) {
        if (kick) {
            int v = Hit(p.kickPattern[s], 60, 40);
            if (cut > 0 && v >= 0 && s % 4 != 0 && p.hand.Chance(cut)) v = -1;
            if (v >= 0) Put(p, row + s, KICK, 60, p.kick, v);
        }
        if (snare) {
            int v = Hit(st.snare[s], 56, 20);
            if (v >= 0)
                Put(p, row + s, SNARE, 60, p.clap && st.snare[s] == 'x' ? p.clap : p.snare, v);
        }
        if (hats) {
            int v = Hit(st.hat[s], 40, 24);
            if (v >= 0) v += p.rng.Below(5) - 2;  // a human hand never hits twice alike
            if (cut > 0 && v >= 0 && s % 4 != 0 && p.hand.Chance(cut)) v = -1;
            // Laid-back styles swing: every second sixteenth comes two ticks late.
            bool late = s % 2 == 1 && p.swing;
            if (v >= 0) ClosedHat(p, row + s, late ? v : v + (s % 4 == 0 ? 4 : 0), late);
        }
        if (openHats && p.openHat && st.openHat[s] == 'x') Put(p, row + s, HAT, 60, p.openHat, 40);
    }
}

void Fill(Piece &p, int bar, int kind) {
    int row = bar * STEPS;
    for (int s = 8; s < STEPS; ++s) {
        p.At(row + s, SNARE) = ItCell{};
        if (kind != 3) p.At(row + s, KICK) = ItCell{};
    }
    switch (kind % 4) {
        case 0:
            for (int s = 12; s < STEPS; ++s) Put(p, row + s, SNARE, 60, p.snare, 30 + 8 * (s - 12));
            Put(p, row + 8, KICK, 60, p.kick, 56);
            break;
        case 1: {
            const int toms[4] = {67, 64, 60, 55};
            for (int i = 0; i < 4; ++i) Put(p, row + 8 + 2 * i, PERC, toms[i], p.tom, 54);
            Put(p, row + 15, SNARE, 60, p.snare, 50);
            break;
        }
        case 2:
            for (int s : {10, 11, 13, 14, 15}) Put(p, row + s, SNARE, 60, p.snare, 34 + 3 * s - 30);
            for (int s : {8, 12}) Put(p, row + s, KICK, 60, p.kick, 56);
            break;
        default:
            for (int s = 8; s < STEPS; ++s) Put(p, row + s, SNARE, 60, p.snare, 24 + 4 * (s - 8));
            break;
    }
}

// The build: a snare roll that doubles its rate twice, over four on the floor.
void SnareRoll(Piece &p, const Section &s, int b) {
    int bar = s.startBar + b;
    int step = b < s.bars / 2 ? 4 : b < s.bars - 1 ? 2 : 1;
    for (int k = 0; k < STEPS; k += step)
        Put(p, bar * STEPS + k, SNARE, 60, p.snare, 24 + (b * STEPS + k) * 36 / (s.bars * STEPS));
    for (int k = 0; k < STEPS; k += 4) Put(p, bar * STEPS + k, KICK, 60, p.kick, 54);
}

// The build on toms: falling runs of four that quicken, over four on the floor.
void TomRoll(Piece &p, const Section &s, int b) {
    static const int TOMS[4] = {67, 64, 60, 55};
    int bar = s.startBar + b;
    int step = b < s.bars - 1 ? 2 : 1;
    for (int k = 0, i = 0; k < STEPS; k += step, ++i)
        Put(p, bar * STEPS + k, PERC, TOMS[i % 4], p.tom,
            34 + (b * STEPS + k) * 26 / (s.bars * STEPS));
    for (int k = 0; k < STEPS; k += 4) Put(p, bar * STEPS + k, KICK, 60, p.kick, 54);
}

// The build as a riser: the kick alone on the beat and sixteenth hats swelling.
void Riser(Piece &p, const Section &s, int b) {
    int bar = s.startBar + b;
    for (int k = 0; k < STEPS; ++k)
        ClosedHat(p, bar * STEPS + k, 12 + (b * STEPS + k) * 40 / (s.bars * STEPS), false);
    for (int k = 0; k < STEPS; k += 4) Put(p, bar * STEPS + k, KICK, 60, p.kick, 50);
}

void IntroDrums(Piece &p, const Section &s, int b) {
    int bar = s.startBar + b;
    switch (p.intro) {
        case IntroKind::PadsAndHats:
        case IntroKind::Theme:
            Groove(p, bar, !p.style->sparse && b >= s.bars / 2, false, true, false);
            break;
        case IntroKind::ColdDrums:
            Groove(p, bar, true, b >= s.bars / 2, true, false);
            break;
        case IntroKind::Pickup:
            Fill(p, bar, p.rng.Below(4));
            break;
    }
}

void BreakDrums(Piece &p, const Section &s, int b) {
    int bar = s.startBar + b;
    if (p.breakKind == BreakKind::DrumsAndBass)
        Groove(p, bar, true, b % 2 == 1, true, false);
    else if (!p.style->sparse && b >= s.bars - 2)
        Groove(p, bar, false, false, true, false);
}

void BuildDrums(Piece &p, const Section &s, int b) {
    switch (p.build) {
        case BuildKind::SnareRoll:
            return SnareRoll(p, s, b);
        case BuildKind::TomRoll:
            return TomRoll(p, s, b);
        case BuildKind::Riser:
            return Riser(p, s, b);
        case BuildKind::DropOut:
            // The groove without its kick, then half a bar of nothing before the drop.
            Groove(p, s.startBar + b, false, true, true, false);
            if (b == s.bars - 1)
                for (int r = STEPS / 2; r < STEPS; ++r)
                    for (int ch : {KICK, SNARE, HAT, PERC})
                        p.At((s.startBar + b) * STEPS + r, ch) = {};
            return;
    }
}

// The bridge in half time: the kick on the one, the backbeat on the three.
void HalfTime(Piece &p, int bar) {
    Groove(p, bar, false, false, true, false);
    Put(p, bar * STEPS, KICK, 60, p.kick, 58);
    if (!p.style->sparse) Put(p, bar * STEPS + 10, KICK, 60, p.kick, 44);
    Put(p, bar * STEPS + 8, SNARE, 60, p.clap ? p.clap : p.snare, 52);
}

}  // namespace

void Crash(Piece &p, int bar, int volume) {
    if (p.crash) Put(p, bar * STEPS, PERC, 60, p.crash, volume);
}

void Drums(Piece &p, const Section &s, bool lastSectionBeforeBreak) {
    bool sparse = p.style->sparse;
    int phraseBars = p.PhraseBars();
    int body = s.bars - (p.ending == EndingKind::Fade ? 0 : p.endingBars);
    for (int b = 0; b < s.bars; ++b) {
        int bar = s.startBar + b;
        bool lastBar = b == s.bars - 1;
        switch (s.part) {
            case Part::Intro:
                IntroDrums(p, s, b);
                break;
            case Part::A:
                Groove(p, bar, true, !sparse || b % 2 == 1, true, false);
                break;
            case Part::B:
                Groove(p, bar, true, true, true, true);
                break;
            case Part::Break:
                BreakDrums(p, s, b);
                break;
            case Part::Build:
                BuildDrums(p, s, b);
                break;
            case Part::Bridge:
                HalfTime(p, bar);
                break;
            case Part::Outro:
                if (b < body) Groove(p, bar, true, b < body - 1 || body == s.bars, true, false);
                break;
        }
        bool phraseEnd = (b + 1) % phraseBars == 0 || lastBar;
        bool drumsHere = s.part == Part::A || s.part == Part::B || s.part == Part::Bridge ||
                         (s.part == Part::Intro && !sparse && p.intro != IntroKind::Pickup);
        if (drumsHere && phraseEnd && !(sparse && !lastBar) && !lastSectionBeforeBreak)
            Fill(p, bar, p.rng.Below(4));
    }
    if ((s.part == Part::A || s.part == Part::B || s.part == Part::Outro ||
         s.part == Part::Bridge) &&
        s.startBar > 0)
        Crash(p, s.startBar, 44);
}

}  // namespace modgen
