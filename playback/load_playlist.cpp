// Loading the playlist: the track table's engine call, kept apart from the table's data so
// that what only reads the table links without an engine.
#include "track_table.h"

HMUSIC TrackHandles[TRACK_COUNT];

void LoadPlaylist() {
    for (int32_t slot = 0; slot < TRACK_COUNT; ++slot)
        TrackHandles[slot] = BASS_MusicLoad(FALSE, TrackTable[slot].modulePath, 0, 0, 0, 0);
}
