// Every committed track renders the same on every load: two module objects made from the
// same bytes give the same samples, so a restart sounds like a fresh load and the mix
// figures measured on one render hold for the next.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <string>
#include <vector>

#include "byte_files.h"
#include "playlist.h"

namespace {

class RepeatRender : public testing::TestWithParam<int> {};

TEST_P(RepeatRender, TwoLoadsGiveTheSameSamples) {
    const char *file = modgen::PLAYLIST[GetParam()].file;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadBytes(std::string(LUNVARK_SOURCE_DIR "/music/") + file, bytes));
    std::unique_ptr<openmpt::module> a, b;
    ASSERT_NO_THROW(a = std::make_unique<openmpt::module>(bytes));
    ASSERT_NO_THROW(b = std::make_unique<openmpt::module>(bytes));
    constexpr int RATE = 44100;
    constexpr size_t BLOCK = 4096;
    std::vector<float> la(BLOCK), ra(BLOCK), lb(BLOCK), rb(BLOCK);
    size_t frames = 0;
    for (;;) {
        size_t na = a->read(RATE, BLOCK, la.data(), ra.data());
        size_t nb = b->read(RATE, BLOCK, lb.data(), rb.data());
        ASSERT_EQ(na, nb) << "one load ends at " << double(frames + std::min(na, nb)) / RATE
                          << " s, the other later";
        for (size_t i = 0; i < na; ++i)
            ASSERT_TRUE(la[i] == lb[i] && ra[i] == rb[i])
                << "first difference at " << double(frames + i) / RATE << " s";
        frames += na;
        if (na == 0) break;
    }
    EXPECT_GT(frames, size_t(60 * RATE)) << "rendered too little to compare";
}

INSTANTIATE_TEST_SUITE_P(EveryTrack, RepeatRender, testing::Range(0, modgen::PLAYLIST_SIZE),
                         [](const testing::TestParamInfo<int> &info) {
                             std::string name = modgen::PLAYLIST[info.param].file;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
