#include "shiver.h"

constinit uint32_t ShiverGenerator = 1;  // static, so it holds before any code runs

// Unsigned arithmetic wraps at 2^32 by definition; bit 31 of the state never reaches the output.
uint32_t ShiverNext() {
    ShiverGenerator = ShiverGenerator * 214013u + 2531011u;
    return (ShiverGenerator >> 16) & 0x7FFFu;
}

void ShiverSeed(uint32_t value) { ShiverGenerator = value; }
