// music/tracks.tsv: what each playlist slot is called and who it is credited to.
#pragma once
#include <string>
#include <vector>

struct TrackListLine {
    int slot;
    std::string file, title, credit;
};

// The header "slot\tfile\ttitle\tcredit", then exactly one line per slot of the track table
// in slot order, each of four tab-separated fields; false, with the reason in error, for
// anything else.
bool ReadTrackList(const std::string &path, std::vector<TrackListLine> &lines, std::string &error);
