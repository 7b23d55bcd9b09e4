// The playlist's pieces take different arcs: how they open, break, build and end, and how
// many breaks they have, differ across the set, and no piece runs three choruses together;
// each has a band of its own, and lines a listener can follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "playlist.h"

using namespace modgen;

TEST(Arcs, ThePlaylistOpensBreaksAndEndsInSeveralWaysWithAtMostTwoChorusesInARow) {
    std::set<std::string> intros, endings, builds, breakdowns;
    std::set<int> breakCounts;
    for (const PlaylistEntry &entry : PLAYLIST) {
        SCOPED_TRACE(entry.file);
        PieceOutline o;
        Compose(entry.plan, "t", "c", &o);
        ASSERT_GE(o.sections.size(), 4u);
        EXPECT_EQ(o.sections.front().part, 'I');
        EXPECT_EQ(o.sections.back().part, 'O');
        int breaks = 0, inARow = 0;
        for (const PieceOutline::Span &s : o.sections) {
            inARow = s.part == 'B' ? inARow + 1 : 0;
            EXPECT_LE(inARow, 2);
            breaks += s.part == 'K';
            if (s.part == 'U') builds.insert(o.build);
            if (s.part == 'K') breakdowns.insert(o.breakdown);
        }
        intros.insert(o.intro);
        endings.insert(o.ending);
        breakCounts.insert(breaks);
    }
    EXPECT_EQ(breakCounts, (std::set<int>{0, 1, 2}));
    EXPECT_GE(intros.size(), 3u);
    EXPECT_GE(endings.size(), 3u);
    EXPECT_GE(builds.size(), 3u);
    EXPECT_GE(breakdowns.size(), 2u);
}

namespace {

struct Composed {
    PieceOutline outline;
    ItModule module;
};

const std::vector<Composed> &AllPieces() {
    static const std::vector<Composed> pieces = [] {
        std::vector<Composed> v;
        for (const PlaylistEntry &entry : PLAYLIST) {
            Composed c;
            c.module = Compose(entry.plan, "t", "c", &c.outline);
            v.push_back(std::move(c));
        }
        return v;
    }();
    return pieces;
}

bool Has(const std::string &band, const std::string &role) {
    return (" " + band + " ").find(" " + role + " ") != std::string::npos;
}

// Each channel's notes (1..119) in the order the module plays them.
std::vector<std::vector<int>> NotesByChannel(const ItModule &m, int *rows) {
    std::vector<std::vector<int>> notes(CHANNELS);
    *rows = 0;
    for (uint8_t order : m.orders) {
        const ItPattern &pat = m.patterns[order];
        *rows += pat.rows;
        for (int r = 0; r < pat.rows; ++r)
            for (int ch = 0; ch < CHANNELS; ++ch)
                if (int n = pat.At(r, ch).note; n >= 0 && n < 120) notes[ch].push_back(n);
    }
    return notes;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
}

}  // namespace

// Line-ups differ: no more than three pieces share one, some play without drums, some
// drum without kick or hats, and a role a piece leaves out writes no note on its channels.
TEST(Bands, PiecesDrawTheirOwnLineUpsAndAbsentRolesStaySilent) {
    std::map<std::string, int> alike;
    int drumless = 0, partKit = 0;
    for (size_t i = 0; i < PLAYLIST_SIZE; ++i) {
        SCOPED_TRACE(PLAYLIST[i].file);
        const Composed &c = AllPieces()[i];
        const std::string &band = c.outline.band;
        ++alike[band];
        drumless += !Has(band, "drums");
        partKit += Has(band, "drums") && (!Has(band, "kick") || !Has(band, "hats"));
        int rows;
        std::vector<std::vector<int>> notes = NotesByChannel(c.module, &rows);
        const struct {
            const char *role;
            std::vector<int> channels;
        } ROLES[] = {
            {"drums", {KICK, SNARE, HAT, PERC}},
            {"kick", {KICK}},
            {"hats", {HAT}},
            {"bass", {BASS}},
            {"pad", {PAD1, PAD2, PAD3}},
            {"arp", {ARP, ARP_ECHO}},
            {"echo", {LEAD_ECHO}},
        };
        for (const auto &role : ROLES) {
            if (Has(band, role.role)) continue;
            for (int ch : role.channels) EXPECT_TRUE(notes[ch].empty()) << role.role;
        }
        EXPECT_TRUE(Has(band, "lead"));
        int padChannels = 0;
        for (int ch : {PAD1, PAD2, PAD3}) padChannels += !notes[ch].empty();
        EXPECT_LE(padChannels, 2) << "a third channel of chord blocks";
    }
    for (const auto &[band, count] : alike) EXPECT_LE(count, 3) << band;
    EXPECT_GE(drumless, 3);
    EXPECT_GE(partKit, 3);
}

// The loudest stretch is planned late in at most half of the pieces, a global fade ends at
// most a third, and only a fade writes global volume.
TEST(Arcs, PeaksAndEndingsAreMixedAcrossThePlaylist) {
    int rising = 0, fades = 0;
    std::set<std::string> endings;
    for (size_t i = 0; i < PLAYLIST_SIZE; ++i) {
        SCOPED_TRACE(PLAYLIST[i].file);
        const Composed &c = AllPieces()[i];
        rising += std::string(c.outline.arc) == "rising";
        bool fade = std::string(c.outline.ending) == "fade";
        fades += fade;
        endings.insert(c.outline.ending);
        bool globalVolume = false;
        for (const ItPattern &pat : c.module.patterns)
            for (const ItCell &cell : pat.cells) globalVolume |= cell.command == FX('V');
        EXPECT_EQ(globalVolume, fade);
    }
    EXPECT_LE(rising, PLAYLIST_SIZE / 2);
    EXPECT_LE(fades, PLAYLIST_SIZE / 3);
    EXPECT_GE(endings.size(), 4u);
}

// Lines a listener can follow: across the playlist the median piece plays at most 13 notes
// a second, and its lead repeats notes often and leaps by a fourth or more seldom.
TEST(Lines, NotesPerSecondRepeatsAndLeapsStayWithinWhatASingerDoes) {
    std::vector<double> perSecond, repeats, leaps;
    for (size_t i = 0; i < PLAYLIST_SIZE; ++i) {
        const Composed &c = AllPieces()[i];
        int rows;
        std::vector<std::vector<int>> notes = NotesByChannel(c.module, &rows);
        size_t total = 0;
        for (const std::vector<int> &ch : notes) total += ch.size();
        perSecond.push_back(double(total) / (rows * 15.0 / PLAYLIST[i].plan.bpm));
        const std::vector<int> &lead = notes[LEAD];
        int same = 0, wide = 0;
        for (size_t k = 1; k < lead.size(); ++k) {
            same += lead[k] == lead[k - 1];
            wide += std::abs(lead[k] - lead[k - 1]) >= 5;
        }
        ASSERT_GT(lead.size(), 50u) << PLAYLIST[i].file;
        repeats.push_back(double(same) / double(lead.size() - 1));
        leaps.push_back(double(wide) / double(lead.size() - 1));
    }
    EXPECT_LE(Median(perSecond), 13.0);
    EXPECT_GE(Median(repeats), 0.15);
    EXPECT_LE(Median(leaps), 0.22);
}

// A piece's mix moves how it is balanced, never what it plays: without its mix a piece has
// the same band, form, arc and ending, and every line but the kick and hats the same notes.
TEST(Mixes, APiecesMixLeavesItsBandFormAndLinesAlone) {
    for (size_t i = 0; i < PLAYLIST_SIZE; ++i) {
        SCOPED_TRACE(PLAYLIST[i].file);
        const Composed &mixed = AllPieces()[i];
        TrackPlan plain = PLAYLIST[i].plan;
        plain.mix = Mix{};
        PieceOutline o;
        ItModule m = Compose(plain, "t", "c", &o);
        EXPECT_EQ(o.band, mixed.outline.band);
        EXPECT_STREQ(o.intro, mixed.outline.intro);
        EXPECT_STREQ(o.ending, mixed.outline.ending);
        EXPECT_STREQ(o.arc, mixed.outline.arc);
        ASSERT_EQ(o.sections.size(), mixed.outline.sections.size());
        for (size_t k = 0; k < o.sections.size(); ++k)
            EXPECT_EQ(o.sections[k].part, mixed.outline.sections[k].part);
        int rows, mixedRows;
        std::vector<std::vector<int>> notes = NotesByChannel(m, &rows);
        std::vector<std::vector<int>> mixedNotes = NotesByChannel(mixed.module, &mixedRows);
        EXPECT_EQ(rows, mixedRows);
        for (int ch = 0; ch < CHANNELS; ++ch) {
            if (ch == KICK || ch == HAT) continue;
            EXPECT_EQ(notes[ch], mixedNotes[ch]) << "channel " << ch;
        }
    }
}
