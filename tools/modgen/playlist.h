// The 30 pieces of the playlist: the musical plan of each slot, and building a slot's
// finished module from it and its line of the track list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "composer.h"
#include "track_list.h"

namespace modgen {

constexpr int PLAYLIST_SIZE = 30;

struct PlaylistEntry {
    const char *file;  // as the track table names it, inside music/
    TrackPlan plan;
};

extern const PlaylistEntry PLAYLIST[PLAYLIST_SIZE];

// The plan's module as written to music/: composed, then mixed to the playlist's loudness.
std::vector<uint8_t> BuildTrack(const TrackPlan &plan, const TrackListLine &line);

const char *KeyName(const TrackPlan &plan);

}  // namespace modgen
