// The instruments of one piece: envelopes shaped in seconds at the piece's tempo, sounds
// drawn from the style's lists with the piece's seed.
#include <algorithm>
#include <string>

#include "piece.h"

namespace modgen {
namespace {

// The sustain value is an index into the points, not a time. One point serves as both ends of the
// sustain loop, so the level stands still there, and the default of -1 names no point.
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

// Attack from a soft start (never from silence, which would leave the note's first tick
// empty), a sustain held until note-off, then a release over several ticks; the previous
// note of a channel gets a note-off and releases under the next one.
ItInstrument Held(const Piece &p, double attack, double decay, int sustain, double release,
                  uint8_t volume, int8_t start = 24) {
    ItInstrument ins;
    uint16_t a = p.Ticks(attack), d = uint16_t(a + p.Ticks(decay));
    ins.volume = Envelope(
        {{0, start}, {a, 64}, {d, int8_t(sustain)}, {uint16_t(d + p.Ticks(release)), 0}}, 2);
    ins.nna = NNA_OFF;
    ins.fadeOut = 24;
    ins.globalVolume = volume;
    return ins;
}

// Struck and plucked sounds ring on their own (their samples decay), held at a gentle fall
// until note-off; a repeated pitch releases the one before, as a player re-striking would.
ItInstrument Struck(const Piece &p, double ring, int hold, double release, uint8_t volume) {
    ItInstrument ins;
    uint16_t settle = p.Ticks(ring * 0.25), held = uint16_t(settle + p.Ticks(ring * 0.75));
    ins.volume = Envelope(
        {{0, 64}, {settle, 54}, {held, int8_t(hold)}, {uint16_t(held + p.Ticks(release)), 0}}, 2);
    ins.nna = NNA_OFF;
    ins.duplicateCheckType = 1;    // same note
    ins.duplicateCheckAction = 1;  // note-off
    ins.fadeOut = 16;
    ins.globalVolume = volume;
    return ins;
}

// Sets a level and no envelope: a drum's length comes from the decay given to its sample.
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

// A range from which each piece draws its own value. Every draw moves the generator on, so adding
// or reordering draws changes all the sounds that come after it for the same seed.
struct Span {
    double low, high;
    double From(Rng &r) const { return r.Range(low, high); }
};

struct KitRecipe {
    Kit kit;
    Span kickStart, kickEnd, kickSweep, kickDecay, kickClick;
    Span snareBody, snareTone, snareDecay;
    bool metalHats;
    Span hatTop, hatDecay;
    double room;  // how much of a room the snare and toms ring in
};

const KitRecipe KITS[] = {
    {Kit::Tight,
     {150, 200},
     {48, 58},
     {28, 42},
     {8, 11},
     {0.3, 0.5},
     {190, 250},
     {0.25, 0.35},
     {16, 22},
     false,
     {10500, 13500},
     {40, 55},
     0.15},
    {Kit::Deep,
     {100, 135},
     {38, 46},
     {14, 22},
     {4, 6},
     {0.1, 0.2},
     {150, 185},
     {0.4, 0.5},
     {10, 14},
     false,
     {7000, 9500},
     {28, 40},
     0.35},
    {Kit::Machine,
     {120, 165},
     {44, 52},
     {20, 30},
     {5, 8},
     {0.2, 0.4},
     {170, 215},
     {0.15, 0.25},
     {14, 20},
     true,
     {9000, 12500},
     {35, 50},
     0.2},
    {Kit::Brushed,
     {90, 120},
     {42, 50},
     {18, 26},
     {7, 9},
     {0.05, 0.1},
     {160, 200},
     {0.1, 0.2},
     {26, 34},
     false,
     {6000, 8500},
     {25, 35},
     0.3},
    {Kit::Chip,
     {160, 200},
     {50, 60},
     {30, 40},
     {14, 14},
     {0.35, 0.45},
     {200, 240},
     {0.1, 0.1},
     {18, 22},
     true,
     {8000, 11000},
     {55, 65},
     0.0},
};

const KitRecipe &RecipeOf(Kit kit) {
    for (const KitRecipe &k : KITS)
        if (k.kit == kit) return k;
    return KITS[0];
}

void MakeKit(Piece &p) {
    Rng &r = p.sound;
    const StyleInfo &st = *p.style;
    p.kit = st.kits[r.Below(int(st.kits.size()))];
    const KitRecipe &kit = RecipeOf(p.kit);
    bool gentle = st.gentle;
    double kickStart = kit.kickStart.From(r), kickEnd = kit.kickEnd.From(r);
    double sweep = kit.kickSweep.From(r), decay = kit.kickDecay.From(r);
    double click = kit.kickClick.From(r);
    p.kick = AddInstrument(p, Kick(kickStart, kickEnd, sweep, decay, click), "kick",
                           Drum(gentle ? 40 : 52));
    double body = kit.snareBody.From(r), tone = kit.snareTone.From(r);
    double snareDecay = kit.snareDecay.From(r);
    p.snare = AddInstrument(p, Snare(r, body, tone, snareDecay, kit.room),
                            p.kit == Kit::Brushed ? "brush" : "snare", Drum(gentle ? 60 : 88));
    if (st.clap) p.clap = AddInstrument(p, Clap(r), "clap", Drum(84));
    // The mix's air opens the cymbals' top further, or closes it.
    double air = std::pow(2.0, p.plan.mix.air);
    double top = std::min(19500.0, kit.hatTop.From(r) * air), hatDecay = kit.hatDecay.From(r);
    double metalHz = r.Range(280, 420);
    ItSample closed =
        kit.metalHats ? MetalHat(r, hatDecay, metalHz, top) : Hat(r, hatDecay, r.Unit(), top);
    p.hatSpread = r.Below(8);
    p.hat = AddInstrument(p, closed, "closed hat", Drum(80));
    if (std::string(st.openHat).find('x') != std::string::npos) {
        double openDecay = r.Range(9, 14);
        ItSample open =
            kit.metalHats ? MetalHat(r, openDecay, metalHz, top) : Hat(r, openDecay, r.Unit(), top);
        p.openHat = AddInstrument(p, open, "open hat", Drum(64));
    }
    // A fill moves from drum to drum, each left to ring out: cutting one off at the next
    // stroke would click.
    ItInstrument toms = Drum(80);
    toms.nna = NNA_CONTINUE;
    p.tom = AddInstrument(p, Tom(r.Range(90, 130), kit.room), "tom", toms);
    if (!gentle)
        p.crash = AddInstrument(p, Crash(r, r.Range(8000, 12500) * air), "crash", Drum(60));
}

void MakeBass(Piece &p) {
    Rng &r = p.sound;
    const StyleInfo &st = *p.style;
    p.bassSound = st.basses[r.Below(int(st.basses.size()))];
    struct Choice {
        BassSound sound;
        Family family;
        bool plucked;
    };
    static constexpr Choice CHOICES[] = {
        {BassSound::Acid, Family::AcidBass, false},
        {BassSound::Pulse, Family::PulseBass, false},
        {BassSound::Triangle, Family::ChipBass, false},
        {BassSound::Sub, Family::SubBass, false},
        {BassSound::Fm, Family::FmBass, false},
        {BassSound::Reese, Family::ReeseBass, false},
        {BassSound::Finger, Family::FingerBass, true},
        {BassSound::Upright, Family::UprightBass, true},
    };
    const Choice &c = *std::find_if(std::begin(CHOICES), std::end(CHOICES),
                                    [&](const Choice &x) { return x.sound == p.bassSound; });
    ItInstrument ins = c.plucked ? Struck(p, r.Range(0.8, 1.4), 40, 0.1, 68)
                                 : Held(p, 0.01, 0.25, 48, r.Range(0.06, 0.12), 64, 40);
    if (p.bassSound == BassSound::Acid) {
        ins.filterCutoff = int(r.Range(60, 84));
        ins.filterResonance = int(r.Range(40, 80));
    }
    p.bass = AddInstrument(p, MakeSound(r, c.family), FamilyName(c.family), ins);
}

void MakePad(Piece &p) {
    Rng &r = p.sound;
    const StyleInfo &st = *p.style;
    p.padSound = st.pads[r.Below(int(st.pads.size()))];
    Family family = Family::WarmPad;
    ItInstrument ins;
    // Drawn apart from the call: its arguments' order of evaluation is the compiler's.
    double release = 0;
    switch (p.padSound) {
        case PadSound::Supersaw:
        case PadSound::PulsePad:
            release = r.Range(0.4, 0.8);
            ins = Held(p, r.Range(0.05, 0.4), 0.5, 52, release, 96, 16);
            break;
        case PadSound::Choir:
            family = Family::Choir;
            release = r.Range(0.8, 1.4);
            ins = Held(p, r.Range(0.4, 1.0), 1.0, 56, release, 120, 8);
            break;
        case PadSound::Strings:
            family = Family::Strings;
            release = r.Range(0.6, 1.0);
            ins = Held(p, r.Range(0.2, 0.6), 0.8, 54, release, 112, 12);
            break;
        case PadSound::Organ:
            family = Family::Organ;
            ins = Held(p, 0.02, 0.3, 56, 0.15, 78, 48);
            break;
        case PadSound::Glass:
            family = Family::GlassPad;
            release = r.Range(1.0, 1.6);
            ins = Held(p, r.Range(0.5, 1.2), 1.0, 54, release, 120, 8);
            break;
        case PadSound::ElectricPiano:
            family = Family::ElectricPiano;
            ins = Struck(p, r.Range(2.0, 3.2), 36, 0.4, 90);
            break;
        case PadSound::ChipArp:  // one pulse plays the chord as a fast arpeggio
            family = Family::ChipLead;
            ins = Held(p, 0.005, 0.2, 44, 0.06, 80, 48);
            break;
    }
    ItSample s = MakeSound(r, family);
    if (family == Family::Strings || family == Family::Choir) Vibrato(s, 2);
    p.pad = AddInstrument(p, s, FamilyName(family), ins);
}

void MakeLead(Piece &p) {
    Rng &r = p.sound;
    const StyleInfo &st = *p.style;
    p.leadSound = st.leads[r.Below(int(st.leads.size()))];
    Family family = Family::SawLead;
    ItInstrument ins = Held(p, 0.01, 0.3, 52, 0.28, 100, 40);
    uint8_t vibrato = 3;
    switch (p.leadSound) {
        case LeadSound::Saw:
            ins.filterCutoff = int(r.Range(80, 112));
            ins.filterResonance = int(r.Range(8, 30));
            break;
        case LeadSound::Stack:
            family = Family::SquareLead;
            break;
        case LeadSound::Pulse:
            family = Family::ChipLead;
            ins = Held(p, 0.005, 0.2, 48, 0.25, 96, 48);
            if (st.style == Style::Chiptune) vibrato = 0;
            break;
        case LeadSound::Triangle:
            family = Family::Flute;
            ins = Held(p, 0.05, 0.3, 54, 0.25, 100, 20);
            vibrato = 4;
            break;
        case LeadSound::Clarinet:
        case LeadSound::Oboe:
            family = p.leadSound == LeadSound::Clarinet ? Family::Clarinet : Family::Oboe;
            ins = Held(p, 0.04, 0.3, 54, 0.25, 100, 24);
            break;
        case LeadSound::Brass:
            family = Family::Brass;
            ins = Held(p, 0.06, 0.3, 50, 0.25, 100, 20);
            break;
        case LeadSound::Violin:
            family = Family::Violin;
            ins = Held(p, 0.08, 0.3, 54, 0.3, 100, 16);
            vibrato = 5;
            break;
        case LeadSound::Voice:
            family = Family::Voice;
            ins = Held(p, 0.08, 0.3, 54, 0.25, 100, 16);
            vibrato = 4;
            break;
        case LeadSound::Bell:
            family = r.Chance(0.5) ? Family::Vibraphone : Family::Glockenspiel;
            ins = Struck(p, r.Range(1.4, 2.6), 30, 0.5, 96);
            vibrato = 0;
            break;
    }
    ItSample sample = MakeSound(r, family);
    Vibrato(sample, vibrato);
    p.lead = AddInstrument(p, sample, FamilyName(family), ins);
}

// The arpeggio's sound, and the bright struck sound that the counter-line and the break's
// bells share (the arpeggio's own when it is a bell).
void MakeArpAndBells(Piece &p) {
    Rng &r = p.sound;
    const StyleInfo &st = *p.style;
    ArpSound arpSound = st.arps[r.Below(int(st.arps.size()))];
    Family family = Family::Harp;
    double ring = 1.2, release = 0.3;
    switch (arpSound) {
        case ArpSound::Pluck:
        case ArpSound::None:
            break;
        case ArpSound::Guitar:
            family = Family::Guitar;
            break;
        case ArpSound::Pulse:
            family = Family::ChipLead, ring = r.Range(0.25, 0.5), release = 0.08;
            break;
        case ArpSound::Bell:
            family = Family::Glockenspiel, ring = 1.5, release = 0.6;
            break;
        case ArpSound::ElectricPiano:
            family = Family::ElectricPiano, ring = 1.5;
            break;
        case ArpSound::Marimba:
            family = Family::Marimba, ring = 0.8, release = 0.2;
            break;
        case ArpSound::Vibraphone:
            family = Family::Vibraphone, ring = 1.8, release = 0.6;
            break;
        case ArpSound::Piano:
            family = Family::Piano, ring = 1.5;
            break;
    }
    if (arpSound != ArpSound::None && p.lineUp.arp)
        p.arp = AddInstrument(p, MakeSound(r, family), FamilyName(family),
                              Struck(p, ring, 24, release, 112));
    if (p.lineUp.bell) {
        Family bells = r.Chance(0.5) ? Family::Bells : Family::Vibraphone;
        p.bell = arpSound == ArpSound::Bell && p.arp
                     ? p.arp
                     : AddInstrument(p, MakeSound(r, bells), FamilyName(bells),
                                     Struck(p, 1.6, 24, 0.8, 104));
    }
    p.counter = st.gentle || r.Chance(0.5) ? p.bell : p.lead;
    if (!p.counter) p.counter = p.bell ? p.bell : p.lead;
    if (!p.lineUp.counter) p.counter = 0;
}

// Which voices this piece leaves out: some play no arpeggio, no counter-line, no echo, or
// two pad voices instead of three.
void ChooseVoices(Piece &p) {
    Rng &r = p.sound;
    if (r.Chance(0.25) || !p.lineUp.arp) p.arp = 0;
    p.counterLine = r.Chance(0.7) && p.lineUp.counter;
    p.leadEcho = r.Chance(0.75);
    p.padVoices = p.padSound == PadSound::ChipArp || r.Chance(0.7) ? 3 : 2;
}

// Each part's place, mirrored around the centre so the mix stays balanced: the pads spread
// wide, the lead off the middle against its echo and the arpeggio, the arpeggio against
// its own echo, the counter-line against the top pad, the hats against the toms; kick and
// bass hold the middle. No part goes further out than about a third of the way to either side, as a
// mix on headphones wants; the width and which side each pair takes are the piece's own.
void PlaceChannels(Piece &p) {
    Rng &r = p.sound;
    static constexpr int OFFSET[CHANNELS] = {0,  3,   14, -16, 0,   -22, -8,
                                             22, -18, 20, 10,  -22, -16, 0};
    constexpr int WIDEST = 23;  // pan units of 32 either side
    double width = r.Range(0.9, 1.0) * p.plan.mix.width;
    bool mirrored = r.Chance(0.5);
    bool arpeggio = p.arp && p.style->arpStep;
    for (int c = 0; c < CHANNELS; ++c) {
        int base =
            c == PAD2 && p.padVoices == 2 ? OFFSET[PAD3] : OFFSET[c];  // two voices, two sides
        double offset = base * width * (mirrored ? -1 : 1);
        // A part whose partner is missing keeps nearer the centre.
        if ((c == LEAD && !p.leadEcho) || (c == ARP && !arpeggio)) offset *= 0.5;
        p.module.channelPan[c] =
            uint8_t(32 + std::clamp<long>(std::lround(offset), -WIDEST, WIDEST));
    }
}

// The mix's tone: the tonal voices above the bass through a low-pass; one that has a
// filter of its own moves with it.
void Colour(Piece &p) {
    int tone = p.plan.mix.tone;
    if (tone >= 127) return;
    for (int n : {p.pad, p.lead, p.arp, p.bell}) {
        if (!n) continue;
        int &cutoff = p.module.instruments[size_t(n - 1)].filterCutoff;
        cutoff = std::clamp(cutoff < 0 ? tone : cutoff - (127 - tone), 0, 127);
    }
}

}  // namespace

void MakeInstruments(Piece &p) {
    if (p.lineUp.drums) MakeKit(p);
    if (p.lineUp.bass) MakeBass(p);
    if (p.lineUp.pad) MakePad(p);
    if (p.lineUp.lead) MakeLead(p);
    MakeArpAndBells(p);
    ChooseVoices(p);
    PlaceChannels(p);
    Colour(p);
}

}  // namespace modgen
