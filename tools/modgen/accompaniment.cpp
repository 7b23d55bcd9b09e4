// The parts under the lead: pad chords voiced to move least, the bass from its step
// pattern, the arpeggio and a slow counter-line of guide tones.
#include <cstdlib>

#include "piece.h"

namespace modgen {
namespace {

std::vector<int> ChordNotes(const Piece &p, const Chord &c) {
    return {p.key.Note(c.degree, c), p.key.Note(c.degree + 2, c), p.key.Note(c.degree + 4, c)};
}

// The chord as a fast arpeggio of one pulse: J repeats on every row of the bar.
void ChipChord(Piece &p, int row, bool change, int volume, const std::array<int, 3> &voicing) {
    uint8_t j =
        uint8_t(std::min(15, voicing[1] - voicing[0]) << 4 | std::min(15, voicing[2] - voicing[0]));
    for (int k = 0; k < STEPS; ++k) {
        if (k == 0 && change)
            Put(p, row, PAD1, voicing[0], p.pad, volume, FX('J'), j);
        else
            PutEffect(p, row + k, PAD1, FX('J'), j);
    }
}

// The bass note of one step of the pattern, -1 for none.
int BassStep(const Piece &p, char step, const Chord &c, int root, int nextRoot) {
    switch (step) {
        case 'R':
            return root;
        case 'O':
            return root + 12;
        case 'F': {
            int note = p.key.Note(c.degree + 4, c) % 12 + (root / 12) * 12;
            return note < root ? note + 12 : note;
        }
        case 'A':
            return nextRoot + (nextRoot > root ? -1 : 1);
        default:
            return -1;
    }
}

}  // namespace

// The three-voice voicing in the pad range that moves least from the previous one.
std::array<int, 3> Voice3(const Piece &p, const Chord &c, const std::array<int, 3> &prev) {
    std::vector<int> pcs;
    for (int n : ChordNotes(p, c)) pcs.push_back(n % 12);
    std::array<int, 3> best{};
    int bestCost = 1 << 30;
    for (int low = 52; low <= 67; ++low) {
        if (std::find(pcs.begin(), pcs.end(), low % 12) == pcs.end()) continue;
        std::array<int, 3> v{low, 0, 0};
        int k = 1;
        for (int n = low + 1; n < low + 13 && k < 3; ++n)
            if (std::find(pcs.begin(), pcs.end(), n % 12) != pcs.end() && n % 12 != v[k - 1] % 12)
                v[k++] = n;
        if (k < 3) continue;
        int cost = std::abs(v[0] - prev[0]) + std::abs(v[1] - prev[1]) + std::abs(v[2] - prev[2]);
        if (cost < bestCost) bestCost = cost, best = v;
    }
    return best;
}

int PadVoices(const Piece &p) {
    return p.padSound == PadSound::ChipArp ? 1 : std::min(p.padVoices, 2);
}

// The second voice sits where the instruments placed the chord's other side: the third
// pad channel when three were placed.
int PadChannel(const Piece &p, int voice) {
    return voice == 0 ? PAD1 : p.padVoices == 2 ? PAD2 : PAD3;
}

// Two voices take the upper notes of the voicing where the bass plays the root.
int PadNote(const Piece &p, const std::array<int, 3> &voicing, int voice) {
    int voices = PadVoices(p);
    return voicing[size_t(voices == 2 && p.lineUp.bass ? voice + 1 : voice)];
}

void Pads(Piece &p, int fromBar, int toBar, int volume, std::array<int, 3> &voicing) {
    for (int b = fromBar; b < toBar; ++b) {
        const Chord &c = p.chordOfBar[b];
        bool change = b == fromBar || c.degree != p.chordOfBar[b - 1].degree;
        // A chord held on is struck anew every second bar, so no pad note stands for long.
        int held = 0;
        while (b - held > fromBar && p.chordOfBar[b - held - 1].degree == c.degree) ++held;
        change = change || held % 2 == 0;
        bool restrike = p.padSound == PadSound::ElectricPiano;
        if (!change && !restrike && p.padSound != PadSound::ChipArp) continue;
        voicing = Voice3(p, c, voicing);
        int row = b * STEPS;
        if (p.padSound == PadSound::ChipArp) {
            ChipChord(p, row, change, volume, voicing);
            continue;
        }
        if (restrike && !change) {
            // Electric piano: a softer off-beat restrike keeps the chord alive.
            for (int i = 0; i < PadVoices(p); ++i)
                Put(p, row + (i == 0 ? 0 : 8), PadChannel(p, i), PadNote(p, voicing, i), p.pad,
                    volume - 8);
            continue;
        }
        for (int i = 0; i < PadVoices(p); ++i)
            Put(p, row, PadChannel(p, i), PadNote(p, voicing, i), p.pad, volume);
    }
}

void Bass(Piece &p, int fromBar, int toBar, const char *pattern, int volume) {
    int previous = -1;
    for (int b = fromBar; b < toBar; ++b) {
        const Chord &c = p.chordOfBar[b];
        const Chord &next = b + 1 < p.bars ? p.chordOfBar[b + 1] : c;
        int root = p.key.Note(c.degree, c);
        while (root > 45) root -= 12;
        while (root < 33) root += 12;
        int nextRoot = p.key.Note(next.degree, next);
        while (nextRoot > root + 6) nextRoot -= 12;
        while (nextRoot < root - 6) nextRoot += 12;
        for (int s = 0; s < STEPS; ++s) {
            int row = b * STEPS + s;
            if (pattern[s] == '-') Put(p, row, BASS, NOTE_OFF, 0, -1), previous = -1;
            int note = BassStep(p, pattern[s], c, root, nextRoot);
            if (note < 0) continue;
            // A new pitch lets the note before release under it rather than stop dead; the
            // same pitch restruck would double in phase with that release and peak.
            int vol = volume + (s % 4 == 0 ? 4 : -2);
            if (note != previous)
                Put(p, row, BASS, note, p.bass, vol, FX('S'), NNA_RELEASE);
            else
                Put(p, row, BASS, note, p.bass, vol);
            previous = note;
        }
    }
}

void Arpeggio(Piece &p, int fromBar, int toBar, int volume, bool echo) {
    if (!p.arp || !p.style->arpStep) return;
    static const std::vector<std::vector<int>> PATTERNS = {{0, 1, 2, 3}, {0, 1, 2, 3, 4, 3, 2, 1},
                                                           {0, 2, 1, 2}, {0, 2, 4, 1, 3, 5},
                                                           {3, 2, 1, 0}, {0, 1, 2, 4, 2, 1}};
    const std::vector<int> &pat = PATTERNS[p.arpPattern % PATTERNS.size()];
    std::array<int, 3> v{60, 64, 67};
    for (int b = fromBar; b < toBar; ++b) {
        v = Voice3(p, p.chordOfBar[b], v);
        int tones[6] = {v[0], v[1], v[2], v[0] + 12, v[1] + 12, v[2] + 12};
        int i = 0;
        for (int s = 0; s < STEPS; s += p.style->arpStep, ++i) {
            int note = tones[pat[size_t(i) % pat.size()]];
            int vol = volume + (s % 4 == 0 ? 6 : 0);
            Put(p, b * STEPS + s, ARP, note, p.arp, vol);
            if (echo) Put(p, b * STEPS + s + p.echoRows, ARP_ECHO, note, p.arp, vol / 2);
        }
    }
}

// A slow line of guide tones: one chord tone per chord, moving by the smallest step. It
// enters a beat after the chord and rests in the last bar of every four, leaving room
// for the lead's phrase ends.
void CounterLine(Piece &p, int fromBar, int toBar, int volume, int &degree) {
    if (!p.counterLine || !p.lineUp.counter) return;
    int inst = p.counter ? p.counter : p.lead;
    for (int b = fromBar; b < toBar; ++b) {
        bool change = b == fromBar || p.chordOfBar[b].degree != p.chordOfBar[b - 1].degree;
        int row = b * STEPS;
        if ((b - fromBar) % 4 == 3) {
            Put(p, row + 4, COUNTER, NOTE_OFF, 0, -1);
            continue;
        }
        if (change) {
            int d = NearestChordTone(p.chordOfBar[b], degree);
            if (d == degree) d = NearestChordTone(p.chordOfBar[b], degree + 1);
            degree = std::clamp(d, -3, 6);
            Put(p, row + 4, COUNTER, p.key.Note(degree, p.chordOfBar[b]), inst, volume);
        } else {
            int d = degree + (p.rng.Chance(0.5) ? 1 : -1);
            Put(p, row + 10, COUNTER, p.key.Note(d, p.chordOfBar[b]), inst, volume - 6);
        }
    }
}

}  // namespace modgen
