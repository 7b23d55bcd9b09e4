// The drums of each section: the groove from the style's step patterns, fills at phrase
// ends, the build's snare roll and crashes on section starts.
#include "piece.h"

namespace modgen {
namespace {

int Hit(char c, int strong, int ghost) { return c == 'x' ? strong : c == 'o' ? ghost : -1; }

void Groove(Piece &p, int bar, bool kick, bool snare, bool hats, bool openHats) {
    const StyleInfo &st = *p.style;
    int row = bar * STEPS;
    for (int s = 0; s < STEPS; ++s) {
        if (kick) {
            int v = Hit(p.kickPattern[s], 60, 40);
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
            // Laid-back styles swing: every second sixteenth comes two ticks late.
            if (v >= 0 && s % 2 == 1 && p.swing)
                Put(p, row + s, HAT, 60, p.hat, v, FX('S'), 0xD2);
            else if (v >= 0)
                Put(p, row + s, HAT, 60, p.hat, v + (s % 4 == 0 ? 4 : 0));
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

}  // namespace

void Crash(Piece &p, int bar, int volume) {
    if (p.crash) Put(p, bar * STEPS, PERC, 60, p.crash, volume);
}

void Drums(Piece &p, const Section &s, bool lastSectionBeforeBreak) {
    bool sparse = p.style->sparse;
    int phraseBars = p.PhraseBars();
    for (int b = 0; b < s.bars; ++b) {
        int bar = s.startBar + b;
        bool lastBar = b == s.bars - 1;
        switch (s.part) {
            case Part::Intro:
                Groove(p, bar, !sparse && b >= s.bars / 2, false, true, false);
                break;
            case Part::A:
                Groove(p, bar, true, !sparse || b % 2 == 1, true, false);
                break;
            case Part::B:
                Groove(p, bar, true, true, true, true);
                break;
            case Part::Break:
                if (!sparse && b >= s.bars - 2) Groove(p, bar, false, false, true, false);
                break;
            case Part::Build:
                SnareRoll(p, s, b);
                break;
            case Part::Outro:
                if (b < s.bars - p.endingBars)
                    Groove(p, bar, true, b < s.bars - p.endingBars - 1, true, false);
                break;
        }
        bool phraseEnd = (b + 1) % phraseBars == 0 || lastBar;
        bool drumsHere =
            s.part == Part::A || s.part == Part::B || (s.part == Part::Intro && !sparse);
        if (drumsHere && phraseEnd && !(sparse && !lastBar) && !lastSectionBeforeBreak)
            Fill(p, bar, p.rng.Below(4));
    }
    if ((s.part == Part::A || s.part == Part::B || s.part == Part::Outro) && s.startBar > 0)
        Crash(p, s.startBar, 44);
}

}  // namespace modgen
