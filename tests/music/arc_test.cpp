// The playlist's pieces take different arcs: how they open, break, build and end, and how
// many breaks they have, differ across the set, and no piece runs three choruses together.
#include <gtest/gtest.h>

#include <set>
#include <string>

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
