#include "track_table.h"

const TrackEntry TrackTable[TRACK_COUNT] = {
    {"music/aurora.it", {151, 72, 0, 0}},
    {"music/lullaby.it", {122, 68, 27, 78}},
    {"music/nightbus.it", {147, 71, 151, 1}},
    {"music/kites.it", {116, 75, 160, 75}},
    {"music/saltflats.it", {92, 57, 476, 347}},
    {"music/halflight.it", {122, 51, 12, 468}},
    {"music/pinball.it", {129, 64, 154, 166}},
    {"music/copperwire.it", {93, 65, 311, 459}},
    {"music/homeward.it", {119, 73, 285, 90}},
    {"music/icicle.it", {96, 72, 297, 168}},
    {"music/skyline.it", {103, 66, 470, 272}},
    {"music/quicksilver.it", {148, 59, 426, 38}},
    {"music/driftwood.it", {93, 62, 176, 461}},
    {"music/wildfire.it", {118, 74, 8, 160}},
    {"music/paperboat.it", {120, 65, 15, 393}},
    {"music/gears.it", {84, 68, 300, 8}},
    {"music/starfield.it", {107, 52, 5, 328}},
    {"music/monsoon.it", {96, 51, 170, 395}},
    {"music/glasshour.it", {146, 67, 293, 316}},
    {"music/zephyr.it", {108, 57, 456, 202}},
    {"music/moss.it", {107, 64, 457, 474}},
    {"music/neonrain.it", {138, 66, 292, 244}},
    {"music/orchard.it", {112, 60, 311, 389}},
    {"music/emberline.it", {129, 77, 162, 524}},
    {"music/velvet.it", {94, 62, 468, 117}},
    {"music/cobalt.it", {126, 72, 160, 231}},
    {"music/lanterns.it", {123, 65, 153, 320}},
    {"music/firefly.it", {139, 53, 18, 538}},
    {"music/tidepool.it", {106, 60, 473, 404}},
    {"music/ferns.it", {97, 68, 15, 236}},
};

HMUSIC TrackHandles[TRACK_COUNT];

void LoadPlaylist() {
    for (int32_t slot = 0; slot < TRACK_COUNT; ++slot)
        TrackHandles[slot] = BASS_MusicLoad(FALSE, TrackTable[slot].modulePath, 0, 0, 0, 0);
}
