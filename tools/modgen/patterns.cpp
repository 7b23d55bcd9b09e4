/*
 * Turns the finished grid into the patterns and order list the module stores. Each slice between
 * startRow and endRow is copied out and flattened to a byte key; a key met before only adds
 * another order entry. Cells are copied here, so later edits to the grid do not reach the module.
 */
#include <map>

#include "piece.h"

namespace modgen {

// Cuts the grid into 64-row patterns; identical stretches share one pattern.
void CutPatterns(Piece &p) {
    std::map<std::vector<uint8_t>, int> seen;
    for (int start = p.startRow; start < p.endRow; start += PATTERN_ROWS) {
        int rows = std::min(PATTERN_ROWS, p.endRow - start);
        ItPattern pat(rows, CHANNELS);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < CHANNELS; ++c) pat.At(r, c) = p.At(start + r, c);
        std::vector<uint8_t> cellBytes;
        // The key covers every cell in order, seven bytes each, so slices of different length
        // cannot match. -1 and 255 both mask to 0xFF, hence the separate sign bytes.
        for (const ItCell &c : pat.cells) {
            cellBytes.push_back(uint8_t(c.note & 0xFF));
            cellBytes.push_back(uint8_t(c.note < 0));
            cellBytes.push_back(c.instrument);
            cellBytes.push_back(uint8_t(c.volume & 0xFF));
            cellBytes.push_back(uint8_t(c.volume < 0));
            cellBytes.push_back(c.command);
            cellBytes.push_back(c.param);
        }
        auto it = seen.find(cellBytes);
        if (it == seen.end()) {
            it = seen.emplace(cellBytes, int(p.module.patterns.size())).first;
            p.module.patterns.push_back(std::move(pat));
        }
        p.module.orders.push_back(uint8_t(it->second));
    }
}

}  // namespace modgen
