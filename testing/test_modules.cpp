#include "test_modules.h"

#include <algorithm>
#include <cmath>

#include "byte_files.h"
#include "it_writer.h"

namespace modgen {

std::vector<uint8_t> FixtureModule(double seconds, int variant) {
    constexpr int CYCLE = 100;  // frames per waveform cycle: C-5 sounds at 441 Hz
    constexpr int MAX_ROWS = 200;
    ItModule m;
    m.name = "fixture " + std::to_string(variant);
    m.message = m.name + "\nby player " + std::to_string(variant);
    // Tempo 250 with speed 1 makes one tick, and so one row, last exactly 10 ms.
    m.initialTempo = 250;
    m.initialSpeed = 1;

    ItSample s;
    s.name = "tone";
    s.c5Speed = 44100;
    s.loop = true;
    s.loopBegin = 0;
    s.loopEnd = CYCLE * 4;
    const double pi = std::acos(-1.0);
    // Odd variants add harmonics so two fixtures differ in timbre as well as pitch.
    double bright = (variant % 2) ? 0.35 : 0.0;
    for (uint32_t i = 0; i < s.loopEnd; ++i) {
        double ph = 2 * pi * double(i % CYCLE) / CYCLE;
        double v = std::sin(ph) + bright * std::sin(3 * ph) + bright * 0.5 * std::sin(5 * ph);
        s.data.push_back(int16_t(std::lround(v / (1 + 1.5 * bright) * 12000)));
    }
    m.samples.push_back(s);
    ItInstrument ins;
    ins.name = "tone";
    m.instruments.push_back(ins);

    int totalRows = std::max(32, int(std::lround(seconds * 100)));
    int patternCount = (totalRows + MAX_ROWS - 1) / MAX_ROWS;
    for (int p = 0; p < patternCount; ++p) {
        int rows = totalRows / patternCount + (p < totalRows % patternCount ? 1 : 0);
        ItPattern pat(rows, 1);
        if (p == 0) {
            ItCell &c = pat.At(0, 0);
            c.note = 60 - 12 + (variant * 5) % 24;  // fourths apart, within two octaves
            c.instrument = 1;
            c.volume = 64;
        }
        m.patterns.push_back(pat);
        m.orders.push_back(uint8_t(p));
    }
    return WriteIt(m);
}

bool WriteFixture(const std::string &path, double seconds, int variant) {
    return WriteBytes(path, FixtureModule(seconds, variant));
}

namespace {

// A looped tone of whole cycles: starting at a zero crossing, unless it starts at its peak.
ItSample Tone(const std::string &name, int cycle, int cycles, bool fromPeak) {
    ItSample s;
    s.name = name;
    s.loop = true;
    s.loopEnd = uint32_t(cycle * cycles);
    const double pi = std::acos(-1.0), phase = fromPeak ? pi / 2 : 0;
    for (uint32_t i = 0; i < s.loopEnd; ++i) {
        double ph = 2 * pi * double(i % cycle) / cycle + phase;
        s.data.push_back(int16_t(std::lround((std::sin(ph) + 0.3 * std::sin(2 * ph)) * 16000)));
    }
    return s;
}

// Attack over two ticks, sustain, and a release over six after the note-off; NNA note-off
// lets the release ring under the next note.
ItInstrument Played(const std::string &name, uint8_t sample) {
    ItInstrument ins;
    ins.name = name;
    ins.sample = sample;
    ins.nna = NNA_OFF;
    ins.volume.enabled = true;
    ins.volume.points = {{0, 0}, {2, 64}, {3, 64}, {9, 0}};
    ins.volume.sustainBegin = ins.volume.sustainEnd = 2;
    return ins;
}

}  // namespace

std::vector<uint8_t> BandFixture(Flaw flaw) {
    constexpr int LEAD = 0, BASS = 1, ROWS = 100;  // rows of 120 ms
    ItModule m;
    m.name = "band fixture";
    m.initialTempo = 125;
    m.initialSpeed = 6;
    m.channelPan[LEAD] = flaw == Flaw::HardPan ? 2 : 22;
    m.channelPan[BASS] = flaw == Flaw::BassOffCentre ? 46 : 32;
    // 441 Hz and 110.25 Hz at C-5; a loop of 0.5 s, or one cycle.
    m.samples.push_back(Tone("lead", 100, flaw == Flaw::ShortLoops ? 1 : 220, false));
    m.samples.push_back(Tone("bass", 400, 55, flaw == Flaw::Clicks));
    m.instruments.push_back(Played("lead", 1));
    m.instruments.push_back(Played("bass", 2));
    if (flaw == Flaw::Clicks)
        m.instruments[1].volume.enabled = false, m.instruments[1].nna = NNA_CUT;
    if (flaw == Flaw::Holes) m.instruments[0].volume.points = {{0, 0}, {2, 64}, {3, 64}, {4, 0}};

    const int melody[] = {0, 2, 4, 5, 7, 5, 4, 2};
    const int roots[] = {0, 5, 7, 3};
    ItPattern pat(ROWS, 2);
    for (int row = 0; row < ROWS; ++row) {
        if (flaw == Flaw::Clicks) {
            // the bass alone, where nothing masks it
        } else if (row % 2 == 0) {
            ItCell &c = pat.At(row, LEAD);
            c.note = 60 + melody[(row / 2) % 8], c.instrument = 1, c.volume = 64;
        } else if (flaw == Flaw::Holes) {
            pat.At(row, LEAD).note = NOTE_OFF;  // released at once, silent well before the next
        }
        if (row % 4 == 0) {
            ItCell &c = pat.At(row, BASS);
            c.note = 48 + roots[(row / 4) % 4], c.instrument = 2, c.volume = 64;
            // Notes two beats apart, so stopping dead between them is a rest, not a hole.
            if (flaw == Flaw::Clicks)
                c = row % 8 ? ItCell{.note = NOTE_CUT} : ItCell{48 + roots[(row / 8) % 4], 2, 64};
        }
    }
    m.patterns.push_back(pat);
    m.orders.push_back(0);
    return WriteIt(m);
}

std::vector<uint8_t> BenchModule(double seconds, int kilobytes, int variant) {
    constexpr int CHANNELS = 8, SAMPLES = 8, ROWS = 64;
    ItModule m;
    m.name = "bench " + std::to_string(variant);
    m.initialSpeed = 6;
    m.initialTempo = 125;  // 20 ms ticks, 120 ms rows
    m.mixVolume = 64;
    const double pi = std::acos(-1.0);
    const uint32_t frames = uint32_t(kilobytes) * 1024 / 2 / SAMPLES;
    for (int s = 0; s < SAMPLES; ++s) {
        ItSample sample;
        sample.name = "voice " + std::to_string(s);
        sample.loop = s % 2 == 0;
        sample.loopEnd = frames;
        uint32_t seed = uint32_t(variant * 31 + s + 1);
        for (uint32_t i = 0; i < frames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            double tone = std::sin(2 * pi * i * (s + 1) / 200.0) *
                          (sample.loop ? 1.0 : std::exp(-i / 4000.0));
            double noise = double(int32_t(seed >> 16) - 32768) / 32768.0 * 0.05;
            sample.data.push_back(int16_t(std::lround((tone + noise) * 9000)));
        }
        m.samples.push_back(sample);
        ItInstrument ins;
        ins.sample = uint8_t(s + 1);
        ins.nna = NNA_FADE;
        ins.fadeOut = 32;
        m.instruments.push_back(ins);
    }
    for (int c = 0; c < CHANNELS; ++c) m.channelPan[c] = uint8_t(8 + c * 6);
    const int rowsWanted = int(seconds / 0.12 + 0.5);
    const int patterns = (rowsWanted + ROWS - 1) / ROWS;
    for (int p = 0; p < patterns; ++p) {
        ItPattern pat(ROWS, CHANNELS);
        for (int r = 0; r < ROWS; ++r)
            for (int c = 0; c < CHANNELS; ++c)
                if ((r + c + variant) % 3 != 0) {
                    ItCell &cell = pat.At(r, c);
                    cell.note = 36 + (r * 7 + c * 5 + p * 3 + variant) % 36;
                    cell.instrument = uint8_t(1 + (c + p) % SAMPLES);
                    cell.volume = 40;
                }
        m.patterns.push_back(pat);
        m.orders.push_back(uint8_t(p));
    }
    return WriteIt(m);
}

bool WriteBenchModule(const std::string &path, double seconds, int kilobytes, int variant) {
    return WriteBytes(path, BenchModule(seconds, kilobytes, variant));
}

}  // namespace modgen
