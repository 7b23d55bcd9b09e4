#include "compose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "hot_spots.h"
#include "layers.h"
#include "memory_surface.h"
#include "shiver.h"
#include "track_table.h"
#include "transport.h"

namespace {

// Each control-sheet layer's rectangle carries its own red bit and the title its green bit,
// on black, so the presented image shows where every layer landed and how much of it came.
struct Mark {
    uint8_t red, green;
};
constexpr Mark LOGO = {0x01, 0}, PREV_LABEL = {0x02, 0}, NEXT_LABEL = {0x04, 0},
               PAUSE_GLYPH = {0x08, 0}, PLAY_GLYPH = {0x10, 0}, TITLE = {0, 0x01};

struct MarkedLayer {
    Mark mark;
    const LayerPlace &layer;
};
constexpr MarkedLayer CONTROL_LAYERS[] = {
    {LOGO, LOGO_LAYER},
    {PREV_LABEL, PREVIOUS_LABEL_LAYER},
    {NEXT_LABEL, NEXT_LABEL_LAYER},
    {PAUSE_GLYPH, PAUSE_GLYPH_LAYER},
    {PLAY_GLYPH, PLAY_GLYPH_LAYER},
};

const TitleRect FIRST_TITLE = TrackTable[0].titleRect, LAST_TITLE = TrackTable[29].titleRect;

constexpr uint8_t BACK_BLUE = 0x5A;  // what the back buffer holds before any face copy

uint8_t FaceBlue(int32_t x, int32_t y) { return static_cast<uint8_t>(x * 7 + y * 13); }

void Fill(Surface &s, int32_t x0, int32_t y0, int32_t width, int32_t height, Rgb color) {
    for (int32_t y = y0; y < y0 + height; ++y)
        for (int32_t x = x0; x < x0 + width; ++x) SetPixel(s, x, y, color);
}

struct Art {
    Surface face, controls, titles, back;
};

// Real sizes; the face's pattern lives in blue only, so red and green are the layers' alone.
Art MarkedArt(TitleRect title) {
    Art art{MakeSurface(349, 367), MakeSurface(177, 57), MakeSurface(580, 602),
            MakeSurface(365, 365, Rgb{0, 0, BACK_BLUE})};
    for (int32_t y = 0; y < 367; ++y)
        for (int32_t x = 0; x < 349; ++x) SetPixel(art.face, x, y, {0, 0, FaceBlue(x, y)});
    for (const MarkedLayer &m : CONTROL_LAYERS) {
        const TitleRect &r = m.layer.source;
        Fill(art.controls, r.srcX, r.srcY, r.width, r.height, {m.mark.red, m.mark.green, 0});
    }
    Fill(art.titles, title.srcX, title.srcY, title.width, title.height,
         {TITLE.red, TITLE.green, 0});
    return art;
}

void Install(Art &art) {
    artSurfaces = {&art.face, &art.controls, &art.titles, &art.back, 365, 365};
}

struct Box {
    int32_t left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    int64_t count = 0;
};

Box FindMark(const Surface &frame, Mark mark) {
    Box box;
    for (int32_t y = 0; y < frame.height; ++y) {
        for (int32_t x = 0; x < frame.width; ++x) {
            const Rgb p = PixelAt(frame, x, y);
            if ((p.r & mark.red) == 0 && (p.g & mark.green) == 0) continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x);
            box.bottom = std::max(box.bottom, y);
            ++box.count;
        }
    }
    return box;
}

// A layer shown whole and unclipped at (x, y): its mark fills exactly that rectangle.
void ExpectLayerAt(const Surface &frame, Mark mark, int32_t x, int32_t y, int32_t width,
                   int32_t height) {
    const Box box = FindMark(frame, mark);
    EXPECT_EQ(box.left, x);
    EXPECT_EQ(box.top, y);
    EXPECT_EQ(box.right - box.left + 1, width);
    EXPECT_EQ(box.bottom - box.top + 1, height);
    EXPECT_EQ(box.count, int64_t{width} * height);
}

void ExpectLayerAbsent(const Surface &frame, Mark mark) {
    EXPECT_EQ(FindMark(frame, mark).count, 0);
}

uint32_t StateAfterDraws(uint32_t seed, int draws) {
    const uint32_t saved = ShiverGenerator;
    ShiverSeed(seed);
    for (int i = 0; i < draws; ++i) ShiverNext();
    const uint32_t state = ShiverGenerator;
    ShiverSeed(saved);
    return state;
}

class Composition : public ::testing::Test {
   protected:
    void SetUp() override {
        ShiverSeed(1);
        pointerState = {};
        playerState = {0, 1};
        presentedFrames = {};
        artSurfaces = {};
    }
    void TearDown() override { artSurfaces = {}; }
};

constexpr int32_t ABSENT = -1;
struct At {
    int32_t x = ABSENT, y = ABSENT;
};
At Shifted(const LayerPlace &layer, int32_t dx, int32_t dy) {
    return {layer.baseX + dx, layer.baseY + dy};
}

struct ComposeCase {
    const char *name;
    uint8_t hoverPrev, hoverNext, hoverPlay, playing;
    int32_t track;
    TitleRect title;  // where the sheet holds that slot's title
    At logo, prevLabel, nextLabel, pauseGlyph, playGlyph, titleAt;
    int draws;
};

// All from generator state 1, whose draws give offsets 1,1 0,0 1,0: the title's vertical
// offset shows whether a hover layer took the draws before it.
TEST_F(Composition, LayersLandWhereTheirDrawsPutThem) {
    const At logo = Shifted(LOGO_LAYER, 1, 1), prev = Shifted(PREVIOUS_LABEL_LAYER, 0, 0),
             next = Shifted(NEXT_LABEL_LAYER, 0, 0), pause = Shifted(PAUSE_GLYPH_LAYER, 0, 0),
             play = Shifted(PLAY_GLYPH_LAYER, 0, 0);
    // The title lands one pixel lower when a hover layer took the draws before it.
    const At title = Shifted(TITLE_LAYER, 0, 0), lowTitle = Shifted(TITLE_LAYER, 0, 1);
    const ComposeCase cases[] = {
        {"no hover", 0, 0, 0, 1, 0, FIRST_TITLE, logo, {}, {}, {}, {}, title, 4},
        {"no hover, paused", 0, 0, 0, 0, 0, FIRST_TITLE, logo, {}, {}, {}, {}, title, 4},
        {"previous", 1, 0, 0, 1, 0, FIRST_TITLE, logo, prev, {}, {}, {}, lowTitle, 6},
        {"next", 0, 1, 0, 1, 0, FIRST_TITLE, logo, {}, next, {}, {}, lowTitle, 6},
        {"play/pause, playing", 0, 0, 1, 1, 0, FIRST_TITLE, logo, {}, {}, pause, {}, lowTitle, 6},
        {"play/pause, paused", 0, 0, 1, 0, 0, FIRST_TITLE, logo, {}, {}, {}, play, lowTitle, 6},
        {"last slot", 0, 0, 0, 1, 29, LAST_TITLE, logo, {}, {}, {}, {}, title, 4},
    };
    for (const ComposeCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Art art = MarkedArt(c.title);
        Install(art);
        pointerState.hoverPrev = c.hoverPrev;
        pointerState.hoverNext = c.hoverNext;
        pointerState.hoverPlay = c.hoverPlay;
        playerState = {c.track, c.playing};

        ComposeFrame();

        ASSERT_EQ(presentedFrames.presentCount, 1);
        const Surface &frame = presentedFrames.lastFrame;
        ASSERT_EQ(frame.width, 365);
        ASSERT_EQ(frame.height, 365);
        const struct {
            Mark mark;
            At at;
            int32_t width, height;
        } layers[] = {
            {LOGO, c.logo, LOGO_LAYER.source.width, LOGO_LAYER.source.height},
            {PREV_LABEL, c.prevLabel, PREVIOUS_LABEL_LAYER.source.width,
             PREVIOUS_LABEL_LAYER.source.height},
            {NEXT_LABEL, c.nextLabel, NEXT_LABEL_LAYER.source.width,
             NEXT_LABEL_LAYER.source.height},
            {PAUSE_GLYPH, c.pauseGlyph, PAUSE_GLYPH_LAYER.source.width,
             PAUSE_GLYPH_LAYER.source.height},
            {PLAY_GLYPH, c.playGlyph, PLAY_GLYPH_LAYER.source.width,
             PLAY_GLYPH_LAYER.source.height},
            {TITLE, c.titleAt, c.title.width, c.title.height},
        };
        for (const auto &layer : layers) {
            SCOPED_TRACE(testing::Message()
                         << "mark r" << int{layer.mark.red} << " g" << int{layer.mark.green});
            if (layer.at.x == ABSENT)
                ExpectLayerAbsent(frame, layer.mark);
            else
                ExpectLayerAt(frame, layer.mark, layer.at.x, layer.at.y, layer.width, layer.height);
        }
        // The face lies unshifted under everything; columns it does not reach keep what the
        // back buffer held.
        for (int32_t y = 0; y < 365; ++y)
            for (int32_t x = 0; x < 365; ++x)
                ASSERT_EQ(PixelAt(frame, x, y).b, x < 349 ? FaceBlue(x, y) : BACK_BLUE)
                    << x << "," << y;
        EXPECT_EQ(ShiverGenerator, StateAfterDraws(1, c.draws));
    }
}

TEST_F(Composition, OrLightensChannelByChannelAndBlackLeavesTheFace) {
    Art art = MarkedArt(FIRST_TITLE);
    art.face = MakeSurface(349, 367, Rgb{0x7F, 0x10, 0x80});
    art.controls = MakeSurface(177, 57);
    const TitleRect &logo = LOGO_LAYER.source;
    // The logo's left half grey, its right half black.
    Fill(art.controls, logo.srcX, logo.srcY, logo.width / 2, logo.height, {0x80, 0x80, 0x80});
    art.titles = MakeSurface(580, 602);
    Install(art);

    ComposeFrame();  // the logo one pixel right of and below its base

    const Surface &frame = presentedFrames.lastFrame;
    const At at = Shifted(LOGO_LAYER, 1, 1);
    EXPECT_EQ(PixelAt(frame, at.x + 10, at.y + 10), (Rgb{0xFF, 0x90, 0x80}));
    EXPECT_EQ(PixelAt(frame, at.x + 60, at.y + 10), (Rgb{0x7F, 0x10, 0x80}));
    EXPECT_EQ(PixelAt(frame, LOGO_LAYER.baseX, LOGO_LAYER.baseY), (Rgb{0x7F, 0x10, 0x80}));
}

struct EmptyCase {
    const char *name;
    bool zeroSizedSurfaces;  // else null pointers, as before the artwork is loaded
};

TEST_F(Composition, EmptySurfacesShowNothingButTakeTheirDraws) {
    const EmptyCase cases[] = {{"null surfaces", false}, {"0 x 0 surfaces", true}};
    for (const EmptyCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Surface empty[4] = {MakeSurface(0, 0), MakeSurface(0, 0), MakeSurface(0, 0),
                            MakeSurface(0, 0)};
        if (c.zeroSizedSurfaces) artSurfaces = {&empty[0], &empty[1], &empty[2], &empty[3], 0, 0};

        ComposeFrame();

        EXPECT_EQ(presentedFrames.presentCount, 1);
        EXPECT_EQ(presentedFrames.lastFrame.width, 0);
        EXPECT_EQ(presentedFrames.lastFrame.height, 0);
        EXPECT_TRUE(presentedFrames.lastFrame.pixels.empty());
        for (const Surface &s : empty) EXPECT_TRUE(s.pixels.empty());
        EXPECT_EQ(ShiverGenerator, StateAfterDraws(1, 4));
    }
}

// A back buffer that exists while the sheets do not: nothing is drawn over what it holds.
TEST_F(Composition, EmptySheetsLeaveTheBackBufferAsItWas) {
    Surface back = MakeSurface(365, 365, Rgb{0x11, 0x22, 0x33});
    artSurfaces = {nullptr, nullptr, nullptr, &back, 365, 365};
    ComposeFrame();
    EXPECT_EQ(presentedFrames.lastFrame.pixels,
              MakeSurface(365, 365, Rgb{0x11, 0x22, 0x33}).pixels);
    EXPECT_EQ(ShiverGenerator, StateAfterDraws(1, 4));
}

// The paint while the window is first shown composes before the artwork exists; the
// start-up frame after it gets draws 5 to 8.
TEST_F(Composition, StartUpFrameShowsLogoAndTitleAtFixedPlaces) {
    ComposeFrame();
    Art art = MarkedArt(FIRST_TITLE);
    Install(art);
    ComposeFrame();

    EXPECT_EQ(presentedFrames.presentCount, 2);
    const Surface &frame = presentedFrames.lastFrame;
    ExpectLayerAt(frame, LOGO, LOGO_LAYER.baseX, LOGO_LAYER.baseY + 1, LOGO_LAYER.source.width,
                  LOGO_LAYER.source.height);
    ExpectLayerAt(frame, TITLE, TITLE_LAYER.baseX, TITLE_LAYER.baseY, FIRST_TITLE.width,
                  FIRST_TITLE.height);
    EXPECT_EQ(ShiverGenerator, StateAfterDraws(1, 8));
}

// Frames and wander steps as a main loop would take them, with the hover flags changing.
struct MainLoopRun {
    std::vector<std::vector<Rgb>> frames;
    std::vector<int32_t> steps;
};

MainLoopRun RunFrames(uint32_t seed) {
    Art art = MarkedArt(FIRST_TITLE);
    Install(art);
    ShiverSeed(seed);
    MainLoopRun run;
    const uint8_t hovers[][3] = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 0}};
    for (const auto &hover : hovers) {
        pointerState.hoverPrev = hover[0];
        pointerState.hoverNext = hover[1];
        pointerState.hoverPlay = hover[2];
        ComposeFrame();
        run.frames.push_back(presentedFrames.lastFrame.pixels);
        run.steps.push_back(WanderDelta(ShiverNext()));
        run.steps.push_back(WanderDelta(ShiverNext()));
    }
    artSurfaces = {};
    return run;
}

TEST_F(Composition, SameSeedAndSequenceGiveTheSameFramesAndSteps) {
    const MainLoopRun first = RunFrames(0x1234ABCDu);
    const MainLoopRun second = RunFrames(0x1234ABCDu);
    EXPECT_EQ(first.steps, second.steps);
    EXPECT_TRUE(first.frames == second.frames);
}

}  // namespace
