// The three hidden controls, the last pointer position and the hover flags the frame
// composition reads. Positions are client-area pixels.
#pragma once
#include <cstdint>

struct HotSpot {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
};

// Disjoint by construction: row 142 separates Next from Play/Pause in their shared columns.
constexpr HotSpot PREVIOUS_SPOT = {121, 117, 40, 30};
constexpr HotSpot NEXT_SPOT = {182, 110, 38, 32};
constexpr HotSpot PLAY_PAUSE_SPOT = {191, 142, 33, 34};

// Strict on all four sides: the boundary lines lie outside the spot.
bool PointInHotSpot(const HotSpot &spot, int32_t x, int32_t y);

struct PointerState {
    int32_t x;
    int32_t y;
    uint8_t hoverPrev;
    uint8_t hoverNext;
    uint8_t hoverPlay;
};

extern PointerState pointerState;  // written only here; all zero at start

// position is a pointer message's packed value: x in the low 16 bits, y in the high 16.
void RecordPointer(uint32_t position);
void ClearHover();   // on leave or capture loss; the position stays
void UpdateHover();  // once per frame; writes all three flags

enum class ClickAction { Previous, Next, TogglePause, Drag };

ClickAction HitTestClick(int32_t x, int32_t y);
