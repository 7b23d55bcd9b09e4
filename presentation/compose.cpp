// Start at LAYERS: the frame is the face plus whichever of these rows hold, in this order.
#include "compose.h"

#include "hot_spots.h"
#include "layers.h"
#include "shiver.h"
#include "surface.h"
#include "track_table.h"
#include "transport.h"

ArtSurfaces artSurfaces = {};

static bool Always() { return true; }
static bool HoverPrev() { return pointerState.hoverPrev; }
static bool HoverNext() { return pointerState.hoverNext; }
static bool HoverPlayWhilePlaying() { return pointerState.hoverPlay && playerState.playing; }
static bool HoverPlayWhilePaused() { return pointerState.hoverPlay && !playerState.playing; }

struct Layer {
    Surface *ArtSurfaces::*sheet;
    const LayerPlace *place;
    bool currentTitle;  // the source is the current track's title rectangle instead
    bool (*drawn)();
};

// The pause glyph shows while playing (a press pauses), the play glyph while paused.
constexpr Layer LAYERS[] = {
    {&ArtSurfaces::controlSurface, &LOGO_LAYER, false, Always},
    {&ArtSurfaces::controlSurface, &PREVIOUS_LABEL_LAYER, false, HoverPrev},
    {&ArtSurfaces::controlSurface, &NEXT_LABEL_LAYER, false, HoverNext},
    {&ArtSurfaces::controlSurface, &PAUSE_GLYPH_LAYER, false, HoverPlayWhilePlaying},
    {&ArtSurfaces::controlSurface, &PLAY_GLYPH_LAYER, false, HoverPlayWhilePaused},
    {&ArtSurfaces::titleSurface, &TITLE_LAYER, true, Always},
};

// A layer not drawn takes no draws, so what the later layers receive depends on the hover
// flags; the order of the table and of the two draws is part of the behaviour.
void ComposeFrame() {
    Blit(artSurfaces.backSurface, 0, 0, artSurfaces.backWidth, artSurfaces.backHeight,
         artSurfaces.faceSurface, 0, 0, BlitMode::Copy);
    for (const Layer &layer : LAYERS) {
        if (!layer.drawn()) continue;
        const int32_t dy = ShiverOffset(ShiverNext());
        const int32_t dx = ShiverOffset(ShiverNext());
        const TitleRect source = layer.currentTitle ? TrackTable[playerState.currentTrack].titleRect
                                                    : layer.place->source;
        Blit(artSurfaces.backSurface, layer.place->baseX + dx, layer.place->baseY + dy,
             source.width, source.height, artSurfaces.*layer.sheet, source.srcX, source.srcY,
             BlitMode::Or);
    }
    PresentBackBuffer();
}
