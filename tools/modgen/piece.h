// The piece while it is being written: its harmony, its form, its instruments and one grid
// of rows x channels that every part writes into. The composer's files share this record;
// each step that writes it is declared here with the file it lives in.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "composer.h"
#include "style.h"
#include "synth.h"

namespace modgen {

constexpr int STEPS = 16;  // rows per bar: sixteenth notes, four rows a beat
constexpr int PATTERN_ROWS = 64;

// ---- harmony

struct Chord {
    int degree;
    bool raised;  // minor key dominant with the leading tone
};

using Progression = std::array<int, 4>;

inline int Mod7(int d) { return ((d % 7) + 7) % 7; }
inline int Div7(int d) { return d >= 0 ? d / 7 : -((6 - d) / 7); }

struct Key {
    int root;
    bool minor;
    // Degree 0 is the tonic nearest middle C.
    int Note(int degree, const Chord &chord) const;
};

bool IsChordTone(const Chord &c, int degree);
int NearestChordTone(const Chord &c, int degree);

// ---- form

enum class Part { Intro, A, B, Break, Build, Outro, Bridge };

// How a piece opens, breaks down, builds up and ends: each piece draws one of each.
enum class IntroKind { PadsAndHats, ColdDrums, Theme, Pickup };
enum class BreakKind { Bells, Arpeggio, DrumsAndBass };
enum class BuildKind { SnareRoll, Riser, TomRoll, DropOut };
enum class EndingKind { Ritardando, RingOut, ColdStop, Fade, HeldNote };
// Where a piece is loudest: rising to its last chorus, peaking in its middle and pulled
// back for the end, or strongest early and thinning out.
enum class ArcKind { Rising, Central, Early };

struct Section {
    Part part;
    int bars;
    int startBar = 0;
    int pass = 0;  // how many sections of this part came before
    Progression progression{};
    int transpose = 0;  // semitones: a bridge may stand in another key
};

struct Motif {
    int bars;
    std::vector<int> onsets;  // steps from the motif start
    std::vector<int> moves;   // scale steps from the previous note
    // The same opening with another continuation, for the third statement of a phrase.
    std::vector<int> altOnsets, altMoves;
};

// ---- the piece

// Which roles a piece plays; drawn per piece before its instruments.
struct LineUp {
    bool drums = true, bass = true, pad = true, arp = true, lead = true, counter = true,
         bell = true;
};

struct Piece {
    TrackPlan plan;
    const StyleInfo *style;
    Key key;
    Rng rng;    // the composition: form, themes, grooves
    Rng sound;  // the palette: instruments, kit, voices and their places in the stereo field
    Rng hand;   // touches of each hit, drawn apart so that they shift neither stream above
    LineUp lineUp;
    // Within the drums, a piece may leave out the kick or the hats.
    bool kickPlays = true, hatsPlay = true;
    ArcKind arc = ArcKind::Rising;
    ItModule module;
    int bars = 0;
    std::vector<ItCell> grid;  // rows x CHANNELS
    std::vector<Chord> chordOfBar;
    std::vector<Section> sections;
    int endingBars = 2;
    IntroKind intro = IntroKind::PadsAndHats;
    BreakKind breakKind = BreakKind::Bells;
    BuildKind build = BuildKind::SnareRoll;
    EndingKind ending = EndingKind::Ritardando;
    // The rows the module keeps: a pickup starts within its bar, an ending may stop before
    // the grid does.
    int startRow = 0, endRow = 0;
    // Instruments, 1-based; 0 when the piece has none of that kind.
    int kick = 0, snare = 0, clap = 0, hat = 0, openHat = 0, tom = 0, crash = 0;
    int bass = 0, pad = 0, arp = 0, lead = 0, counter = 0, bell = 0;
    PadSound padSound = PadSound::Supersaw;
    LeadSound leadSound = LeadSound::Saw;
    BassSound bassSound = BassSound::Pulse;
    Kit kit = Kit::Tight;
    int hatSpread = 0;  // pan units (of 64) a closed hat may land either side of its channel
    int padVoices = 3;  // PAD1 on; a thinner palette leaves out the top voice
    bool counterLine = true, leadEcho = true;
    int arpPattern = 0;
    const char *kickPattern = nullptr, *bassPattern = nullptr;
    bool swing = false;
    int echoRows = 3;
    Motif motifA, motifB;

    ItCell &At(int row, int ch) { return grid[size_t(row) * CHANNELS + ch]; }
    int Rows() const { return bars * STEPS; }
    int RowsFor(double seconds) const { return int(std::lround(seconds * plan.bpm / 15.0)); }
    double BarSeconds() const { return 240.0 / plan.bpm; }
    // Slow tempos phrase in four bars, the rest in eight.
    int PhraseBars() const { return BarSeconds() > 2.1 ? 4 : 8; }
    double TicksPerSecond() const { return plan.bpm / 2.5; }
    uint16_t Ticks(double seconds) const {
        return uint16_t(std::clamp<long>(std::lround(seconds * TicksPerSecond()), 1, 9999));
    }
    const Chord &ChordAt(int row) const { return chordOfBar[std::min(row / STEPS, bars - 1)]; }
};

// S75 with a note: when the next note on its channel starts, this one is released under
// it instead of stopping dead.
constexpr uint8_t NNA_RELEASE = 0x75;

void Put(Piece &p, int row, int ch, int note, int instrument, int volume, uint8_t fx = 0,
         uint8_t param = 0);
// Sets an effect only where the cell has none yet.
void PutEffect(Piece &p, int row, int ch, uint8_t fx, uint8_t param);

// ---- the steps, in the order Compose runs them

// form.cpp: the roles the piece plays and its arc, drawn from its seed and style.
void DrawBand(Piece &p);

// instruments.cpp: every instrument the piece plays, drawn from its style and seed, which
// voices play, and where each channel sits in the stereo field.
void MakeInstruments(Piece &p);

// melody.cpp: themes, and the lead that states them.
Motif MakeMotif(Rng &r, int density, int bars);

struct Voice {
    int channel;
    int instrument;
    int volume;
    int echo;  // channel of the delayed copy, -1 for none
};

void LeadNote(Piece &p, const Voice &v, int row, int length, int note, int prevNote, bool strong);
void Phrase(Piece &p, const Voice &v, int startBar, int bars, const Motif &m, int base, int target,
            int stretch, bool vary);

// form.cpp: the sections and the kinds of intro, break, build and ending, their
// progressions and a chord for every bar; sizes the grid.
void PlanForm(Piece &p);

// accompaniment.cpp: pads, bass, arpeggio and counter-line over a span of bars.
std::array<int, 3> Voice3(const Piece &p, const Chord &c, const std::array<int, 3> &prev);
// Pads hold at most two channels of the chord, over the bass's root; a chip chord is
// arpeggiated on one.
int PadVoices(const Piece &p);
int PadNote(const Piece &p, const std::array<int, 3> &voicing, int voice);
int PadChannel(const Piece &p, int voice);
void Pads(Piece &p, int fromBar, int toBar, int volume, std::array<int, 3> &voicing);
void Bass(Piece &p, int fromBar, int toBar, const char *pattern, int volume);
void Arpeggio(Piece &p, int fromBar, int toBar, int volume, bool echo);
void CounterLine(Piece &p, int fromBar, int toBar, int volume, int &degree);

// drums.cpp
void Drums(Piece &p, const Section &s, bool lastSectionBeforeBreak);
void Crash(Piece &p, int bar, int volume);

// sections.cpp: each section's parts, their release, the key lift and the ending.
void WriteSection(Piece &p, const Section &s, std::array<int, 3> &voicing, int &counterDegree,
                  bool beforeBreak);
void SilenceAbsentRoles(Piece &p);
void Shape(Piece &p);
void Contrast(Piece &p);
void ReleaseAtSectionEnds(Piece &p);
void Transpose(Piece &p);
void Modulate(Piece &p);
void Ending(Piece &p);

// patterns.cpp: the grid cut into the module's patterns and order list.
void CutPatterns(Piece &p);

}  // namespace modgen
