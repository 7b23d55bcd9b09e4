// Whole files as bytes, for the tools, the benchmarks and the tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The whole file, however its size is reported (files under /proc say 0); false when it
// cannot be opened or read.
bool ReadBytes(const std::string &path, std::vector<uint8_t> &bytes);

// Replaces the file with bytes; false unless every byte was written and the file closed.
bool WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes);
