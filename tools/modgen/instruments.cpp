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

void MakeKit(Piece &p) {
    Rng &r = p.rng;
    const StyleInfo &st = *p.style;
    bool chip = st.style == Style::Chiptune;
    bool gentle = st.gentle;
    p.kick = AddInstrument(p,
                           Kick(r.Range(110, 190), r.Range(42, 56), r.Range(18, 40),
                                chip ? 14 : r.Range(6, 10), gentle ? 0.1 : r.Range(0.2, 0.5)),
                           "kick", Drum(gentle ? 52 : 72));
    p.snare = AddInstrument(p,
                            Snare(r, r.Range(160, 240), chip ? 0.1 : r.Range(0.25, 0.45),
                                  gentle ? 30 : r.Range(12, 20)),
                            gentle ? "brush" : "snare", Drum(gentle ? 60 : 88));
    if (st.clap) p.clap = AddInstrument(p, Clap(r), "clap", Drum(84));
    p.hat = AddInstrument(p, Hat(r, chip ? 60 : r.Range(30, 50), r.Unit()), "closed hat", Drum(80));
    if (std::string(st.openHat).find('x') != std::string::npos)
        p.openHat = AddInstrument(p, Hat(r, r.Range(9, 14), r.Unit()), "open hat", Drum(64));
    p.tom = AddInstrument(p, Tom(r.Range(90, 130)), "tom", Drum(80));
    if (!gentle) p.crash = AddInstrument(p, Crash(r), "crash", Drum(60));
}

void MakeBass(Piece &p) {
    Rng &r = p.rng;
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
        case BassSound::Sub:
            sample = FmTone(1, 0.8, 0.5, 6, 0.3);
            break;
        case BassSound::Fm:
            sample = FmTone(1, 3.0, 1.2, 8, 0.4);
            break;
        case BassSound::Reese:
            sample = Supersaw(r, 3, 14, Wave::Saw, 24);
            ins.filterCutoff = int(r.Range(52, 66));
            ins.filterResonance = 30;
            break;
    }
    p.bass = AddInstrument(p, sample, "bass", ins);
}

void MakePad(Piece &p) {
    Rng &r = p.rng;
    const StyleInfo &st = *p.style;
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
}

void MakeLead(Piece &p) {
    Rng &r = p.rng;
    const StyleInfo &st = *p.style;
    p.leadSound = st.leads[r.Below(int(st.leads.size()))];
    ItSample sample;
    ItInstrument ins = Held(p, 0.01, 0.3, 50, 0.12, NNA_CUT, 100);
    switch (p.leadSound) {
        case LeadSound::Saw:
            sample = Oscillator(Wave::Saw, 0, 32);
            ins.filterCutoff = int(r.Range(84, 112));
            ins.filterResonance = 16;
            break;
        case LeadSound::Pulse: {
            const double widths[] = {0.125, 0.25, 0.5};
            sample = Oscillator(Wave::Pulse, widths[r.Below(3)], 28);
            break;
        }
        case LeadSound::Triangle:
            sample = Oscillator(Wave::Triangle, 0, 12);
            break;
        case LeadSound::Brass:
            sample = FmTone(1, 0.6, 1.6, 12, 0.3);  // brightens as it opens
            break;
        case LeadSound::Stack:
            sample = Supersaw(r, 3, 14, Wave::Saw, 28);
            break;
        case LeadSound::Bell:
            sample = FmTone(1, 5.0, 1.0, 10, 0.6);
            ins = Struck(p, 2.0, 96);
            break;
    }
    Vibrato(sample, st.style == Style::Chiptune ? 0 : 3);
    p.lead = AddInstrument(p, sample, "lead", ins);
}

// The arpeggio's sound, and the bright struck sound that the counter-line and the break's
// bells share (the arpeggio's own when it is a bell).
void MakeArpAndBells(Piece &p) {
    Rng &r = p.rng;
    const StyleInfo &st = *p.style;
    ArpSound arpSound = st.arps[r.Below(int(st.arps.size()))];
    switch (arpSound) {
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
    p.bell = arpSound == ArpSound::Bell
                 ? p.arp
                 : AddInstrument(p, FmTone(r.Chance(0.5) ? 3.5 : 2.0, 2.0, 0.3, 3, 0.8), "bells",
                                 Struck(p, 1.6, 76));
    p.counter = st.gentle || r.Chance(0.5) ? p.bell : p.lead;
}

}  // namespace

void MakeInstruments(Piece &p) {
    MakeKit(p);
    MakeBass(p);
    MakePad(p);
    MakeLead(p);
    MakeArpAndBells(p);
}

}  // namespace modgen
