// The instruments of one piece: envelopes shaped in seconds at the piece's tempo, sounds
// drawn from the style's lists with the piece's seed.
#include <string>

#include "piece.h"

namespace modgen {
namespace {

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
     {40, 55}},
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
     {28, 40}},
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
     {35, 50}},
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
     {25, 35}},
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
     {55, 65}},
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
                           Drum(gentle ? 52 : 72));
    double body = kit.snareBody.From(r), tone = kit.snareTone.From(r);
    double snareDecay = kit.snareDecay.From(r);
    p.snare = AddInstrument(p, Snare(r, body, tone, snareDecay),
                            p.kit == Kit::Brushed ? "brush" : "snare", Drum(gentle ? 60 : 88));
    if (st.clap) p.clap = AddInstrument(p, Clap(r), "clap", Drum(84));
    double top = kit.hatTop.From(r), hatDecay = kit.hatDecay.From(r);
    double metalHz = r.Range(280, 420);
    ItSample closed =
        kit.metalHats ? MetalHat(r, hatDecay, metalHz, top) : Hat(r, hatDecay, r.Unit(), top);
    p.hatSpread = r.Below(16);
    p.hat = AddInstrument(p, closed, "closed hat", Drum(80));
    if (std::string(st.openHat).find('x') != std::string::npos) {
        double openDecay = r.Range(9, 14);
        ItSample open =
            kit.metalHats ? MetalHat(r, openDecay, metalHz, top) : Hat(r, openDecay, r.Unit(), top);
        p.openHat = AddInstrument(p, open, "open hat", Drum(64));
    }
    p.tom = AddInstrument(p, Tom(r.Range(90, 130)), "tom", Drum(80));
    if (!gentle) p.crash = AddInstrument(p, Crash(r, r.Range(8000, 12500)), "crash", Drum(60));
}

void MakeBass(Piece &p) {
    Rng &r = p.sound;
    const StyleInfo &st = *p.style;
    p.bassSound = st.basses[r.Below(int(st.basses.size()))];
    ItSample sample;
    ItInstrument ins = Held(p, 0.005, 0.25, 44, 0.08, NNA_CUT, 100);
    switch (p.bassSound) {
        case BassSound::Acid:
            sample = Oscillator(Wave::Saw, 0, 48);
            ins.filterCutoff = int(r.Range(50, 72));
            ins.filterResonance = int(r.Range(50, 90));
            break;
        case BassSound::Pulse:
            sample = Oscillator(Wave::Pulse, r.Range(0.3, 0.5), 40);
            ins.filterCutoff = int(r.Range(60, 84));
            ins.filterResonance = 20;
            break;
        case BassSound::Triangle:
            sample = Oscillator(Wave::Triangle, 0, 16);
            break;
        case BassSound::Sub: {
            double index = r.Range(0.3, 1.2), held = r.Range(0.1, 0.6);
            sample = FmTone(1, index, held, r.Range(4, 10), 0.3);
            break;
        }
        case BassSound::Fm: {
            double ratio = r.Chance(0.5) ? 1 : 2, index = r.Range(2.0, 4.0);
            double held = r.Range(0.6, 1.6);
            sample = FmTone(ratio, index, held, r.Range(5, 10), 0.4);
            break;
        }
        case BassSound::Reese:
            sample = Supersaw(r, 3, r.Range(10, 20), Wave::Saw, 24);
            ins.filterCutoff = int(r.Range(52, 66));
            ins.filterResonance = 30;
            break;
    }
    p.bass = AddInstrument(p, sample, "bass", ins);
}

void MakePad(Piece &p) {
    Rng &r = p.sound;
    const StyleInfo &st = *p.style;
    p.padSound = st.pads[r.Below(int(st.pads.size()))];
    switch (p.padSound) {
        case PadSound::Supersaw: {
            ItInstrument ins = Held(p, r.Range(0.05, 0.4), 0.5, 52, 0.6, NNA_OFF, 64);
            ins.filterCutoff = int(r.Range(70, 100));
            ins.filterResonance = 10;
            int voices = 3 + r.Below(3);
            p.pad = AddInstrument(p, Supersaw(r, voices, r.Range(15, 32), Wave::Saw, 40),
                                  "supersaw pad", ins);
            break;
        }
        case PadSound::PulsePad: {
            ItInstrument ins = Held(p, r.Range(0.02, 0.2), 0.4, 48, 0.5, NNA_OFF, 64);
            ins.filterCutoff = int(r.Range(66, 96));
            ins.filterResonance = 24;
            p.pad = AddInstrument(p, Supersaw(r, 4, r.Range(12, 26), Wave::Pulse, 32), "pulse pad",
                                  ins);
            break;
        }
        case PadSound::Choir: {
            ItSample s = Supersaw(r, 5, r.Range(8, 18), Wave::Triangle, 12);
            Vibrato(s, 2);
            p.pad = AddInstrument(p, s, "soft pad",
                                  Held(p, r.Range(0.6, 1.4), 1.0, 56, 1.2, NNA_OFF, 72));
            break;
        }
        case PadSound::ElectricPiano: {
            ItInstrument ins = Struck(p, r.Range(2.0, 3.2), 70);
            ins.nna = NNA_FADE;
            ins.fadeOut = 12;
            double index = r.Range(1.8, 4.0), held = r.Range(0.2, 0.6);
            p.pad = AddInstrument(p, FmTone(r.Chance(0.7) ? 1 : 2, index, held, r.Range(5, 9), 0.6),
                                  "electric piano", ins);
            break;
        }
        case PadSound::ChipArp: {
            ItSample s = Oscillator(Wave::Pulse, r.Chance(0.5) ? 0.5 : 0.25, 24);
            p.pad = AddInstrument(p, s, "chip chord", Held(p, 0.005, 0.2, 40, 0.05, NNA_CUT, 56));
            break;
        }
    }
}

void MakeLead(Piece &p) {
    Rng &r = p.sound;
    const StyleInfo &st = *p.style;
    p.leadSound = st.leads[r.Below(int(st.leads.size()))];
    ItSample sample;
    ItInstrument ins = Held(p, 0.01, 0.3, 50, 0.12, NNA_CUT, 100);
    switch (p.leadSound) {
        case LeadSound::Saw:
            sample = Oscillator(Wave::Saw, 0, 16 + r.Below(25));
            ins.filterCutoff = int(r.Range(80, 112));
            ins.filterResonance = int(r.Range(8, 30));
            break;
        case LeadSound::Pulse:
            sample = Oscillator(Wave::Pulse, r.Range(0.1, 0.5), 20 + r.Below(12));
            break;
        case LeadSound::Triangle:
            sample = r.Chance(0.4) ? Oscillator(Wave::Sine, 0, 1)
                                   : Oscillator(Wave::Triangle, 0, 8 + r.Below(9));
            break;
        case LeadSound::Brass: {
            double index = r.Range(0.4, 1.0), held = r.Range(1.2, 2.2);
            sample = FmTone(1, index, held, r.Range(8, 16), 0.3);  // brightens as it opens
            break;
        }
        case LeadSound::Stack: {
            int voices = 2 + r.Below(3);
            sample = Supersaw(r, voices, r.Range(8, 20), Wave::Saw, 28);
            break;
        }
        case LeadSound::Bell: {
            const double ratios[] = {1, 2, 3, 4};
            double ratio = ratios[r.Below(4)], index = r.Range(3.0, 6.0);
            double held = r.Range(0.5, 1.5);
            sample = FmTone(ratio, index, held, r.Range(6, 12), 0.6);
            ins = Struck(p, r.Range(1.4, 2.6), 96);
            break;
        }
    }
    Vibrato(sample, st.style == Style::Chiptune ? 0 : 3);
    p.lead = AddInstrument(p, sample, "lead", ins);
}

// Bells of inharmonic ratios decay within their sample, as struck metal does.
ItSample Bell(Rng &r) {
    const double ratios[] = {3.5, 2.76, 4.2, 1.4, 5.19, 7.1};
    double ratio = ratios[r.Below(6)], index = r.Range(1.5, 3.0);
    return FmTone(ratio, index, r.Range(0, 0.4), r.Range(2, 4), 0.8);
}

// The arpeggio's sound, and the bright struck sound that the counter-line and the break's
// bells share (the arpeggio's own when it is a bell).
void MakeArpAndBells(Piece &p) {
    Rng &r = p.sound;
    const StyleInfo &st = *p.style;
    ArpSound arpSound = st.arps[r.Below(int(st.arps.size()))];
    switch (arpSound) {
        case ArpSound::Pluck: {
            double brightness = r.Range(0.5, 0.95), decay = r.Range(3, 6);
            p.arp = AddInstrument(p, Pluck(r, brightness, decay, 0.7), "pluck", Struck(p, 1.2, 90));
            break;
        }
        case ArpSound::Pulse:
            p.arp = AddInstrument(p, Oscillator(Wave::Pulse, r.Range(0.1, 0.3), 24), "arp pulse",
                                  Struck(p, r.Range(0.25, 0.5), 70));
            break;
        case ArpSound::Bell:
            p.arp = AddInstrument(p, Bell(r), "bell", Struck(p, 1.5, 80));
            break;
        case ArpSound::ElectricPiano: {
            double index = r.Range(2.0, 4.0), held = r.Range(0.2, 0.5);
            p.arp = AddInstrument(p, FmTone(1, index, held, r.Range(5, 9), 0.5), "ep",
                                  Struck(p, 1.5, 80));
            break;
        }
        case ArpSound::None:
            break;
    }
    p.bell =
        arpSound == ArpSound::Bell ? p.arp : AddInstrument(p, Bell(r), "bells", Struck(p, 1.6, 76));
    p.counter = st.gentle || r.Chance(0.5) ? p.bell : p.lead;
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

// Each part's place, mirrored around the centre so the mix stays balanced: the arpeggio
// against the lead's echo, its own echo against the counter-line, the hats against the
// toms. The width and which side each pair takes are the piece's own.
void PlaceChannels(Piece &p) {
    Rng &r = p.sound;
    static constexpr int PAN[CHANNELS] = {32, 32, 40, 24, 32, 8, 36, 56, 46, 20, 32, 18, 44, 32};
    double width = r.Range(1.4, 2.3);
    bool mirrored = r.Chance(0.5);
    bool arpeggio = p.arp && p.style->arpStep;
    for (int c = 0; c < CHANNELS; ++c) {
        int base = c == PAD2 && p.padVoices == 2 ? PAN[PAD3] : PAN[c];  // two voices, two sides
        double offset = (base - 32) * width * (mirrored ? -1 : 1);
        // A part whose partner is missing keeps nearer the centre; an arpeggiated chip chord
        // carries the whole chord on its one channel.
        if ((c == ARP && !p.leadEcho) || (c == LEAD_ECHO && !arpeggio) ||
            (c == COUNTER && !arpeggio) || (c == PAD1 && p.padSound == PadSound::ChipArp))
            offset *= 0.3;
        p.module.channelPan[c] = uint8_t(std::clamp<long>(std::lround(32 + offset), 0, 64));
    }
}

}  // namespace

void MakeInstruments(Piece &p) {
    MakeKit(p);
    MakeBass(p);
    MakePad(p);
    MakeLead(p);
    MakeArpAndBells(p);
    ChooseVoices(p);
    PlaceChannels(p);
}

}  // namespace modgen
