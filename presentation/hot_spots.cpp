#include "hot_spots.h"

PointerState pointerState = {0, 0, 0, 0, 0};

// One row per control, in the order a press is tested; the hover flags come from the same
// spots, so a label lights up exactly where a press would select its control.
struct Control {
    const HotSpot *spot;
    ClickAction action;
    uint8_t PointerState::*hover;
};

constexpr Control CONTROLS[] = {
    {&PREVIOUS_SPOT, ClickAction::Previous, &PointerState::hoverPrev},
    {&NEXT_SPOT, ClickAction::Next, &PointerState::hoverNext},
    {&PLAY_PAUSE_SPOT, ClickAction::TogglePause, &PointerState::hoverPlay},
};

bool PointInHotSpot(const HotSpot &spot, int32_t x, int32_t y) {
    return x > spot.left && y > spot.top && x < spot.left + spot.width &&
           y < spot.top + spot.height;
}

// Both halves are read as unsigned 16-bit, so a pointer just left of or above the window
// lands at 65535, far outside every spot, never at -1.
void RecordPointer(uint32_t position) {
    pointerState.x = static_cast<int32_t>(position & 0xFFFFu);
    pointerState.y = static_cast<int32_t>(position >> 16);
}

void ClearHover() {
    for (const Control &control : CONTROLS) pointerState.*control.hover = 0;
}

void UpdateHover() {
    for (const Control &control : CONTROLS)
        pointerState.*control.hover = PointInHotSpot(*control.spot, pointerState.x, pointerState.y);
}

ClickAction HitTestClick(int32_t x, int32_t y) {
    for (const Control &control : CONTROLS)
        if (PointInHotSpot(*control.spot, x, y)) return control.action;
    return ClickAction::Drag;
}
