// modgen check hears what a listener would call faults of playing: each small band fixture
// shows one (the holes one brings its clicks with it), and the clean one shows none.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "check_hearing.h"
#include "test_modules.h"

using namespace modgen;

TEST(HearingCheck, NamesEachFaultOfAFixtureAndNothingElse) {
    const struct Case {
        Flaw flaw;
        std::set<std::string> faults;  // the start of each fault line expected, no others
    } cases[] = {
        {Flaw::None, {}},
        {Flaw::Holes, {"a line falls 30 dB before", "clicks a minute"}},
        {Flaw::Clicks, {"clicks a minute"}},
        {Flaw::ShortLoops, {"50 % of 2 sample loops are shorter than 30 ms"}},
        {Flaw::HardPan, {"channel 1 (lead) sits 94 % left"}},
        {Flaw::BassOffCentre, {"channel 2 (bass) sits 44 % right"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.flaw));
        std::vector<uint8_t> bytes = BandFixture(c.flaw);
        Hearing h = Hear(bytes, Render(bytes));
        std::set<std::string> unmatched = c.faults;
        for (const std::string &fault : Faults(h)) {
            auto hit = std::find_if(unmatched.begin(), unmatched.end(), [&](const std::string &s) {
                return fault.find(s) != std::string::npos;
            });
            EXPECT_NE(hit, unmatched.end()) << "unexpected: " << fault;
            if (hit != unmatched.end()) unmatched.erase(hit);
        }
        for (const std::string &missing : unmatched) ADD_FAILURE() << "not heard: " << missing;
        // The clean fixture's lines are close throughout, so the hole share means something.
        if (c.flaw == Flaw::None) {
            EXPECT_GT(h.closeSuccessions, 50);
        }
    }
}
