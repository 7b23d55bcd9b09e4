/*
 * Ties each playlist slot to a module path and to its title's rectangle, then turns the paths into
 * engine handles. One slot number indexes both arrays, so the transport's current track selects
 * the sound and the title drawn together.
 */
#include "track_table.h"

// Row order is play order, and slot 29 wraps to slot 0. Slot 1's title is 122 by 68 pixels, taken
// from (27, 78).
const TrackEntry TrackTable[TRACK_COUNT] = {
    {"music/aurora.it", {151, 72, 0, 0}},
    {"music/homeward.it", {122, 68, 27, 78}},
    {"music/icicle.it", {147, 71, 151, 1}},
    {"music/glasshour.it", {116, 75, 160, 75}},
    {"music/wildfire.it", {92, 57, 476, 347}},
    {"music/driftwood.it", {122, 51, 12, 468}},
    {"music/copperwire.it", {129, 64, 154, 166}},
    {"music/velvet.it", {93, 65, 311, 459}},
    {"music/emberline.it", {119, 73, 285, 90}},
    {"music/paperboat.it", {96, 72, 297, 168}},
    {"music/halflight.it", {103, 66, 470, 272}},
    {"music/saltflats.it", {148, 59, 426, 38}},
    {"music/kites.it", {93, 62, 176, 461}},
    {"music/neonrain.it", {118, 74, 8, 160}},
    {"music/orchard.it", {120, 65, 15, 393}},
    {"music/monsoon.it", {84, 68, 300, 8}},
    {"music/ferns.it", {107, 52, 5, 328}},
    {"music/tidepool.it", {96, 51, 170, 395}},
    {"music/skyline.it", {146, 67, 293, 316}},
    {"music/zephyr.it", {108, 57, 456, 202}},
    {"music/pinball.it", {107, 64, 457, 474}},
    {"music/nightbus.it", {138, 66, 292, 244}},
    {"music/moss.it", {112, 60, 311, 389}},
    {"music/cobalt.it", {129, 77, 162, 524}},
    {"music/starfield.it", {94, 62, 468, 117}},
    {"music/quicksilver.it", {126, 72, 160, 231}},
    {"music/firefly.it", {123, 65, 153, 320}},
    {"music/lanterns.it", {139, 53, 18, 538}},
    {"music/gears.it", {106, 60, 473, 404}},
    {"music/lullaby.it", {97, 68, 15, 236}},
};

HMUSIC TrackHandles[TRACK_COUNT];

void LoadPlaylist() {
    // A failed load leaves 0 in its own slot and the loop goes on, so later tracks keep their
    // numbers.
    for (int32_t slot = 0; slot < TRACK_COUNT; ++slot)
        TrackHandles[slot] = BASS_MusicLoad(FALSE, TrackTable[slot].modulePath, 0, 0, 0, 0);
}
