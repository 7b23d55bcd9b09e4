/*
 * Builds a tracker module from arithmetic alone, so the same arguments describe the same samples,
 * notes and orders on each run. The sample loop spends the size budget, the pattern loop covers
 * the requested time, and the finished structure is serialised once at the end. Writing to disk is
 * a thin layer over the in-memory form.
 */
#include "bench_modules.h"

#include <cmath>

#include "byte_files.h"
#include "it_writer.h"

std::vector<uint8_t> BenchModule(double seconds, int kilobytes, int variant) {
    constexpr int CHANNELS = 8, SAMPLES = 8, ROWS = 64;
    modgen::ItModule m;
    m.name = "bench " + std::to_string(variant);
    m.initialSpeed = 6;
    m.initialTempo = 125;  // 20 ms ticks, 120 ms rows
    m.mixVolume = 64;
    const double pi = std::acos(-1.0);
    // The budget covers sample data only, split over 16-bit frames in eight samples: 100 KB gives
    // 102400 / 2 / 8 = 6400 frames each.
    const uint32_t frames = uint32_t(kilobytes) * 1024 / 2 / SAMPLES;
    for (int s = 0; s < SAMPLES; ++s) {
        modgen::ItSample sample;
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
        modgen::ItInstrument ins;
        ins.sample = uint8_t(s + 1);
        ins.nna = modgen::NNA_FADE;
        ins.fadeOut = 32;
        m.instruments.push_back(ins);
    }
    for (int c = 0; c < CHANNELS; ++c) m.channelPan[c] = uint8_t(8 + c * 6);
    const int rowsWanted = int(seconds / 0.12 + 0.5);
    // Rounds up to whole patterns, so the music can outlast the request: 10 s is 83 rows, which
    // takes 2 patterns, or 128 rows.
    const int patterns = (rowsWanted + ROWS - 1) / ROWS;
    for (int p = 0; p < patterns; ++p) {
        modgen::ItPattern pat(ROWS, CHANNELS);
        for (int r = 0; r < ROWS; ++r)
            for (int c = 0; c < CHANNELS; ++c)
                if ((r + c + variant) % 3 != 0) {
                    modgen::ItCell &cell = pat.At(r, c);
                    cell.note = 36 + (r * 7 + c * 5 + p * 3 + variant) % 36;
                    // Instrument numbers start at 1, and adding p moves a channel on to the next
                    // instrument with each pattern.
                    cell.instrument = uint8_t(1 + (c + p) % SAMPLES);
                    cell.volume = 40;
                }
        m.patterns.push_back(pat);
        m.orders.push_back(uint8_t(p));
    }
    return modgen::WriteIt(m);
}

bool WriteBenchModule(const std::string &path, double seconds, int kilobytes, int variant) {
    return WriteBytes(path, BenchModule(seconds, kilobytes, variant));
}
