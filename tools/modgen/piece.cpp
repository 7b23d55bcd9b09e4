/*
 * Turns scale degrees into semitone notes, snaps degrees to the current chord and writes cells
 * into the grid.
 */
#include "piece.h"

namespace modgen {
namespace {

constexpr int MAJOR_SCALE[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int MINOR_SCALE[7] = {0, 2, 3, 5, 7, 8, 10};

}  // namespace

int Key::Note(int degree, const Chord &chord) const {
    // Roots above 6 drop an octave: A (9) starts at 57, not 69, so tonics stay within 54 to 66.
    int base = 60 + (root > 6 ? root - 12 : root);
    const int *scale = minor ? MINOR_SCALE : MAJOR_SCALE;
    int n = base + 12 * Div7(degree) + scale[Mod7(degree)];
    if (minor && chord.raised && Mod7(degree) == 6) ++n;
    return n;
}

bool IsChordTone(const Chord &c, int degree) {
    int d = Mod7(degree - c.degree);
    return d == 0 || d == 2 || d == 4;
}

int NearestChordTone(const Chord &c, int degree) {
    // Nearest offset first, upward on a tie: over chord degree 0, degree 1 becomes 2, not 0.
    for (int off : {0, 1, -1, 2, -2, 3, -3})
        if (IsChordTone(c, degree + off)) return degree + off;
    return degree;
}

void Put(Piece &p, int row, int ch, int note, int instrument, int volume, uint8_t fx,
         uint8_t param) {
    // Rows outside the grid are dropped, so echoes may run past the end.
    if (row < 0 || row >= p.Rows()) return;
    ItCell &c = p.At(row, ch);
    c.note = note;
    c.instrument = uint8_t(instrument);
    c.volume = volume < 0 ? -1 : std::clamp(volume, 0, 64);
    // An fx of 0 keeps the cell's earlier effect, though note, instrument and volume are
    // overwritten.
    if (fx) c.command = fx, c.param = param;
}

void PutEffect(Piece &p, int row, int ch, uint8_t fx, uint8_t param) {
    if (row < 0 || row >= p.Rows()) return;
    ItCell &c = p.At(row, ch);
    if (c.command == 0) c.command = fx, c.param = param;
}

}  // namespace modgen
