// What each section plays: which parts come in, how loud, and with which theme; then the
// changes made over the whole piece, the key lift and the ending.
#include "piece.h"

namespace modgen {
namespace {

// The parts' state carried from one section to the next.
struct Carry {
    std::array<int, 3> &voicing;
    int &counterDegree;
};

Voice LeadVoice(const Piece &p) { return {LEAD, p.lead, 48, p.leadEcho ? LEAD_ECHO : -1}; }

void Intro(Piece &p, const Section &s, Carry c) {
    int from = s.startBar, to = s.startBar + s.bars;
    Pads(p, from, to, 40, c.voicing);
    Arpeggio(p, from + s.bars / 2, to, 30, true);
    if (!p.style->gentle) Bass(p, from + s.bars / 2, to, "R...............", 44);
}

void Verse(Piece &p, const Section &s, Carry c) {
    int from = s.startBar, to = s.startBar + s.bars;
    Pads(p, from, to, 38, c.voicing);
    Bass(p, from, to, p.bassPattern, 46);
    if (s.pass > 0) Arpeggio(p, from, to, 28, false);
    for (int b = from; b < to; b += 8 * p.motifA.bars)
        Phrase(p, LeadVoice(p), b, std::min(to - b, 8 * p.motifA.bars), p.motifA, 2, 0, 1,
               s.pass > 0);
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
    Pads(p, from, to, 44, c.voicing);
    Arpeggio(p, from, to, 30, true);
    Bass(p, from, to, "R...............", 40);
    // The first theme returns slowly on bells.
    Voice bells{COUNTER, p.bell, 42, -1};
    Phrase(p, bells, from, s.bars, p.motifA, 4, 0, p.style->sparse ? 4 : 2, false);
}

void Build(Piece &p, const Section &s, Carry c) {
    int from = s.startBar, to = s.startBar + s.bars;
    Pads(p, from, to, 40, c.voicing);
    Arpeggio(p, from, to, 34, true);
    Bass(p, from, to, "R.R.R.R.R.R.R.R.", 40);
    // The arpeggio opens up through a rising resonant filter, fully open at the end.
    int rows = s.bars * STEPS;
    for (int k = 0; k < rows; k += 2)
        PutEffect(p, from * STEPS + k, ARP, FX('Z'), uint8_t(40 + 87 * k / (rows - 2)));
}

void Outro(Piece &p, const Section &s, Carry c) {
    int from = s.startBar, to = s.startBar + s.bars;
    int body = to - p.endingBars;
    Pads(p, from, body, 40, c.voicing);
    Bass(p, from, body, p.bassPattern, 44);
    Arpeggio(p, from, body, 28, true);
    Voice lead = LeadVoice(p);
    Phrase(p, lead, from, body - from, p.motifA, 2, 0, 1, true);
    // The final chord: everything strikes the tonic together and rings out.
    int row = body * STEPS;
    for (int ch = 0; ch < CONTROL; ++ch)
        for (int r = row; r < p.Rows(); ++r) p.At(r, ch) = ItCell{};
    c.voicing = Voice3(p, p.chordOfBar[body], c.voicing);
    for (int i = 0; i < p.padVoices; ++i)
        Put(p, row, PAD1 + i, c.voicing[i], p.padSound == PadSound::ChipArp ? p.lead : p.pad, 46);
    int root = p.key.Note(0, {0, false});
    int bassRoot = root;
    while (bassRoot > 45) bassRoot -= 12;
    Put(p, row, BASS, bassRoot, p.bass, 50);
    LeadNote(p, lead, row, p.endingBars * STEPS, root + 12, -1, true);
    Put(p, row, COUNTER, c.voicing[1] + 12, p.bell, 36);
    Put(p, row, KICK, 60, p.kick, 56);
    Crash(p, body, 48);
}

}  // namespace

void WriteSection(Piece &p, const Section &s, std::array<int, 3> &voicing, int &counterDegree,
                  bool beforeBreak) {
    Drums(p, s, beforeBreak);
    // Indexed by Part, in its order.
    using Writer = void (*)(Piece &, const Section &, Carry);
    static constexpr Writer WRITERS[] = {Intro, Verse, Chorus, Breakdown, Build, Outro};
    WRITERS[int(s.part)](p, s, Carry{voicing, counterDegree});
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

// Global volume falls to silence over the ending while the tempo eases back.
void Ending(Piece &p) {
    int total = p.Rows();
    int fadeRows = p.endingBars * STEPS / 2;
    int start = total - fadeRows;
    for (int r = start; r < total; ++r) {
        int v = int(std::lround(128.0 * (total - 1 - r) / fadeRows));
        PutEffect(p, r, CONTROL, FX('V'), uint8_t(v));
    }
    int slowFrom = total - STEPS;
    for (int r = slowFrom; r < total; r += 4) {
        int bpm = int(std::lround(p.plan.bpm * (1.0 - 0.2 * (r - slowFrom) / STEPS)));
        PutEffect(p, r, ARP_ECHO, FX('T'), uint8_t(std::max(32, bpm)));
    }
}

}  // namespace modgen
