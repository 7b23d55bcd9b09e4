#include "track_table.h"

const TrackEntry TrackTable[TRACK_COUNT] = {
    {"music/aurora.it", {151, 72, 0, 0}},
    {"music/driftwood.it", {122, 68, 27, 78}},
    {"music/neonrain.it", {147, 71, 151, 1}},
    {"music/glasshour.it", {116, 75, 160, 75}},
    {"music/kites.it", {92, 57, 476, 347}},
    {"music/lanterns.it", {122, 51, 12, 468}},
    {"music/tidepool.it", {129, 64, 154, 166}},
    {"music/emberline.it", {93, 65, 311, 459}},
    {"music/starfield.it", {119, 73, 285, 90}},
    {"music/moss.it", {96, 72, 297, 168}},
    {"music/copperwire.it", {103, 66, 470, 272}},
    {"music/nightbus.it", {148, 59, 426, 38}},
    {"music/ferns.it", {93, 62, 176, 461}},
    {"music/quicksilver.it", {118, 74, 8, 160}},
    {"music/halflight.it", {120, 65, 15, 393}},
    {"music/orchard.it", {84, 68, 300, 8}},
    {"music/pinball.it", {107, 52, 5, 328}},
    {"music/saltflats.it", {96, 51, 170, 395}},
    {"music/skyline.it", {146, 67, 293, 316}},
    {"music/velvet.it", {108, 57, 456, 202}},
    {"music/wildfire.it", {107, 64, 457, 474}},
    {"music/zephyr.it", {138, 66, 292, 244}},
    {"music/icicle.it", {112, 60, 311, 389}},
    {"music/paperboat.it", {129, 77, 162, 524}},
    {"music/cobalt.it", {94, 62, 468, 117}},
    {"music/firefly.it", {126, 72, 160, 231}},
    {"music/lullaby.it", {123, 65, 153, 320}},
    {"music/monsoon.it", {139, 53, 18, 538}},
    {"music/gears.it", {106, 60, 473, 404}},
    {"music/homeward.it", {97, 68, 15, 236}},
};

HMUSIC TrackHandles[TRACK_COUNT];

void LoadPlaylist() {
    for (int32_t slot = 0; slot < TRACK_COUNT; ++slot)
        TrackHandles[slot] = BASS_MusicLoad(FALSE, TrackTable[slot].modulePath, 0, 0, 0, 0);
}
