#include "shiver.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Read during dynamic initialisation, before any test runs: the state must already be there.
const uint32_t generatorAtStart = ShiverGenerator;

// Known answers worked out by hand from the step's constants.
TEST(ShiverGenerator, StartsAtOneWithFirstOutput41) {
    EXPECT_EQ(generatorAtStart, 1u);
    ShiverSeed(1);
    EXPECT_EQ(ShiverNext(), 41u);
}

TEST(ShiverGenerator, TwelveOutputsGiveTheKnownOffsetsAndWanderSteps) {
    const std::vector<int32_t> offsets = {1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1};
    const std::vector<int32_t> steps = {+1, +1, 0, 0, +1, 0, -1, -1, 0, +1, +1, +1};
    ShiverSeed(1);
    std::vector<int32_t> gotOffsets, gotSteps;
    for (int i = 0; i < 12; ++i) {
        const uint32_t output = ShiverNext();
        gotOffsets.push_back(ShiverOffset(output));
        gotSteps.push_back(WanderDelta(output));
    }
    EXPECT_EQ(gotOffsets, offsets);
    EXPECT_EQ(gotSteps, steps);
}

struct StepCase {
    uint32_t from;
    uint32_t state;
    uint32_t output;
};

TEST(ShiverGenerator, StepWrapsAndDropsBit31) {
    const StepCase cases[] = {
        {0u, 0x00269EC3u, 38u},              // increment only
        {0xFFFFFFFFu, 0x00235AC6u, 35u},     // the product wraps past 2^32
        {0x0029E2C0u, 0xC823F683u, 18467u},  // second step from 1: bit 31 set, not in output
    };
    for (const StepCase &c : cases) {
        ShiverSeed(c.from);
        const uint32_t output = ShiverNext();
        EXPECT_EQ(ShiverGenerator, c.state) << std::hex << c.from;
        EXPECT_EQ(output, c.output) << std::hex << c.from;
        EXPECT_LE(output, 32767u);
    }
}

TEST(ShiverGenerator, WanderStepDrawsVerticalFirst) {
    struct Case {
        int drawsBefore;
        int32_t dy, dx;
    };
    const Case cases[] = {{0, +1, +1}, {4, +1, 0}};
    for (const Case &c : cases) {
        ShiverSeed(1);
        for (int i = 0; i < c.drawsBefore; ++i) ShiverNext();
        const int32_t dy = WanderDelta(ShiverNext());
        const int32_t dx = WanderDelta(ShiverNext());
        EXPECT_EQ(dy, c.dy) << c.drawsBefore;
        EXPECT_EQ(dx, c.dx) << c.drawsBefore;
    }
}

}  // namespace
