#include "fixture.h"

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

}  // namespace modgen
