/*
 * Parses the track list row by row and stops at the first departure with a message. Accepted rows
 * are appended as they pass, so a later failure leaves a partial list, while a bad header leaves
 * the caller's old lines untouched.
 */
#include "track_list.h"

#include <fstream>
#include <sstream>

#include "track_table.h"

constexpr const char *HEADER = "slot\tfile\ttitle\tcredit";
constexpr size_t SLOTS = TRACK_COUNT;

bool ReadTrackList(const std::string &path, std::vector<TrackListLine> &lines, std::string &error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string row;
    if (!std::getline(in, row) || row != HEADER) {
        error = "unexpected header in " + path;
        return false;
    }
    lines.clear();
    while (std::getline(in, row)) {
        const std::string slot = std::to_string(lines.size());
        if (lines.size() == SLOTS) {
            error = path + " lists more than " + std::to_string(SLOTS) + " slots";
            return false;
        }
        std::vector<std::string> fields;
        std::istringstream split(row);
        // A trailing tab yields no final empty field, so a row with an empty credit splits into
        // three and is rejected.
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        if (fields.size() != 4) {
            error = "malformed line: " + row;
            return false;
        }
        if (fields[0] != slot) {
            error = "line " + std::to_string(lines.size() + 2) + " should be slot " + slot;
            return false;
        }
        lines.push_back({static_cast<int>(lines.size()), fields[1], fields[2], fields[3]});
    }
    if (lines.size() != SLOTS) {
        error = path + " must list exactly " + std::to_string(SLOTS) + " slots";
        return false;
    }
    return true;
}
