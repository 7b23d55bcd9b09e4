// Themes and the lead: a motif is a rhythm of one-beat cells with melodic moves; a phrase
// states it over the chords, shifted, varied and answered by a cadence.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "piece.h"

namespace modgen {
namespace {

// Rhythm cells of one beat, from sparse to busy.
const std::vector<std::vector<const char *>> CELLS = {
    {"x...", "x...", "x.x.", "..x.", "x..."},
    {"x...", "x.x.", "..x.", "x..x", "x.x."},
    {"x.x.", "x.xx", "xx.x", "..x.", "x..x", "xxx."},
    {"x.xx", "xx.x", "x.x.", "xxx.", "x..."},
};

// Appends onsets and melodic moves for beats [from, to) of a motif of the given bars.
void GrowMotif(Rng &r, int density, int bars, int from, int to, std::vector<int> &onsets,
               std::vector<int> &moves) {
    const auto &cells = CELLS[density];
    int beats = bars * 4;
    for (int beat = from; beat < to; ++beat) {
        const char *cell = beat == 0 ? "x.x." : cells[r.Below(int(cells.size()))];
        if (beat == 0 && density == 0) cell = "x...";
        if (beat == beats - 1) cell = r.Chance(0.5) ? "...." : "x...";  // room to breathe
        for (int i = 0; i < 4; ++i)
            if (cell[i] == 'x') onsets.push_back(beat * 4 + i);
    }
    // Mostly steps and repeated notes, as a voice sings; a leap now and then.
    static const int MOVES[] = {1, 1, 1, -1, -1, -1, 0, 0, 0, 2, -2, 3, -3};
    int height = 0;
    for (int mv : moves) height += mv;
    for (size_t i = moves.size(); i < onsets.size(); ++i) {
        int mv = i == 0 ? 0 : MOVES[r.Below(int(std::size(MOVES)))];
        // Leaps are followed by a step back; the line stays within an octave and a half.
        if (i > 1 && std::abs(moves.back()) >= 3) mv = moves.back() > 0 ? -1 : 1;
        if (std::abs(height + mv) > 5) mv = -mv;
        height += mv;
        moves.push_back(mv);
    }
}

using PhraseNotes = std::vector<std::pair<int, int>>;  // row, scale degree

// The notes of one statement of the motif from unitRow; a cadence states half of it and
// closes on a chord tone near goal.
PhraseNotes UnitNotes(const Piece &p, const Motif &m, int unitRow, int unitBars, int start,
                      bool alt, bool cadence, int goal, int stretch) {
    PhraseNotes notes;
    const std::vector<int> &onsets = alt ? m.altOnsets : m.onsets;
    const std::vector<int> &moves = alt ? m.altMoves : m.moves;
    size_t count = onsets.size();
    if (cadence) count = std::max<size_t>(1, count / 2);
    int deg = start;
    for (size_t j = 0; j < count; ++j) {
        deg += moves[j];
        int row = unitRow + onsets[j] * stretch;
        if ((row % (STEPS / 2)) == 0) deg = NearestChordTone(p.ChordAt(row), deg);
        notes.push_back({row, deg});
    }
    if (cadence) {
        int row = std::max(notes.back().first + 2 * stretch, unitRow + unitBars * STEPS / 2);
        row = (row + 3) / 4 * 4;
        if (row < unitRow + unitBars * STEPS)
            notes.push_back(
                {row, NearestChordTone(p.ChordAt(row), goal + 7 * Div7(deg - goal + 3))});
    }
    return notes;
}

// Passing tones fill the larger gaps on the return of a theme; they stay off the strong
// beats, which belong to chord tones.
PhraseNotes WithPassingTones(const PhraseNotes &notes) {
    PhraseNotes filled;
    for (size_t j = 0; j < notes.size(); ++j) {
        filled.push_back(notes[j]);
        if (j + 1 < notes.size()) {
            int gap = notes[j + 1].first - notes[j].first;
            int step = notes[j + 1].second - notes[j].second;
            int mid = notes[j].first + gap / 2;
            if (gap >= 4 && std::abs(step) >= 2 && mid % (STEPS / 2) != 0)
                filled.push_back({mid, notes[j].second + (step > 0 ? 1 : -1)});
        }
    }
    return filled;
}

int LongestHeld(const Piece &p) { return p.RowsFor(4.0); }

}  // namespace

Motif MakeMotif(Rng &r, int density, int bars) {
    Motif m{bars, {}, {}, {}, {}};
    GrowMotif(r, density, bars, 0, bars * 4, m.onsets, m.moves);
    int half = bars * 2;
    for (int tries = 0; tries < 8 && (m.altOnsets.empty() || m.altOnsets == m.onsets); ++tries) {
        m.altOnsets.clear(), m.altMoves.clear();
        for (size_t i = 0; i < m.onsets.size() && m.onsets[i] < half * 4; ++i) {
            m.altOnsets.push_back(m.onsets[i]);
            m.altMoves.push_back(m.moves[i]);
        }
        GrowMotif(r, density, bars, half, bars * 4, m.altOnsets, m.altMoves);
    }
    return m;
}

// A held note, with vibrato when it is long. Where the style plays legato a near previous
// note hands over without a new attack: it slides, or glides at once on a quick note. A
// struck note releases under the next one.
void LeadNote(Piece &p, const Voice &v, int row, int length, int note, int prevNote, bool strong) {
    bool legato =
        p.style->legato && prevNote >= 0 && prevNote != note && std::abs(note - prevNote) <= 5;
    bool slide = legato && length >= 2 && p.rng.Chance(0.3);
    int vol = v.volume + (strong ? 6 : 0);
    if (legato)
        Put(p, row, v.channel, note, 0, vol, FX('G'), slide ? 0x40 : 0xFF);
    else
        Put(p, row, v.channel, note, v.instrument, vol, FX('S'), NNA_RELEASE);
    // A long note is let go after a few seconds, as a player's breath or bow would.
    int sounding = std::min(length, LongestHeld(p));
    // Detached, but the rest stays within the release (about a quarter second), so the line
    // breathes between notes of a phrase rather than falling silent.
    if (p.style->staccato && length >= 3)
        sounding = std::max({2, length / 2, length - std::max(1, p.RowsFor(0.2))});
    if (length >= 6 && p.leadSound != LeadSound::Bell)
        for (int k = 3; k < sounding; ++k) PutEffect(p, row + k, v.channel, FX('H'), 0x34);
    if (sounding < length) Put(p, row + sounding, v.channel, NOTE_OFF, 0, -1);
    if (v.echo >= 0) {
        int e = p.echoRows;
        Put(p, row + e, v.echo, note, v.instrument, vol / 2, FX('S'), NNA_RELEASE);
        if (sounding < length) Put(p, row + e + sounding, v.echo, NOTE_OFF, 0, -1);
    }
}

// Plays the motif unit after unit from startBar, in phrases of four: stated, shifted,
// varied, then an answer that cadences on a chord tone near the target degree.
void Phrase(Piece &p, const Voice &v, int startBar, int bars, const Motif &m, int base, int target,
            int stretch, bool vary) {
    int unitBars = m.bars * stretch;
    int units = std::max(1, bars / unitBars);
    int shift = (m.moves.size() > 2 && m.moves[1] > 0) ? -2 : 2;
    int prevNote = -1;
    for (int u = 0; u < units; ++u) {
        int unitRow = (startBar + u * unitBars) * STEPS;
        bool cadence = u % 4 == 3 || u == units - 1;
        int start = NearestChordTone(p.ChordAt(unitRow), base + (u % 2 == 1 ? shift : 0));
        // Half cadences inside the section, the given target at its end.
        int goal = u == units - 1 ? target : 4;
        PhraseNotes notes =
            UnitNotes(p, m, unitRow, unitBars, start, u % 4 == 2, cadence, goal, stretch);
        if (vary && u % 2 == 0) notes = WithPassingTones(notes);
        int end = unitRow + unitBars * STEPS;
        for (size_t j = 0; j < notes.size(); ++j) {
            int row = notes[j].first;
            int next = j + 1 < notes.size() ? notes[j + 1].first : end;
            if (cadence && j + 1 == notes.size()) next = end;
            int note = p.key.Note(notes[j].second, p.ChordAt(row));
            LeadNote(p, v, row, next - row, note, prevNote, row % 8 == 0);
            prevNote = next - row <= LongestHeld(p) ? note : -1;
        }
        // Rest before the next unit when the motif leaves its last beat empty, and at the
        // end of the phrase, whose last note would otherwise run into whatever follows.
        bool last = u == units - 1;
        if (!notes.empty() && notes.back().first + 4 * stretch < end && (!cadence || last)) {
            int rest = std::max(notes.back().first + 4 * stretch, end - 2);
            Put(p, rest, v.channel, NOTE_OFF, 0, -1);
            if (v.echo >= 0) Put(p, rest + p.echoRows, v.echo, NOTE_OFF, 0, -1);
            prevNote = -1;  // after a rest the next note is struck anew
        }
    }
}

}  // namespace modgen
