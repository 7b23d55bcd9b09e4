// A piece is planned top-down: a form of sections, a chord per bar, two motifs for the
// themes, then each part (drums, bass, pads, arpeggio, lead, echo, counter-line) is written
// into one grid of rows x channels, which is finally cut into 64-row patterns.
#include "composer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "synth.h"

namespace modgen {
namespace {

constexpr int STEPS = 16;  // rows per bar: sixteenth notes, four rows a beat
constexpr int PATTERN_ROWS = 64;

// Pan (0..64) and channel volume (0..64) of each part: mirrored around the centre so the
// mix stays balanced.
constexpr uint8_t CHANNEL_PAN[CHANNELS] = {32, 32, 40, 24, 32, 14, 32, 50, 42, 20, 32, 22, 40, 32};
constexpr uint8_t CHANNEL_VOLUME[CHANNELS] = {64, 56, 40, 48, 58, 34, 34,
                                              34, 36, 36, 50, 50, 38, 64};

enum class BassSound { Acid, Pulse, Triangle, Sub, Fm, Reese };
enum class PadSound { Supersaw, PulsePad, Choir, ElectricPiano, ChipArp };
enum class LeadSound { Saw, Pulse, Triangle, Brass, Stack, Bell };
enum class ArpSound { Pluck, Pulse, Bell, ElectricPiano, None };

struct StyleInfo {
    Style style;
    const char *name;
    // Sixteen steps a bar: 'x' hit, 'o' soft hit, '.' nothing.
    const char *kick, *snare, *hat, *openHat;
    // Bass steps: R root, O octave, F fifth, A approach to the next root, '-' off, '.' hold.
    const char *bass;
    int arpStep;    // rows per arpeggio note, 0 for none
    int density;    // 0 sparse .. 3 busy lead rhythms
    int chordBars;  // bars per chord
    bool legato, staccato, clap;
    std::vector<BassSound> basses;
    std::vector<PadSound> pads;
    std::vector<LeadSound> leads;
    std::vector<ArpSound> arps;
};

const StyleInfo STYLES[] = {
    {Style::Trance,
     "trance",
     "x...x...x...x...",
     "....x.......x...",
     "o.o.o.o.o.o.o.o.",
     "..x...x...x...x.",
     "..R...R...R...R.",
     1,
     2,
     2,
     true,
     false,
     true,
     {BassSound::Acid, BassSound::Pulse},
     {PadSound::Supersaw},
     {LeadSound::Stack, LeadSound::Saw},
     {ArpSound::Pluck, ArpSound::Pulse}},
    {Style::Chiptune,
     "chiptune",
     "x.....x...x.....",
     "....x.......x...",
     "x.x.x.x.x.x.x.x.",
     "................",
     "R.O.R.O.R.O.R.OA",
     0,
     3,
     1,
     false,
     true,
     false,
     {BassSound::Triangle},
     {PadSound::ChipArp},
     {LeadSound::Pulse},
     {ArpSound::Pulse}},
    {Style::Electro,
     "electro",
     "x..x...x..x.....",
     "....x.......x...",
     "xoxoxoxoxoxoxoxo",
     "......x.......x.",
     "R..R..R...R.O..R",
     2,
     2,
     1,
     false,
     true,
     true,
     {BassSound::Acid, BassSound::Fm},
     {PadSound::PulsePad, PadSound::Supersaw},
     {LeadSound::Pulse, LeadSound::Saw, LeadSound::Brass},
     {ArpSound::Bell, ArpSound::Pulse}},
    {Style::SynthPop,
     "synth-pop",
     "x.......x.x.....",
     "....x.......x...",
     "x.x.x.x.x.x.x.x.",
     "..............x.",
     "R.R.R.R.R.R.R.RA",
     2,
     2,
     1,
     false,
     false,
     false,
     {BassSound::Pulse, BassSound::Fm},
     {PadSound::ElectricPiano, PadSound::Supersaw},
     {LeadSound::Pulse, LeadSound::Saw, LeadSound::Brass},
     {ArpSound::Bell, ArpSound::Pluck}},
    {Style::Ambient,
     "ambient",
     "x...............",
     "................",
     "..o...o...o...o.",
     "................",
     "R...............",
     2,
     0,
     2,
     true,
     false,
     false,
     {BassSound::Sub, BassSound::Triangle},
     {PadSound::Choir, PadSound::Supersaw},
     {LeadSound::Triangle, LeadSound::Bell},
     {ArpSound::Bell, ArpSound::ElectricPiano}},
    {Style::Breakbeat,
     "breakbeat",
     "x.x.......xx....",
     "....x..o.o..x..o",
     "x.x.x.x.x.x.x.x.",
     "...........x....",
     "R.....R.F.O...-.",
     2,
     2,
     1,
     false,
     true,
     false,
     {BassSound::Acid, BassSound::Reese},
     {PadSound::Supersaw, PadSound::PulsePad},
     {LeadSound::Saw, LeadSound::Pulse},
     {ArpSound::Pluck, ArpSound::Bell}},
    {Style::DrumAndBass,
     "drum and bass",
     "x.........x.....",
     "....x..o....x..o",
     "x.xox.xox.xox.xo",
     "................",
     "R.........R...O.",
     0,
     1,
     2,
     true,
     false,
     false,
     {BassSound::Reese, BassSound::Sub},
     {PadSound::Choir, PadSound::Supersaw},
     {LeadSound::Triangle, LeadSound::Bell, LeadSound::Saw},
     {ArpSound::ElectricPiano, ArpSound::Bell}},
    {Style::Downtempo,
     "downtempo",
     "x......x..x.....",
     "....x.......x...",
     "x.x.x.x.x.x.x.x.",
     "..............x.",
     "R......R..R..F..",
     2,
     1,
     1,
     false,
     false,
     false,
     {BassSound::Sub, BassSound::Fm},
     {PadSound::ElectricPiano, PadSound::Choir},
     {LeadSound::Triangle, LeadSound::Bell, LeadSound::Pulse},
     {ArpSound::Pluck, ArpSound::Bell}},
    {Style::Synthwave,
     "synthwave",
     "x.......x.......",
     "....x.......x...",
     "x.x.x.x.x.x.x.x.",
     "................",
     "RRRRRRRRRRRRRRRR",
     1,
     1,
     1,
     true,
     false,
     false,
     {BassSound::Pulse, BassSound::Acid},
     {PadSound::Supersaw, PadSound::PulsePad},
     {LeadSound::Saw, LeadSound::Stack, LeadSound::Brass},
     {ArpSound::Pulse, ArpSound::Pluck}},
    {Style::Lounge,
     "lounge",
     "x.....x...x.....",
     "..o...o...o...o.",
     "x..xx..xx..xx..x",
     "................",
     "R...F...O...A...",
     2,
     2,
     1,
     false,
     false,
     false,
     {BassSound::Triangle, BassSound::Sub},
     {PadSound::ElectricPiano},
     {LeadSound::Bell, LeadSound::Triangle, LeadSound::Pulse},
     {ArpSound::ElectricPiano, ArpSound::None}},
};

// Other grooves a piece may take instead of its style's own, so pieces of one style differ.
struct Grooves {
    Style style;
    std::vector<const char *> kicks, basses;
};

const Grooves OTHER_GROOVES[] = {
    {Style::Trance, {}, {"..RR..RR..RR..RR", "R.RRR.RRR.RRR.RR"}},
    {Style::Chiptune,
     {"x.......x.......", "x...x...x...x..."},
     {"R...R.O.R...R.OA", "R.RO.RO.R.RO.ROA"}},
    {Style::Electro,
     {"x.....x.x.......", "x..x..x...x..x.."},
     {"R.R.-RO.R.R.-RO.", "RR.R..R.RR.R..OA"}},
    {Style::SynthPop,
     {"x...x...x...x...", "x.....x.x......."},
     {"R..RR..RR..RR.OA", "R.O.R.O.R.O.R.O."}},
    {Style::Ambient, {"x.......x......."}, {"R.......F......."}},
    {Style::Breakbeat, {"x.....x...x..x..", "x..x......x.x..."}, {"R..R....R..RO.-."}},
    {Style::DrumAndBass, {"x.x.......x....."}, {"R.......R.R....."}},
    {Style::Downtempo, {"x.......x..x...."}, {"R.....R...R....."}},
    {Style::Synthwave, {"x...x...x...x..."}, {"R.R.R.R.R.R.R.R.", "R.RRR.RRR.RRR.RR"}},
    {Style::Lounge, {"x.......x.....x."}, {"R...O...F...A..."}},
};

const StyleInfo &InfoOf(Style s) {
    for (const StyleInfo &info : STYLES)
        if (info.style == s) return info;
    return STYLES[0];
}

// ---- harmony -------------------------------------------------------------------------

constexpr int MAJOR_SCALE[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int MINOR_SCALE[7] = {0, 2, 3, 5, 7, 8, 10};

using Progression = std::array<int, 4>;
const Progression MAJOR_PROGRESSIONS[] = {{0, 4, 5, 3}, {0, 5, 3, 4}, {3, 0, 4, 5}, {0, 3, 1, 4},
                                          {5, 3, 0, 4}, {0, 2, 3, 4}, {3, 4, 2, 5}, {0, 3, 0, 4},
                                          {1, 4, 0, 5}, {0, 4, 3, 3}};
const Progression MINOR_PROGRESSIONS[] = {{0, 5, 2, 6}, {0, 3, 5, 4}, {0, 6, 5, 6}, {5, 6, 0, 0},
                                          {0, 5, 3, 4}, {0, 2, 6, 3}, {3, 5, 6, 0}, {0, 3, 6, 2},
                                          {5, 3, 0, 6}, {0, 6, 3, 4}};

struct Chord {
    int degree;
    bool raised;  // minor key dominant with the leading tone
};

int Mod7(int d) { return ((d % 7) + 7) % 7; }
int Div7(int d) { return d >= 0 ? d / 7 : -((6 - d) / 7); }

struct Key {
    int root;
    bool minor;
    // Degree 0 is the tonic nearest middle C.
    int Note(int degree, const Chord &chord) const {
        int base = 60 + (root > 6 ? root - 12 : root);
        const int *scale = minor ? MINOR_SCALE : MAJOR_SCALE;
        int n = base + 12 * Div7(degree) + scale[Mod7(degree)];
        if (minor && chord.raised && Mod7(degree) == 6) ++n;
        return n;
    }
};

bool IsChordTone(const Chord &c, int degree) {
    int d = Mod7(degree - c.degree);
    return d == 0 || d == 2 || d == 4;
}

int NearestChordTone(const Chord &c, int degree) {
    for (int off : {0, 1, -1, 2, -2, 3, -3})
        if (IsChordTone(c, degree + off)) return degree + off;
    return degree;
}

// ---- form ----------------------------------------------------------------------------

enum class Part { Intro, A, B, Break, Build, Outro };

struct Section {
    Part part;
    int bars;
    int startBar = 0;
    int pass = 0;  // how many sections of this part came before
    Progression progression{};
};

struct Motif {
    int bars;
    std::vector<int> onsets;  // steps from the motif start
    std::vector<int> moves;   // scale steps from the previous note
    // The same opening with another continuation, for the third statement of a phrase.
    std::vector<int> altOnsets, altMoves;
};

// ---- the piece being written ---------------------------------------------------------

struct Piece {
    TrackPlan plan;
    const StyleInfo *style;
    Key key;
    Rng rng;
    ItModule module;
    int bars = 0;
    std::vector<ItCell> grid;  // rows x CHANNELS
    std::vector<Chord> chordOfBar;
    std::vector<Section> sections;
    int endingBars = 2;
    // Instruments, 1-based; 0 when the piece has none of that kind.
    int kick = 0, snare = 0, clap = 0, hat = 0, openHat = 0, tom = 0, crash = 0;
    int bass = 0, pad = 0, arp = 0, lead = 0, counter = 0, bell = 0;
    PadSound padSound = PadSound::Supersaw;
    LeadSound leadSound = LeadSound::Saw;
    BassSound bassSound = BassSound::Pulse;
    int arpPattern = 0;
    const char *kickPattern = nullptr, *bassPattern = nullptr;
    bool swing = false;
    int echoRows = 3;
    Motif motifA, motifB;

    ItCell &At(int row, int ch) { return grid[size_t(row) * CHANNELS + ch]; }
    int Rows() const { return bars * STEPS; }
    double TicksPerSecond() const { return plan.bpm / 2.5; }
    uint16_t Ticks(double seconds) const {
        return uint16_t(std::clamp<long>(std::lround(seconds * TicksPerSecond()), 1, 9999));
    }
    const Chord &ChordAt(int row) const { return chordOfBar[std::min(row / STEPS, bars - 1)]; }
};

void Put(Piece &p, int row, int ch, int note, int instrument, int volume, uint8_t fx = 0,
         uint8_t param = 0) {
    if (row < 0 || row >= p.Rows()) return;
    ItCell &c = p.At(row, ch);
    c.note = note;
    c.instrument = uint8_t(instrument);
    c.volume = volume < 0 ? -1 : std::clamp(volume, 0, 64);
    if (fx) c.command = fx, c.param = param;
}

void PutEffect(Piece &p, int row, int ch, uint8_t fx, uint8_t param) {
    if (row < 0 || row >= p.Rows()) return;
    ItCell &c = p.At(row, ch);
    if (c.command == 0) c.command = fx, c.param = param;
}

// ---- instruments ---------------------------------------------------------------------

ItEnvelope Envelope(std::vector<ItEnvelopePoint> points, int sustain = -1) {
    ItEnvelope e;
    e.enabled = true;
    e.points = std::move(points);
    e.sustainBegin = e.sustainEnd = sustain;
    return e;
}

int AddInstrument(Piece &p, ItSample sample, const char *name, ItInstrument ins) {
    sample.name = name;
    p.module.samples.push_back(std::move(sample));
    ins.name = name;
    ins.sample = uint8_t(p.module.samples.size());
    p.module.instruments.push_back(std::move(ins));
    return int(p.module.instruments.size());
}

// Attack, a sustain held until note-off, then a release; fade-out ends notes left behind
// by the new-note action.
ItInstrument Held(const Piece &p, double attack, double decay, int sustain, double release,
                  uint8_t nna, uint8_t volume) {
    ItInstrument ins;
    uint16_t a = p.Ticks(attack), d = uint16_t(a + p.Ticks(decay));
    ins.volume =
        Envelope({{0, 0}, {a, 64}, {d, int8_t(sustain)}, {uint16_t(d + p.Ticks(release)), 0}}, 2);
    ins.nna = nna;
    ins.fadeOut = 24;
    ins.globalVolume = volume;
    return ins;
}

// Struck sounds: the envelope falls on its own, note-off only shortens it.
ItInstrument Struck(const Piece &p, double decay, uint8_t volume) {
    ItInstrument ins;
    ins.volume = Envelope({{0, 64}, {p.Ticks(decay * 0.3), 40}, {p.Ticks(decay), 0}});
    ins.nna = NNA_CUT;
    ins.fadeOut = 40;
    ins.globalVolume = volume;
    return ins;
}

ItInstrument Drum(uint8_t volume) {
    ItInstrument ins;
    ins.globalVolume = volume;
    return ins;
}

void Vibrato(ItSample &s, uint8_t depth) {
    s.vibratoSpeed = 12;
    s.vibratoDepth = depth;
    s.vibratoRate = 24;  // slow onset: straight at the attack, wavering when held
}

void MakeInstruments(Piece &p) {
    Rng &r = p.rng;
    const StyleInfo &st = *p.style;
    bool chip = st.style == Style::Chiptune;
    bool soft = st.style == Style::Ambient || st.style == Style::Lounge;

    p.kick = AddInstrument(p,
                           Kick(r.Range(110, 190), r.Range(42, 56), r.Range(18, 40),
                                chip ? 14 : r.Range(6, 10), soft ? 0.1 : r.Range(0.2, 0.5)),
                           "kick", Drum(soft ? 52 : 72));
    p.snare = AddInstrument(
        p,
        Snare(r, r.Range(160, 240), chip ? 0.1 : r.Range(0.25, 0.45), soft ? 30 : r.Range(12, 20)),
        soft ? "brush" : "snare", Drum(soft ? 60 : 88));
    if (st.clap) p.clap = AddInstrument(p, Clap(r), "clap", Drum(84));
    p.hat = AddInstrument(p, Hat(r, chip ? 60 : r.Range(30, 50), r.Unit()), "closed hat", Drum(80));
    if (std::string(st.openHat).find('x') != std::string::npos)
        p.openHat = AddInstrument(p, Hat(r, r.Range(9, 14), r.Unit()), "open hat", Drum(64));
    p.tom = AddInstrument(p, Tom(r.Range(90, 130)), "tom", Drum(80));
    if (!soft) p.crash = AddInstrument(p, Crash(r), "crash", Drum(60));

    p.bassSound = st.basses[r.Below(int(st.basses.size()))];
    ItSample bs;
    ItInstrument bi = Held(p, 0.005, 0.25, 44, 0.08, NNA_CUT, 100);
    switch (p.bassSound) {
        case BassSound::Acid:
            bs = Oscillator(Wave::Saw, 0, 48);
            bi.filterCutoff = int(r.Range(50, 72));
            bi.filterResonance = int(r.Range(50, 90));
            break;
        case BassSound::Pulse:
            bs = Oscillator(Wave::Pulse, r.Range(0.3, 0.5), 40);
            bi.filterCutoff = int(r.Range(60, 84));
            bi.filterResonance = 20;
            break;
        case BassSound::Triangle:
            bs = Oscillator(Wave::Triangle, 0, 16);
            break;
        case BassSound::Sub:
            bs = FmTone(1, 0.8, 0.5, 6, 0.3);
            break;
        case BassSound::Fm:
            bs = FmTone(1, 3.0, 1.2, 8, 0.4);
            break;
        case BassSound::Reese:
            bs = Supersaw(r, 3, 14, Wave::Saw, 24);
            bi.filterCutoff = int(r.Range(52, 66));
            bi.filterResonance = 30;
            break;
    }
    p.bass = AddInstrument(p, bs, "bass", bi);

    p.padSound = st.pads[r.Below(int(st.pads.size()))];
    switch (p.padSound) {
        case PadSound::Supersaw: {
            ItInstrument ins = Held(p, r.Range(0.05, 0.4), 0.5, 52, 0.6, NNA_OFF, 64);
            ins.filterCutoff = int(r.Range(76, 104));
            ins.filterResonance = 10;
            p.pad = AddInstrument(p, Supersaw(r, 5, 27, Wave::Saw, 40), "supersaw pad", ins);
            break;
        }
        case PadSound::PulsePad: {
            ItInstrument ins = Held(p, r.Range(0.02, 0.2), 0.4, 48, 0.5, NNA_OFF, 64);
            ins.filterCutoff = int(r.Range(70, 96));
            ins.filterResonance = 24;
            p.pad = AddInstrument(p, Supersaw(r, 4, 20, Wave::Pulse, 32), "pulse pad", ins);
            break;
        }
        case PadSound::Choir: {
            ItSample s = Supersaw(r, 5, 14, Wave::Triangle, 12);
            Vibrato(s, 2);
            p.pad = AddInstrument(p, s, "soft pad",
                                  Held(p, r.Range(0.6, 1.4), 1.0, 56, 1.2, NNA_OFF, 72));
            break;
        }
        case PadSound::ElectricPiano: {
            ItInstrument ins = Struck(p, r.Range(2.0, 3.2), 70);
            ins.nna = NNA_FADE;
            ins.fadeOut = 12;
            p.pad = AddInstrument(p, FmTone(1, r.Range(2.5, 4.0), 0.4, r.Range(5, 9), 0.6),
                                  "electric piano", ins);
            break;
        }
        case PadSound::ChipArp: {
            ItSample s = Oscillator(Wave::Pulse, 0.5, 24);
            p.pad = AddInstrument(p, s, "chip chord", Held(p, 0.005, 0.2, 40, 0.05, NNA_CUT, 56));
            break;
        }
    }

    p.leadSound = st.leads[r.Below(int(st.leads.size()))];
    ItSample ls;
    ItInstrument li = Held(p, 0.01, 0.3, 50, 0.12, NNA_CUT, 100);
    switch (p.leadSound) {
        case LeadSound::Saw:
            ls = Oscillator(Wave::Saw, 0, 32);
            li.filterCutoff = int(r.Range(84, 112));
            li.filterResonance = 16;
            break;
        case LeadSound::Pulse: {
            const double widths[] = {0.125, 0.25, 0.5};
            ls = Oscillator(Wave::Pulse, widths[r.Below(3)], 28);
            break;
        }
        case LeadSound::Triangle:
            ls = Oscillator(Wave::Triangle, 0, 12);
            break;
        case LeadSound::Brass:
            ls = FmTone(1, 0.6, 1.6, 12, 0.3);  // brightens as it opens
            break;
        case LeadSound::Stack:
            ls = Supersaw(r, 3, 14, Wave::Saw, 28);
            break;
        case LeadSound::Bell:
            ls = FmTone(1, 5.0, 1.0, 10, 0.6);
            li = Struck(p, 2.0, 96);
            break;
    }
    Vibrato(ls, chip ? 0 : 3);
    p.lead = AddInstrument(p, ls, "lead", li);

    ArpSound as = st.arps[r.Below(int(st.arps.size()))];
    switch (as) {
        case ArpSound::Pluck:
            p.arp = AddInstrument(p, Pluck(r, r.Range(0.5, 0.95), r.Range(3, 6), 0.7), "pluck",
                                  Struck(p, 1.2, 90));
            break;
        case ArpSound::Pulse:
            p.arp = AddInstrument(p, Oscillator(Wave::Pulse, 0.125 + 0.125 * r.Below(2), 24),
                                  "arp pulse", Struck(p, 0.35, 70));
            break;
        case ArpSound::Bell:
            p.arp = AddInstrument(p, FmTone(3.5, r.Range(1.5, 3.0), 0, 3, 0.8), "bell",
                                  Struck(p, 1.5, 80));
            break;
        case ArpSound::ElectricPiano:
            p.arp = AddInstrument(p, FmTone(1, 3.0, 0.3, 7, 0.5), "ep", Struck(p, 1.5, 80));
            break;
        case ArpSound::None:
            break;
    }
    // The counter-line and the break's bells share one bright struck sound.
    p.bell = as == ArpSound::Bell
                 ? p.arp
                 : AddInstrument(p, FmTone(r.Chance(0.5) ? 3.5 : 2.0, 2.0, 0.3, 3, 0.8), "bells",
                                 Struck(p, 1.6, 76));
    p.counter = soft || r.Chance(0.5) ? p.bell : p.lead;
}

// ---- form planning -------------------------------------------------------------------

const std::vector<std::vector<Part>> FORMS = {
    {Part::Intro, Part::A, Part::B, Part::A, Part::B, Part::Break, Part::Build, Part::B,
     Part::Outro},
    {Part::Intro, Part::A, Part::A, Part::B, Part::Break, Part::A, Part::B, Part::B, Part::Outro},
    {Part::Intro, Part::B, Part::A, Part::B, Part::Break, Part::Build, Part::B, Part::Outro},
    {Part::Intro, Part::A, Part::B, Part::Break, Part::A, Part::B, Part::Outro},
    {Part::Intro, Part::A, Part::B, Part::B, Part::Break, Part::A, Part::Build, Part::B,
     Part::Outro},
};

void PlanForm(Piece &p) {
    Rng &r = p.rng;
    double barSeconds = 240.0 / p.plan.bpm;
    int phrase = barSeconds > 2.1 ? 4 : 8;
    p.endingBars = p.plan.bpm >= 140 ? 4 : 2;
    const std::vector<Part> &form = FORMS[r.Below(int(FORMS.size()))];
    for (Part part : form) {
        int bars = phrase;
        if (part == Part::Build) bars = 4;
        if (part == Part::Outro) bars = 4 + p.endingBars;
        if (part == Part::Intro && phrase == 4 && r.Chance(0.5)) bars = 8;
        p.sections.push_back({part, bars});
    }
    // Lengthen themes and breaks, one section at a time, until the piece reaches its length.
    double target = r.Range(165, 205);
    auto seconds = [&] {
        int bars = 0;
        for (const Section &s : p.sections) bars += s.bars;
        return bars * barSeconds;
    };
    for (int guard = 0;
         seconds() + 2 * phrase * barSeconds <= target + phrase * barSeconds && guard < 40;
         ++guard) {
        std::vector<size_t> candidates;
        for (size_t i = 0; i < p.sections.size(); ++i) {
            const Section &s = p.sections[i];
            if ((s.part == Part::A || s.part == Part::B || s.part == Part::Break) &&
                s.bars < 2 * phrase)
                candidates.push_back(i);
        }
        if (candidates.empty()) {
            // Every theme at full length: another chorus before the outro.
            p.sections.insert(p.sections.end() - 1, Section{Part::B, phrase});
            continue;
        }
        p.sections[candidates[r.Below(int(candidates.size()))]].bars += phrase;
    }
    // Outro and build round the total to whole 4-bar patterns.
    int bar = 0;
    std::map<Part, int> passes;
    const Progression *progs = p.key.minor ? MINOR_PROGRESSIONS : MAJOR_PROGRESSIONS;
    int progCount = 10;
    int progA = r.Below(progCount), progB = (progA + 1 + r.Below(progCount - 1)) % progCount;
    int progBreak = r.Chance(0.5) ? progA : r.Below(progCount);
    for (Section &s : p.sections) {
        s.startBar = bar;
        s.pass = passes[s.part]++;
        switch (s.part) {
            case Part::A:
            case Part::Intro:
            case Part::Build:
                s.progression = progs[progA];
                break;
            case Part::B:
            case Part::Outro:
                s.progression = progs[progB];
                break;
            case Part::Break:
                s.progression = progs[progBreak];
                break;
        }
        bar += s.bars;
    }
    p.bars = bar;
    p.grid.assign(size_t(p.Rows()) * CHANNELS, ItCell{});

    // A chord per bar; the outro closes with a cadence onto the tonic.
    bool harmonic = p.key.minor && r.Chance(0.6);
    int cb = p.style->chordBars;
    for (const Section &s : p.sections) {
        for (int b = 0; b < s.bars; ++b) {
            int degree = s.progression[(b / cb) % 4];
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

// ---- motifs and the lead -------------------------------------------------------------

// Rhythm cells of one beat, from sparse to busy.
const std::vector<std::vector<const char *>> CELLS = {
    {"x...", "x...", "x.x.", "..x.", "x..."},
    {"x...", "x.x.", "..x.", "x..x", "x.x."},
    {"x.x.", "x.xx", "xx.x", "..x.", "x..x", "xxx."},
    {"xxxx", "x.xx", "xx.x", "x.x.", "xxx."},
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
    static const int MOVES[] = {1, 1, 1, -1, -1, -1, 2, 2, -2, -2, 0, 3, -3, 4, -4};
    int height = 0;
    for (int mv : moves) height += mv;
    for (size_t i = moves.size(); i < onsets.size(); ++i) {
        int mv = i == 0 ? 0 : MOVES[r.Below(15)];
        // Leaps are followed by a step back; the line stays within an octave and a half.
        if (i > 1 && std::abs(moves.back()) >= 3) mv = moves.back() > 0 ? -1 : 1;
        if (std::abs(height + mv) > 5) mv = -mv;
        height += mv;
        moves.push_back(mv);
    }
}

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

struct Voice {
    int channel;
    int instrument;
    int volume;
    int echo;  // channel of the delayed copy, -1 for none
};

// A held note, with vibrato when it is long and a slide from a near previous note when the
// style plays legato.
void LeadNote(Piece &p, const Voice &v, int row, int length, int note, int prevNote, bool strong) {
    bool slide = p.style->legato && prevNote >= 0 && std::abs(note - prevNote) <= 4 &&
                 p.rng.Chance(0.3) && length >= 2;
    int vol = v.volume + (strong ? 6 : 0);
    if (slide)
        Put(p, row, v.channel, note, 0, vol, FX('G'), 0x40);
    else
        Put(p, row, v.channel, note, v.instrument, vol);
    int sounding = length;
    if (p.style->staccato && length >= 3) sounding = std::max(2, length / 2);
    if (length >= 6 && p.leadSound != LeadSound::Bell)
        for (int k = 3; k < sounding; ++k) PutEffect(p, row + k, v.channel, FX('H'), 0x34);
    if (sounding < length) Put(p, row + sounding, v.channel, NOTE_OFF, 0, -1);
    if (v.echo >= 0) {
        int e = p.echoRows;
        Put(p, row + e, v.echo, note, v.instrument, vol / 2);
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
        int start = base + (u % 2 == 1 ? shift : 0);
        start = NearestChordTone(p.ChordAt(unitRow), start);
        int deg = start;
        std::vector<std::pair<int, int>> notes;  // row, degree
        bool alt = u % 4 == 2;
        const std::vector<int> &onsets = alt ? m.altOnsets : m.onsets;
        const std::vector<int> &moves = alt ? m.altMoves : m.moves;
        size_t count = onsets.size();
        if (cadence) count = std::max<size_t>(1, count / 2);
        for (size_t j = 0; j < count; ++j) {
            deg += moves[j];
            int row = unitRow + onsets[j] * stretch;
            if ((row % (STEPS / 2)) == 0) deg = NearestChordTone(p.ChordAt(row), deg);
            notes.push_back({row, deg});
        }
        if (cadence) {
            // Half cadences inside the section, the given target at its end.
            int goal = u == units - 1 ? target : 4;
            int row = std::max(notes.back().first + 2 * stretch, unitRow + unitBars * STEPS / 2);
            row = (row + 3) / 4 * 4;
            if (row < unitRow + unitBars * STEPS)
                notes.push_back(
                    {row, NearestChordTone(p.ChordAt(row), goal + 7 * Div7(deg - goal + 3))});
        }
        if (vary && u % 2 == 0) {
            // Passing tones fill the larger gaps on the return of a theme.
            std::vector<std::pair<int, int>> filled;
            for (size_t j = 0; j < notes.size(); ++j) {
                filled.push_back(notes[j]);
                if (j + 1 < notes.size()) {
                    int gap = notes[j + 1].first - notes[j].first;
                    int step = notes[j + 1].second - notes[j].second;
                    int mid = notes[j].first + gap / 2;
                    // Passing tones stay off the strong beats, which belong to chord tones.
                    if (gap >= 4 && std::abs(step) >= 2 && mid % (STEPS / 2) != 0)
                        filled.push_back({mid, notes[j].second + (step > 0 ? 1 : -1)});
                }
            }
            notes = filled;
        }
        int end = unitRow + unitBars * STEPS;
        for (size_t j = 0; j < notes.size(); ++j) {
            int row = notes[j].first;
            int next = j + 1 < notes.size() ? notes[j + 1].first : end;
            if (cadence && j + 1 == notes.size()) next = end;
            int note = p.key.Note(notes[j].second, p.ChordAt(row));
            LeadNote(p, v, row, next - row, note, prevNote, row % 8 == 0);
            prevNote = note;
        }
        // Rest before the next unit when the motif leaves its last beat empty.
        if (!notes.empty() && notes.back().first + 4 * stretch < end && !cadence)
            Put(p, std::max(notes.back().first + 4 * stretch, end - 2), v.channel, NOTE_OFF, 0, -1);
    }
}

// ---- accompaniment -------------------------------------------------------------------

std::vector<int> ChordNotes(const Piece &p, const Chord &c) {
    return {p.key.Note(c.degree, c), p.key.Note(c.degree + 2, c), p.key.Note(c.degree + 4, c)};
}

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

void Pads(Piece &p, int fromBar, int toBar, int volume, std::array<int, 3> &voicing) {
    for (int b = fromBar; b < toBar; ++b) {
        const Chord &c = p.chordOfBar[b];
        bool change = b == fromBar || c.degree != p.chordOfBar[b - 1].degree;
        bool restrike = p.padSound == PadSound::ElectricPiano;
        if (!change && !restrike && p.padSound != PadSound::ChipArp) continue;
        voicing = Voice3(p, c, voicing);
        int row = b * STEPS;
        if (p.padSound == PadSound::ChipArp) {
            // The chord as a fast arpeggio of one pulse: J repeats on every row of the bar.
            uint8_t j = uint8_t(std::min(15, voicing[1] - voicing[0]) << 4 |
                                std::min(15, voicing[2] - voicing[0]));
            for (int k = 0; k < STEPS; ++k) {
                if (k == 0 && change)
                    Put(p, row, PAD1, voicing[0], p.pad, volume, FX('J'), j);
                else
                    PutEffect(p, row + k, PAD1, FX('J'), j);
            }
            continue;
        }
        if (restrike && !change) {
            // Electric piano: a softer off-beat restrike keeps the chord alive.
            for (int i = 0; i < 3; ++i)
                Put(p, row + (i == 0 ? 0 : 8), PAD1 + i, voicing[i], p.pad, volume - 8);
            continue;
        }
        for (int i = 0; i < 3; ++i) Put(p, row, PAD1 + i, voicing[i], p.pad, volume);
    }
}

void Bass(Piece &p, int fromBar, int toBar, const char *pattern, int volume) {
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
            int row = b * STEPS + s, note = -1;
            switch (pattern[s]) {
                case 'R':
                    note = root;
                    break;
                case 'O':
                    note = root + 12;
                    break;
                case 'F':
                    note = p.key.Note(c.degree + 4, c) % 12 + (root / 12) * 12;
                    if (note < root) note += 12;
                    break;
                case 'A':
                    note = nextRoot + (nextRoot > root ? -1 : 1);
                    break;
                case '-':
                    Put(p, row, BASS, NOTE_OFF, 0, -1);
                    break;
                default:
                    break;
            }
            if (note >= 0) Put(p, row, BASS, note, p.bass, volume + (s % 4 == 0 ? 4 : -2));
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

// A slow line of guide tones: one chord tone per chord, moving by the smallest step.
void CounterLine(Piece &p, int fromBar, int toBar, int volume, int &degree) {
    int inst = p.counter;
    for (int b = fromBar; b < toBar; ++b) {
        bool change = b == fromBar || p.chordOfBar[b].degree != p.chordOfBar[b - 1].degree;
        int row = b * STEPS;
        if (change) {
            int d = NearestChordTone(p.chordOfBar[b], degree);
            if (d == degree) d = NearestChordTone(p.chordOfBar[b], degree + 1);
            degree = std::clamp(d, -3, 6);
            Put(p, row, COUNTER, p.key.Note(degree, p.chordOfBar[b]), inst, volume);
        } else {
            int d = degree + (p.rng.Chance(0.5) ? 1 : -1);
            Put(p, row + 8, COUNTER, p.key.Note(d, p.chordOfBar[b]), inst, volume - 6);
        }
    }
}

// ---- drums ---------------------------------------------------------------------------

int Hit(char c, int strong, int soft) { return c == 'x' ? strong : c == 'o' ? soft : -1; }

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

void Crash(Piece &p, int bar, int volume) {
    if (p.crash) Put(p, bar * STEPS, PERC, 60, p.crash, volume);
}

void Drums(Piece &p, const Section &s, bool lastSectionBeforeBreak) {
    bool soft = p.plan.style == Style::Ambient;
    int phraseBars = 240.0 / p.plan.bpm > 2.1 ? 4 : 8;
    for (int b = 0; b < s.bars; ++b) {
        int bar = s.startBar + b;
        bool lastBar = b == s.bars - 1;
        switch (s.part) {
            case Part::Intro:
                Groove(p, bar, !soft && b >= s.bars / 2, false, true, false);
                break;
            case Part::A:
                Groove(p, bar, true, !soft || b % 2 == 1, true, false);
                break;
            case Part::B:
                Groove(p, bar, true, true, true, true);
                break;
            case Part::Break:
                if (!soft && b >= s.bars - 2) Groove(p, bar, false, false, true, false);
                break;
            case Part::Build: {
                int step = b < s.bars / 2 ? 4 : b < s.bars - 1 ? 2 : 1;
                for (int k = 0; k < STEPS; k += step)
                    Put(p, bar * STEPS + k, SNARE, 60, p.snare,
                        24 + (b * STEPS + k) * 36 / (s.bars * STEPS));
                for (int k = 0; k < STEPS; k += 4) Put(p, bar * STEPS + k, KICK, 60, p.kick, 54);
                break;
            }
            case Part::Outro:
                if (b < s.bars - p.endingBars)
                    Groove(p, bar, true, b < s.bars - p.endingBars - 1, true, false);
                break;
        }
        bool phraseEnd = (b + 1) % phraseBars == 0 || lastBar;
        bool drumsHere = s.part == Part::A || s.part == Part::B || (s.part == Part::Intro && !soft);
        if (drumsHere && phraseEnd && !(soft && !lastBar) && !lastSectionBeforeBreak)
            Fill(p, bar, p.rng.Below(4));
    }
    if ((s.part == Part::A || s.part == Part::B || s.part == Part::Outro) && s.startBar > 0)
        Crash(p, s.startBar, 44);
}

// ---- the parts of each section -------------------------------------------------------

void WriteSection(Piece &p, const Section &s, std::array<int, 3> &voicing, int &counterDegree,
                  bool beforeBreak) {
    Drums(p, s, beforeBreak);
    int from = s.startBar, to = s.startBar + s.bars;
    bool soft = p.plan.style == Style::Ambient || p.plan.style == Style::Lounge;
    int leadVol = 48;
    Voice lead{LEAD, p.lead, leadVol, LEAD_ECHO};
    int slow = p.plan.style == Style::Ambient ? 2 : 1;
    switch (s.part) {
        case Part::Intro:
            Pads(p, from, to, 40, voicing);
            Arpeggio(p, from + s.bars / 2, to, 30, true);
            if (!soft) Bass(p, from + s.bars / 2, to, "R...............", 44);
            break;
        case Part::A:
            Pads(p, from, to, 38, voicing);
            Bass(p, from, to, p.bassPattern, 46);
            if (s.pass > 0) Arpeggio(p, from, to, 28, false);
            for (int b = from; b < to; b += 8 * p.motifA.bars)
                Phrase(p, lead, b, std::min(to - b, 8 * p.motifA.bars), p.motifA, 2, 0, 1,
                       s.pass > 0);
            if (s.pass > 0) CounterLine(p, from, to, 34, counterDegree);
            break;
        case Part::B: {
            Pads(p, from, to, 42, voicing);
            Bass(p, from, to, p.bassPattern, 48);
            Arpeggio(p, from, to, 32, false);
            int base = s.pass >= 2 ? 9 : 5;  // the last chorus lifts
            for (int b = from; b < to; b += 4 * p.motifB.bars)
                Phrase(p, lead, b, std::min(to - b, 4 * p.motifB.bars), p.motifB, base, 0, 1,
                       s.pass > 0);
            CounterLine(p, from, to, 36, counterDegree);
            break;
        }
        case Part::Break: {
            Pads(p, from, to, 44, voicing);
            Arpeggio(p, from, to, 30, true);
            Bass(p, from, to, "R...............", 40);
            // The first theme returns slowly on bells.
            Voice bells{COUNTER, p.bell, 42, -1};
            Phrase(p, bells, from, s.bars, p.motifA, 4, 0, 2 * slow, false);
            break;
        }
        case Part::Build: {
            Pads(p, from, to, 40, voicing);
            Arpeggio(p, from, to, 34, true);
            Bass(p, from, to, "R.R.R.R.R.R.R.R.", 40);
            // The arpeggio opens up through a rising resonant filter, fully open at the end.
            int rows = s.bars * STEPS;
            for (int k = 0; k < rows; k += 2)
                PutEffect(p, from * STEPS + k, ARP, FX('Z'), uint8_t(40 + 87 * k / (rows - 2)));
            break;
        }
        case Part::Outro: {
            int body = to - p.endingBars;
            Pads(p, from, body, 40, voicing);
            Bass(p, from, body, p.bassPattern, 44);
            Arpeggio(p, from, body, 28, true);
            Phrase(p, lead, from, body - from, p.motifA, 2, 0, 1, true);
            // The final chord: everything strikes the tonic together and rings out.
            int row = body * STEPS;
            for (int ch = 0; ch < CONTROL; ++ch)
                for (int r = row; r < p.Rows(); ++r) p.At(r, ch) = ItCell{};
            voicing = Voice3(p, p.chordOfBar[body], voicing);
            for (int i = 0; i < 3; ++i)
                Put(p, row, PAD1 + i, voicing[i], p.padSound == PadSound::ChipArp ? p.lead : p.pad,
                    46);
            int root = p.key.Note(0, {0, false});
            int bassRoot = root;
            while (bassRoot > 45) bassRoot -= 12;
            Put(p, row, BASS, bassRoot, p.bass, 50);
            LeadNote(p, lead, row, p.endingBars * STEPS, root + 12, -1, true);
            Put(p, row, COUNTER, voicing[1] + 12, p.bell, 36);
            Put(p, row, KICK, 60, p.kick, 56);
            Crash(p, body, 48);
            break;
        }
    }
}

// Pop styles may lift the last chorus and everything after it by a whole tone.
void Modulate(Piece &p) {
    Style st = p.plan.style;
    bool pop = st == Style::SynthPop || st == Style::Synthwave || st == Style::Chiptune;
    if (!pop || !p.rng.Chance(0.5)) return;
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

void CutPatterns(Piece &p) {
    std::map<std::vector<uint8_t>, int> seen;
    for (int start = 0; start < p.Rows(); start += PATTERN_ROWS) {
        int rows = std::min(PATTERN_ROWS, p.Rows() - start);
        ItPattern pat(rows, CHANNELS);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < CHANNELS; ++c) pat.At(r, c) = p.At(start + r, c);
        // Identical stretches share one pattern.
        std::vector<uint8_t> keyBytes;
        for (const ItCell &c : pat.cells) {
            keyBytes.push_back(uint8_t(c.note & 0xFF));
            keyBytes.push_back(uint8_t(c.note < 0));
            keyBytes.push_back(c.instrument);
            keyBytes.push_back(uint8_t(c.volume & 0xFF));
            keyBytes.push_back(uint8_t(c.volume < 0));
            keyBytes.push_back(c.command);
            keyBytes.push_back(c.param);
        }
        auto it = seen.find(keyBytes);
        if (it == seen.end()) {
            it = seen.emplace(keyBytes, int(p.module.patterns.size())).first;
            p.module.patterns.push_back(std::move(pat));
        }
        p.module.orders.push_back(uint8_t(it->second));
    }
}

}  // namespace

const char *StyleName(Style style) { return InfoOf(style).name; }

ItModule Compose(const TrackPlan &plan, const std::string &title, const std::string &credit) {
    Piece p;
    p.plan = plan;
    p.style = &InfoOf(plan.style);
    p.key = {plan.keyRoot, plan.minor};
    p.rng = Rng{plan.seed};
    p.module.name = title;
    p.module.message = title + "\n" + credit + "\n\nComposed and synthesised by modgen, seed " +
                       std::to_string(plan.seed) + ".";
    p.module.initialSpeed = 6;
    p.module.initialTempo = uint8_t(plan.bpm);
    for (int c = 0; c < 64; ++c) {
        p.module.channelPan[c] = c < CHANNELS ? CHANNEL_PAN[c] : 32 + 128;
        p.module.channelVolume[c] = c < CHANNELS ? CHANNEL_VOLUME[c] : 64;
    }
    MakeInstruments(p);
    p.arpPattern = p.rng.Below(6);
    p.swing = (plan.style == Style::Lounge || plan.style == Style::Downtempo ||
               plan.style == Style::Breakbeat) &&
              p.rng.Chance(0.7);
    p.kickPattern = p.style->kick;
    p.bassPattern = p.style->bass;
    for (const Grooves &g : OTHER_GROOVES) {
        if (g.style != plan.style) continue;
        int k = p.rng.Below(int(g.kicks.size()) + 1), b = p.rng.Below(int(g.basses.size()) + 1);
        if (k > 0) p.kickPattern = g.kicks[k - 1];
        if (b > 0) p.bassPattern = g.basses[b - 1];
    }
    p.echoRows = p.rng.Chance(0.6) ? 3 : 6;
    int motifBars = plan.bpm >= 140 || plan.style == Style::Ambient ? 2 : 1;
    int density = p.style->density;
    p.motifA = MakeMotif(p.rng, density, motifBars);
    p.motifB = MakeMotif(p.rng, std::min(3, density + (p.rng.Chance(0.5) ? 1 : 0)), motifBars);
    PlanForm(p);

    std::array<int, 3> voicing{57, 60, 64};
    int counterDegree = 2;
    for (size_t i = 0; i < p.sections.size(); ++i) {
        bool beforeBreak = i + 1 < p.sections.size() && (p.sections[i + 1].part == Part::Break ||
                                                         p.sections[i + 1].part == Part::Build);
        WriteSection(p, p.sections[i], voicing, counterDegree, beforeBreak && p.rng.Chance(0.3));
    }
    Modulate(p);
    Ending(p);
    CutPatterns(p);
    return p.module;
}

}  // namespace modgen
