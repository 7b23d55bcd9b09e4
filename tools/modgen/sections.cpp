// What each section plays: which parts come in, how loud, and with which theme; then the
// changes made over the whole piece: releases, key changes and the ending.
#include "piece.h"

namespace modgen {
namespace {

// The parts' state carried from one section to the next.
struct Carry {
    std::array<int, 3> &voicing;
    int &counterDegree;
};

Voice LeadVoice(const Piece &p, int volume = 48) {
    return {LEAD, p.lead, volume, p.leadEcho ? LEAD_ECHO : -1};
}

int BassRoot(const Piece &p) {
    int root = p.key.Note(0, {0, false});
    while (root > 45) root -= 12;
    return root;
}

// Half a bar of drums, and the lead rising into the first verse; the module starts there.
void Pickup(Piece &p, const Section &s) {
    p.startRow = s.startBar * STEPS + STEPS / 2;
    int row = s.startBar * STEPS;
    const int degrees[3] = {-1, 0, 1};
    for (int i = 0; i < 3; ++i) {
        int note = p.key.Note(degrees[i], p.ChordAt(row + 16));
        LeadNote(p, LeadVoice(p, 40), row + 8 + 2 * i, 2, note, -1, false);
    }
    Put(p, row + 12, BASS, BassRoot(p) - 2, p.bass, 40);
}

void Intro(Piece &p, const Section &s, Carry c) {
    int from = s.startBar, to = s.startBar + s.bars, half = from + s.bars / 2;
    switch (p.intro) {
        case IntroKind::PadsAndHats:
            Pads(p, from, to, 40, c.voicing);
            Arpeggio(p, half, to, 30, true);
            if (!p.style->gentle) Bass(p, half, to, "R...............", 44);
            break;
        case IntroKind::ColdDrums:
            Bass(p, from, to, p.bassPattern, 44);
            Pads(p, half, to, 38, c.voicing);
            Arpeggio(p, half, to, 28, false);
            break;
        case IntroKind::Theme:
            // The first theme stated softly over the chords, before the band comes in.
            Pads(p, from, to, 38, c.voicing);
            Bass(p, from, to, "R...............", 40);
            Phrase(p, LeadVoice(p, 40), from, s.bars, p.motifA, 2, 0, 1, false);
            break;
        case IntroKind::Pickup:
            Pickup(p, s);
            break;
    }
}

void Verse(Piece &p, const Section &s, Carry c) {
    int from = s.startBar, to = s.startBar + s.bars;
    Pads(p, from, to, 38, c.voicing);
    Bass(p, from, to, p.bassPattern, 46);
    if (s.pass > 0) Arpeggio(p, from, to, 28, false);
    // The lead's echo joins on the verse's return.
    Voice lead = LeadVoice(p);
    if (s.pass == 0) lead.echo = -1;
    for (int b = from; b < to; b += 8 * p.motifA.bars)
        Phrase(p, lead, b, std::min(to - b, 8 * p.motifA.bars), p.motifA, 2, 0, 1, s.pass > 0);
    if (s.pass > 0) CounterLine(p, from, to, 34, c.counterDegree);
}

void Chorus(Piece &p, const Section &s, Carry c) {
    int from = s.startBar, to = s.startBar + s.bars;
    Pads(p, from, to, 42, c.voicing);
    Bass(p, from, to, p.bassPattern, 48);
    Arpeggio(p, from, to, 32, false);
    int base = s.pass >= 2 ? 9 : 5;  // the last chorus lifts
    for (int b = from; b < to; b += 4 * p.motifB.bars)
        Phrase(p, LeadVoice(p), b, std::min(to - b, 4 * p.motifB.bars), p.motifB, base, 0, 1,
               s.pass > 0);
    CounterLine(p, from, to, 36, c.counterDegree);
}

void Breakdown(Piece &p, const Section &s, Carry c) {
    int from = s.startBar, to = s.startBar + s.bars;
    switch (p.breakKind) {
        case BreakKind::Bells: {
            Pads(p, from, to, 44, c.voicing);
            Arpeggio(p, from, to, 30, true);
            Bass(p, from, to, "R...............", 40);
            // The first theme returns slowly on bells, or on the lead where none play.
            Voice bells = p.lineUp.bell ? Voice{COUNTER, p.bell, 42, -1} : LeadVoice(p, 40);
            bells.echo = -1;
            Phrase(p, bells, from, s.bars, p.motifA, 4, 0, p.style->sparse ? 4 : 2, false);
            break;
        }
        case BreakKind::Arpeggio:
            // The arpeggio alone over the chords, with the counter-line's guide tones.
            Pads(p, from, to, 40, c.voicing);
            Arpeggio(p, from, to, 36, true);
            if (!p.arp || !p.style->arpStep) CounterLine(p, from, to, 40, c.counterDegree);
            break;
        case BreakKind::DrumsAndBass:
            // The band drops to drums and bass; the second theme echoes high and slow.
            Bass(p, from, to, p.bassPattern, 48);
            Phrase(p, p.lineUp.bell ? Voice{COUNTER, p.bell, 34, -1} : Voice{LEAD, p.lead, 38, -1},
                   from, s.bars, p.motifB, 7, 0, 2, false);
            break;
    }
}

void Build(Piece &p, const Section &s, Carry c) {
    int from = s.startBar, to = s.startBar + s.bars;
    Pads(p, from, to, 40, c.voicing);
    Arpeggio(p, from, to, 34, false);
    Bass(p, from, to, "R.R.R.R.R.R.R.R.", 40);
    // The arpeggio opens up through a rising resonant filter, fully open at the end.
    int rows = s.bars * STEPS;
    for (int k = 0; k < rows; k += 2)
        PutEffect(p, from * STEPS + k, ARP, FX('Z'), uint8_t(40 + 87 * k / (rows - 2)));
    if (p.build == BuildKind::DropOut) {
        // Everything lets go for the last half bar, so the drop lands on its releases.
        int last = to * STEPS - STEPS / 2;
        for (int ch = BASS; ch <= COUNTER; ++ch) {
            for (int r = last; r < to * STEPS; ++r) p.At(r, ch) = ItCell{};
            Put(p, last, ch, NOTE_OFF, 0, -1);
        }
    }
}

// Another progression, maybe another key, the second theme at half speed over half-time
// drums: length without another chorus.
void Bridge(Piece &p, const Section &s, Carry c) {
    int from = s.startBar, to = s.startBar + s.bars;
    Pads(p, from, to, 42, c.voicing);
    Bass(p, from, to, "R.......R.......", 46);
    Phrase(p, LeadVoice(p, 44), from, s.bars, p.motifB, 4, 0, 2, true);
    CounterLine(p, from, to, 34, c.counterDegree);
}

void ClearFrom(Piece &p, int row) {
    for (int ch = 0; ch < CONTROL; ++ch)
        for (int r = row; r < p.Rows(); ++r) p.At(r, ch) = ItCell{};
}

// Every voice lets go at row, and the piece ends once their releases have rung out.
void LetGo(Piece &p, int row, double ringSeconds) {
    for (int ch = BASS; ch <= COUNTER; ++ch) Put(p, row, ch, NOTE_OFF, 0, -1);
    p.endRow = std::min(p.Rows(), row + p.RowsFor(ringSeconds));
}

// The last chord struck by everything at once, on the tonic.
void FinalChord(Piece &p, int row, Carry c, bool crash) {
    ClearFrom(p, row);
    c.voicing = Voice3(p, p.chordOfBar[row / STEPS], c.voicing);
    for (int i = 0; i < PadVoices(p); ++i)
        Put(p, row, PadChannel(p, i), PadNote(p, c.voicing, i),
            p.padSound == PadSound::ChipArp ? p.lead : p.pad, 46);
    int root = p.key.Note(0, {0, false});
    Put(p, row, BASS, BassRoot(p), p.bass, 50);
    LeadNote(p, LeadVoice(p), row, p.endingBars * STEPS, root + 12, -1, true);
    if (p.lineUp.bell) Put(p, row, COUNTER, c.voicing[1] + 12, p.bell, 36);
    Put(p, row, KICK, 60, p.kick, 56);
    if (crash) Crash(p, row / STEPS, 48);
}

void Outro(Piece &p, const Section &s, Carry c) {
    int from = s.startBar, to = s.startBar + s.bars;
    int body = p.ending == EndingKind::Fade ? to : to - p.endingBars;
    Pads(p, from, body, 40, c.voicing);
    Bass(p, from, body, p.bassPattern, 44);
    Arpeggio(p, from, body, 28, false);
    Phrase(p, LeadVoice(p), from, body - from, p.motifA, 2, 0, 1, true);
    if (p.ending == EndingKind::Fade) return;
    int row = body * STEPS;
    switch (p.ending) {
        case EndingKind::Ritardando:
            // The final chord held while the tempo eases back, let go in its last bar.
            FinalChord(p, row, c, true);
            LetGo(p, p.Rows() - STEPS, 1.6);
            break;
        case EndingKind::RingOut:
            // Held voices let go after a bar and ring out on their own release.
            FinalChord(p, row, c, true);
            LetGo(p, row + STEPS, 1.4);
            break;
        case EndingKind::ColdStop:
            // One stab, released at once: nothing rings on.
            FinalChord(p, row, c, false);
            LetGo(p, row + 2, 0.8);
            break;
        case EndingKind::HeldNote: {
            // The band stops; the lead holds the tonic over the bass, then lets it go.
            ClearFrom(p, row);
            int root = p.key.Note(0, {0, false});
            LeadNote(p, LeadVoice(p, 44), row, p.endingBars * STEPS, root, -1, true);
            Put(p, row, BASS, BassRoot(p), p.bass, 44);
            LetGo(p, row + p.endingBars * STEPS - STEPS / 2, 1.4);
            break;
        }
        case EndingKind::Fade:
            break;
    }
}

void FadeOut(Piece &p, int fromRow, int toRow) {
    for (int r = fromRow; r < toRow; ++r) {
        int v = int(std::lround(128.0 * (toRow - 1 - r) / (toRow - fromRow)));
        PutEffect(p, r, CONTROL, FX('V'), uint8_t(v));
    }
}

}  // namespace

void WriteSection(Piece &p, const Section &s, std::array<int, 3> &voicing, int &counterDegree,
                  bool beforeBreak) {
    Drums(p, s, beforeBreak);
    // Indexed by Part, in its order.
    using Writer = void (*)(Piece &, const Section &, Carry);
    static constexpr Writer WRITERS[] = {Intro, Verse, Chorus, Breakdown, Build, Outro, Bridge};
    WRITERS[int(s.part)](p, s, Carry{voicing, counterDegree});
}

// A role the piece's band leaves out writes nothing, though its part was written; effects
// that steer the whole module (tempo, global volume) stay where they are.
void SilenceAbsentRoles(Piece &p) {
    const LineUp &l = p.lineUp;
    bool off[CHANNELS] = {};
    off[KICK] = !p.kickPlays;
    off[SNARE] = off[PERC] = !l.drums;
    off[HAT] = !p.hatsPlay;
    off[BASS] = !l.bass;
    off[PAD1] = off[PAD2] = off[PAD3] = !l.pad;
    off[ARP] = off[ARP_ECHO] = !l.arp;
    off[LEAD] = off[LEAD_ECHO] = !l.lead;
    for (int r = 0; r < p.Rows(); ++r)
        for (int ch = 0; ch < CHANNELS; ++ch) {
            if (!off[ch]) continue;
            ItCell &c = p.At(r, ch);
            bool steers = c.command == FX('T') || c.command == FX('V');
            c = steers ? ItCell{.command = c.command, .param = c.param} : ItCell{};
        }
}

// The arc: a piece that peaks in its middle or early is played softer after its peak, so
// its loudest stretch is not the last chorus.
void Shape(Piece &p) {
    if (p.arc == ArcKind::Rising) return;
    for (const Section &s : p.sections) {
        double at = (s.startBar + 0.5 * s.bars) / p.bars;
        double gain = p.arc == ArcKind::Central ? (at < 0.66 ? 1.0 : 0.66)
                                                : std::min(1.0, 1.0 - 0.75 * (at - 0.45));
        if (gain >= 1.0) continue;
        for (int r = s.startBar * STEPS; r < (s.startBar + s.bars) * STEPS; ++r)
            for (int ch = 0; ch < CONTROL; ++ch) {
                ItCell &c = p.At(r, ch);
                if (c.note >= 0 && c.note < 120)
                    c.volume = int(std::lround((c.volume < 0 ? 64 : c.volume) * gain));
            }
    }
}

// The mix's contrast: the break and bridge stand softer than the rest, or (a negative
// contrast) come up towards it, and their low end may thin out further; the intro goes half
// as far, so that a piece still opens near its own level.
void Contrast(Piece &p) {
    const Mix &mix = p.plan.mix;
    for (const Section &s : p.sections) {
        double share = s.part == Part::Break || s.part == Part::Bridge ? 1
                       : s.part == Part::Intro                         ? 0.5
                                                                       : 0;
        if (share == 0) continue;
        for (int r = s.startBar * STEPS; r < (s.startBar + s.bars) * STEPS; ++r)
            for (int ch = 0; ch < CONTROL; ++ch) {
                ItCell &c = p.At(r, ch);
                if (c.note < 0 || c.note >= 120) continue;
                double thin = ch == KICK || ch == BASS ? mix.quietLowDb : 0;
                double gain = std::pow(10.0, -share * (mix.contrastDb + thin) / 20);
                c.volume =
                    int(std::clamp(std::lround((c.volume < 0 ? 64 : c.volume) * gain), 0L, 64L));
            }
    }
}

// A voice that has stopped playing when its section ends is released there, so no note is
// left sounding through a section that does not play that part (the echoes a little later,
// as they follow their voice). The piece's last section rings out into the fade instead.
void ReleaseAtSectionEnds(Piece &p) {
    static constexpr int VOICES[] = {BASS,     PAD1, PAD2,      PAD3,   ARP,
                                     ARP_ECHO, LEAD, LEAD_ECHO, COUNTER};
    for (int ch : VOICES) {
        int delay = ch == ARP_ECHO || ch == LEAD_ECHO ? p.echoRows : 0;
        for (size_t i = 0; i + 1 < p.sections.size(); ++i) {
            int end = p.sections[i + 1].startBar * STEPS + delay;
            if (end >= p.Rows() || p.At(end, ch).note != NOTE_NONE) continue;
            int r = end - 1;
            while (r >= 0 && p.At(r, ch).note == NOTE_NONE) --r;
            if (r >= 0 && p.At(r, ch).note < 120) Put(p, end, ch, NOTE_OFF, 0, -1);
        }
    }
}

// Sections in another key (the bridge's) sound their notes shifted; the drums stay.
void Transpose(Piece &p) {
    for (const Section &s : p.sections) {
        if (!s.transpose) continue;
        for (int r = s.startBar * STEPS; r < (s.startBar + s.bars) * STEPS; ++r)
            for (int ch = BASS; ch <= COUNTER; ++ch) {
                ItCell &c = p.At(r, ch);
                if (c.note >= 12 && c.note < 108) c.note += s.transpose;
            }
    }
}

// Pop styles may lift the last chorus and everything after it by a whole tone.
void Modulate(Piece &p) {
    if (!p.style->liftsLastChorus || !p.rng.Chance(0.5)) return;
    const Section *last = nullptr;
    for (const Section &s : p.sections)
        if (s.part == Part::B && s.pass > 0) last = &s;
    if (!last) return;
    for (int r = last->startBar * STEPS; r < p.Rows(); ++r)
        for (int ch = BASS; ch <= COUNTER; ++ch) {
            ItCell &c = p.At(r, ch);
            if (c.note >= 0 && c.note < 118) c.note += 2;
        }
}

// How the piece leaves: the tempo easing back over the final chord, or the groove fading
// away under it all; the other endings are written by the outro itself.
void Ending(Piece &p) {
    int total = p.endRow;
    switch (p.ending) {
        case EndingKind::Ritardando: {
            int slowFrom = total - STEPS;
            for (int r = slowFrom; r < total; r += 4) {
                int bpm = int(std::lround(p.plan.bpm * (1.0 - 0.2 * (r - slowFrom) / STEPS)));
                PutEffect(p, r, ARP_ECHO, FX('T'), uint8_t(std::max(32, bpm)));
            }
            break;
        }
        case EndingKind::RingOut:
        case EndingKind::ColdStop:
        case EndingKind::HeldNote:
            break;
        case EndingKind::Fade: {
            const Section &outro = p.sections.back();
            FadeOut(p, outro.startBar * STEPS, total);
            break;
        }
    }
}

}  // namespace modgen
