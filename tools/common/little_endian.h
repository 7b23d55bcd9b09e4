// Little-endian integers in byte buffers, as the module, picture and sound files lay them out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

inline void PutLe16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void PutLe32(std::vector<uint8_t> &out, uint32_t v) {
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

// Overwrites four bytes already there, for offsets known only once later parts are laid out.
inline void SetLe32(std::vector<uint8_t> &bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint32_t Le16At(const std::vector<uint8_t> &bytes, size_t at) {
    return bytes[at] | static_cast<uint32_t>(bytes[at + 1]) << 8;
}

inline uint32_t Le32At(const std::vector<uint8_t> &bytes, size_t at) {
    return Le16At(bytes, at) | Le16At(bytes, at + 2) << 16;
}
