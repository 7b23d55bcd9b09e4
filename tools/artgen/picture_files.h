// The resource file formats: 24-bit bottom-up DIBs and a one-image 256-colour icon.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "raster.h"

struct Rgb8 {
    uint8_t r;
    uint8_t g;
    uint8_t b;
};

uint8_t ToByte(float v);  // 0..1 to 0..255, rounded
std::vector<Rgb8> Quantise(const Image &image);
// Sheets are single-channel, so every stroke pixel is grey by construction.
std::vector<Rgb8> Quantise(const Coverage &coverage, float white);

std::vector<uint8_t> EncodeBmp(int width, int height, const std::vector<Rgb8> &pixels);
// pixels are palette indices, top row first; the palette holds 256 colours.
std::vector<uint8_t> EncodeIcon(int size, const std::vector<uint8_t> &pixels,
                                const std::vector<Rgb8> &palette);

// An 8-bit RGB (3 channels) or RGBA (4) PNG, samples top row first, in stored (uncompressed)
// deflate blocks: large, but any viewer opens it and the bytes never depend on a library.
std::vector<uint8_t> EncodePng(int width, int height, int channels,
                               const std::vector<uint8_t> &samples);

// Reads back what EncodeBmp writes (24-bit, bottom-up, no colour table); false otherwise.
bool DecodeBmp(const std::vector<uint8_t> &file, int &width, int &height,
               std::vector<Rgb8> &pixels);
