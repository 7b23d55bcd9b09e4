/*
 * Walks a module's patterns in playing order and gathers statistics on its lead, harmony and
 * drums. One pass over the rows tracks what each channel is sounding, tests lead notes against
 * that chord and collects one-bar rhythms; the shares are worked out afterwards from those counts.
 */
#include "score.h"

#include <algorithm>
#include <libopenmpt/libopenmpt.hpp>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "composer.h"

namespace modgen {

ScoreFigures ReadScore(const std::vector<uint8_t> &bytes) {
    ScoreFigures f;
    // Takes libopenmpt's log messages, which would otherwise go to its default stream.
    std::ostringstream quiet;
    std::unique_ptr<openmpt::module> mod;
    try {
        mod = std::make_unique<openmpt::module>(bytes, quiet);
    } catch (const openmpt::exception &) {
        return f;
    }
    constexpr int BAR = 16;
    // libopenmpt numbers notes from 1 (C-0); above 120 are note-off, cut and fade.
    auto noteAt = [&](int pat, int row, int ch) {
        return int(
            mod->get_pattern_row_channel_command(pat, row, ch, openmpt::module::command_note));
    };
    // The last note of each channel, 0 when silent. Empty cells leave it alone, so held notes
    // still count as part of the harmony.
    int sounding[CHANNELS] = {};
    std::string chipChord;  // the J parameter on the first pad, when chords are arpeggiated
    std::vector<int> lead;
    int onBeat = 0, agreeing = 0, onStrong = 0, agreeingStrong = 0, row = 0;
    std::map<uint32_t, int> rhythms;
    std::set<std::string> drumBars;
    uint32_t rhythm = 0;
    std::string drums;
    for (int o = 0; o < mod->get_num_orders(); ++o) {
        int pat = mod->get_order_pattern(o);
        // row runs on across patterns, so beats and bars are counted from the start of the song,
        // not of each pattern.
        for (int r = 0; r < mod->get_pattern_num_rows(pat); ++r, ++row) {
            // All channels are updated before the lead is judged, so a chord struck on the same
            // row as the lead note counts.
            for (int ch = 0; ch < CHANNELS; ++ch) {
                int n = noteAt(pat, r, ch);
                if (n >= 1 && n <= 120)
                    sounding[ch] = n;
                else if (n > 120)
                    sounding[ch] = 0;
            }
            std::string fx = mod->format_pattern_row_channel_command(
                pat, r, PAD1, openmpt::module::command_effect);
            if (fx == "J")
                chipChord = mod->format_pattern_row_channel_command(
                    pat, r, PAD1, openmpt::module::command_parameter);
            int n = noteAt(pat, r, LEAD);
            if (n >= 1 && n <= 120) {
                lead.push_back(n);
                // One bit per sixteenth: lead notes on steps 0, 4 and 8 give 0x111. Pitch plays no
                // part in the rhythm.
                rhythm |= 1u << (row % BAR);
                if (row % 4 == 0) {
                    std::set<int> chord;
                    for (int ch : {BASS, PAD1, PAD2, PAD3})
                        if (sounding[ch]) chord.insert(sounding[ch] % 12);
                    if (!chipChord.empty() && sounding[PAD1]) {
                        // The two hex digits are semitones above the pad's note: 47 over note 60
                        // adds 64 and 67, giving pitch classes 0, 4 and 7.
                        int j = std::stoi(chipChord, nullptr, 16);
                        chord.insert((sounding[PAD1] + (j >> 4)) % 12);
                        chord.insert((sounding[PAD1] + (j & 15)) % 12);
                    }
                    // With no harmony sounding there is nothing to agree with, so the note is left
                    // out of both shares.
                    if (!chord.empty()) {
                        bool in = chord.count(n % 12);
                        ++onBeat;
                        agreeing += in;
                        if (row % 8 == 0) ++onStrong, agreeingStrong += in;
                    }
                }
            }
            // Kick and snare alternate, giving 32 characters a bar, so equal strings mean equal
            // patterns on both channels.
            for (int ch : {KICK, SNARE}) drums += noteAt(pat, r, ch) ? 'x' : '.';
            // A bar is filed on its last row, so an incomplete bar at the end is not counted. Bars
            // without lead or drum notes are skipped too.
            if (row % BAR == BAR - 1) {
                if (rhythm) ++rhythms[rhythm];
                if (drums.find('x') != std::string::npos) drumBars.insert(drums);
                rhythm = 0;
                drums.clear();
            }
        }
    }
    f.leadNotes = int(lead.size());
    if (!lead.empty())
        f.leadRange = *std::max_element(lead.begin(), lead.end()) -
                      *std::min_element(lead.begin(), lead.end());
    int steps = 0, leaps = 0;
    // Intervals join successive lead notes even across rests; a repeated note counts as stepwise.
    for (size_t i = 1; i < lead.size(); ++i) {
        int d = std::abs(lead[i] - lead[i - 1]);
        steps += d <= 2;
        leaps += d > 7;
    }
    if (lead.size() > 1) {
        f.stepwise = double(steps) / double(lead.size() - 1);
        f.leaps = double(leaps) / double(lead.size() - 1);
    }
    f.onChordBeats = onBeat ? double(agreeing) / onBeat : 0;
    f.onChordStrong = onStrong ? double(agreeingStrong) / onStrong : 0;
    int bars = 0, repeated = 0;
    for (auto &[pattern, count] : rhythms) {
        bars += count;
        // Every bar of a recurring rhythm counts, the first included: rhythms heard 3, 1 and 1
        // times give 3 of 5, or 0.6.
        repeated += count > 1 ? count : 0;
    }
    f.repeatedRhythms = bars ? double(repeated) / bars : 0;
    f.distinctRhythms = int(rhythms.size());
    f.distinctDrumBars = int(drumBars.size());
    return f;
}

}  // namespace modgen
