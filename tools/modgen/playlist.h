// The 30 pieces of the playlist: the musical plan of each slot, the track list that names
// them (music/tracks.tsv), and building a slot's finished module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "composer.h"

namespace modgen {

constexpr int PLAYLIST_SIZE = 30;

struct PlaylistEntry {
    const char *file;  // as the track table names it, inside music/
    TrackPlan plan;
};

extern const PlaylistEntry PLAYLIST[PLAYLIST_SIZE];

struct TrackListLine {
    int slot;
    std::string file, title, credit;
};

// Reads slot, file, title and credit from the tab-separated track list; false (with a
// reason in error) when it is missing, malformed, or disagrees with PLAYLIST's files.
bool ReadTrackList(const std::string &path, std::vector<TrackListLine> &lines, std::string &error);

// The slot's module as written to music/: composed, then mixed to the playlist's loudness.
std::vector<uint8_t> BuildTrack(int slot, const TrackListLine &line);

const char *KeyName(const TrackPlan &plan);

}  // namespace modgen
