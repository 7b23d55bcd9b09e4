// Start at LAYERS: the frame is the face plus whichever of these rows hold, in this order.
#include "compose.h"

#include "hot_spots.h"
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
    TitleRect source;   // width, height, srcX, srcY, as the track table gives titles
    bool currentTitle;  // source is the current track's title rectangle instead
    int32_t baseX;
    int32_t baseY;
    bool (*drawn)();
};

// The pause glyph shows while playing (a press pauses), the play glyph while paused.
constexpr Layer LAYERS[] = {
    {&ArtSurfaces::controlSurface, {92, 56, 0, 0}, false, 230, 111, Always},
    {&ArtSurfaces::controlSurface, {32, 15, 132, 6}, false, 130, 107, HoverPrev},
    {&ArtSurfaces::controlSurface, {30, 11, 95, 7}, false, 192, 104, HoverNext},
    {&ArtSurfaces::controlSurface, {21, 17, 100, 30}, false, 196, 146, HoverPlayWhilePlaying},
    {&ArtSurfaces::controlSurface, {18, 18, 123, 29}, false, 201, 151, HoverPlayWhilePaused},
    {&ArtSurfaces::titleSurface, {}, true, 85, 215, Always},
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
        const TitleRect source =
            layer.currentTitle ? TrackTable[playerState.currentTrack].titleRect : layer.source;
        Blit(artSurfaces.backSurface, layer.baseX + dx, layer.baseY + dy, source.width,
             source.height, artSurfaces.*layer.sheet, source.srcX, source.srcY, BlitMode::Or);
    }
    PresentBackBuffer();
}
