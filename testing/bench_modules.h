// Modules shaped like the playlist's for benchmarks: eight channels of 16-bit samples,
// a note on most rows, about `kilobytes` of file for `seconds` of music.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> BenchModule(double seconds, int kilobytes, int variant);
bool WriteBenchModule(const std::string &path, double seconds, int kilobytes, int variant);
