// The frame's geometry: where each layer's mark lies on its sheet and where it lands in the
// window before its shiver. The composition draws from these; the artwork tool draws the
// sheets and the face to them, and the tests judge the pictures by them.
#pragma once
#include <cstdint>

#include "track_table.h"

struct LayerPlace {
    TitleRect source;  // on the control sheet; the title layer takes the current track's
    int32_t baseX;
    int32_t baseY;
};

constexpr LayerPlace LOGO_LAYER = {{92, 56, 0, 0}, 230, 111};
constexpr LayerPlace PREVIOUS_LABEL_LAYER = {{32, 15, 132, 6}, 130, 107};
constexpr LayerPlace NEXT_LABEL_LAYER = {{30, 11, 95, 7}, 192, 104};
constexpr LayerPlace PAUSE_GLYPH_LAYER = {{21, 17, 100, 30}, 196, 146};
constexpr LayerPlace PLAY_GLYPH_LAYER = {{18, 18, 123, 29}, 201, 151};
constexpr LayerPlace TITLE_LAYER = {{}, 85, 215};

// The marks of the control sheet, in the order the frame draws them.
constexpr const LayerPlace *CONTROL_SHEET_LAYERS[] = {
    &LOGO_LAYER, &PREVIOUS_LABEL_LAYER, &NEXT_LABEL_LAYER, &PAUSE_GLYPH_LAYER, &PLAY_GLYPH_LAYER,
};

// A layer lands at most this many pixels right of and below its base.
constexpr int32_t SHIVER_REACH = 1;
