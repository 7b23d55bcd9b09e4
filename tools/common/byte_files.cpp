/*
 * Moves whole files between disk and memory in binary mode, so no newline translation alters the
 * bytes.
 */
#include "byte_files.h"

#include <cstdio>

bool ReadBytes(const std::string &path, std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes.clear();
    uint8_t block[65536];
    while (size_t n = std::fread(block, 1, sizeof block, f))
        bytes.insert(bytes.end(), block, block + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing comes first so the handle is released even after a short write.
    return std::fclose(f) == 0 && ok;
}
