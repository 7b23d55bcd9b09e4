// The shell on the real X backend in a 1920 x 1080 Xvfb, with the test clock and the
// recording engine. A run is wWinMain itself; its script runs on a second thread in the
// moments the main loop sleeps, while the loop waits, so it can act, move time on and
// look at the shell's state. The linker routes the shell's DefWindowProcW, MoveWindow,
// TrackMouseEvent, ShowWindow, TranslateMessage, UpdateWindow and PeekMessageW through
// recorders here (-Wl,--wrap).
#include <gtest/gtest.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "compose.h"
#include "face_pictures.h"
#include "fake_engine.h"
#include "host.h"
#include "hot_spots.h"
#include "main_loop.h"
#include "shiver.h"
#include "test_clock.h"
#include "test_display.h"
#include "track_table.h"
#include "transport.h"
#include "window.h"
#include "window_proc.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t ROOT_COLOUR = 0x3366CC;
constexpr int SCREEN_W = 1920, SCREEN_H = 1080;

struct DefaultCall {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result;
};
struct Frame {
    bool wandered = false;
    RECT moveTo{};  // what the wander step asked for
    RECT before{};  // the window's rectangle when it asked
};

std::vector<DefaultCall> defaultCalls;
std::vector<Frame> frames;
std::vector<int> showCommands;
std::vector<UINT> dispatched;  // what the main loop took from the queue

// A committed picture, read once.
const Picture &Resource(const std::string &name) {
    static std::map<std::string, Picture> loaded;
    auto it = loaded.find(name);
    if (it == loaded.end()) it = loaded.emplace(name, LoadResourcePicture(name)).first;
    return it->second;
}
Sprite Logo() { return LayerSprite(Resource("controls.bmp"), LOGO_LAYER); }
Sprite Title(int slot) { return TitleSprite(Resource("titles.bmp"), slot); }

// What the server shows over a sprite's area, one pixel wider and higher than the sprite,
// in the window at its present place.
std::vector<uint32_t> ShownOver(const Sprite &s) {
    RECT r{};
    GetWindowRect(mainWindow, &r);
    XSync(win32::host().display, False);
    return x11test::ReadRect(Harness(), r.left + s.baseX, r.top + s.baseY, s.width + 1,
                             s.height + 1);
}

// Start-up seen from the server at two moments: when the first paint has returned, and when
// the main loop first looks at the queue, before anything of the loop has run.
struct StartUpView {
    bool watching = false;
    bool painted = false;
    bool looped = false;
    uint32_t stateAfterFirstPaint = 0;
    std::vector<uint32_t> logoAfterFirstPaint;
    std::vector<uint32_t> logo, title;  // at the loop's start
    int serverWidth = 0;                // the window's width on the server then
};
StartUpView startUp;

}  // namespace

extern "C" {
LRESULT __real_DefWindowProcW(HWND, UINT, WPARAM, LPARAM);
BOOL __real_MoveWindow(HWND, int, int, int, int, BOOL);
BOOL __real_TrackMouseEvent(TRACKMOUSEEVENT *);
BOOL __real_ShowWindow(HWND, int);
BOOL __real_TranslateMessage(const MSG *);
BOOL __real_UpdateWindow(HWND);
BOOL __real_PeekMessageW(MSG *, HWND, UINT, UINT, UINT);

BOOL __wrap_UpdateWindow(HWND hwnd) {
    BOOL result = __real_UpdateWindow(hwnd);
    if (startUp.watching && !startUp.painted) {
        startUp.painted = true;
        startUp.stateAfterFirstPaint = ShiverGenerator;
        startUp.logoAfterFirstPaint = ShownOver(Logo());
    }
    return result;
}
BOOL __wrap_PeekMessageW(MSG *msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
    if (startUp.watching && !startUp.looped) {
        startUp.looped = true;
        startUp.logo = ShownOver(Logo());
        startUp.title = ShownOver(Title(0));
        XSync(win32::host().display, False);
        auto g = x11test::GetGeometry(Harness(), win32::FindWindow(mainWindow)->xid);
        startUp.serverWidth = g ? g->width : 0;
    }
    return __real_PeekMessageW(msg, hwnd, filterMin, filterMax, remove);
}

BOOL __wrap_TranslateMessage(const MSG *msg) {
    dispatched.push_back(msg->message);
    return __real_TranslateMessage(msg);
}

LRESULT __wrap_DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    size_t at = defaultCalls.size();
    defaultCalls.push_back({hwnd, msg, wParam, lParam, 0});
    LRESULT result = __real_DefWindowProcW(hwnd, msg, wParam, lParam);
    defaultCalls[at].result = result;
    return result;
}
BOOL __wrap_MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    if (frames.empty()) frames.emplace_back();
    frames.back().wandered = true;
    GetWindowRect(hwnd, &frames.back().before);
    frames.back().moveTo = {x, y, x + width, y + height};
    return __real_MoveWindow(hwnd, x, y, width, height, repaint);
}
// The main loop renews the leave tracking once in every frame: a frame begins here.
BOOL __wrap_TrackMouseEvent(TRACKMOUSEEVENT *tme) {
    frames.emplace_back();
    return __real_TrackMouseEvent(tme);
}
BOOL __wrap_ShowWindow(HWND hwnd, int cmdShow) {
    showCommands.push_back(cmdShow);
    return __real_ShowWindow(hwnd, cmdShow);
}
}

namespace {

// Hands control back and forth between the main loop's Sleep and the script.
struct Driver {
    std::mutex m;
    std::condition_variable cv;
    bool scriptTurn = false;
    bool ended = false;  // wWinMain has returned

    void Idle() {
        std::unique_lock lock(m);
        if (ended) return;
        scriptTurn = true;
        cv.notify_all();
        cv.wait(lock, [&] { return !scriptTurn; });
    }
    // The script's first turn.
    bool Begin() {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return scriptTurn || ended; });
        return !ended;
    }
    // Lets the loop run to its next sleep; false once the run is over.
    bool Next() {
        std::unique_lock lock(m);
        scriptTurn = false;
        cv.notify_all();
        cv.wait(lock, [&] { return scriptTurn || ended; });
        return !ended;
    }
    // Idles until the condition holds; real time bounds it, as the X server's input takes
    // its own time to arrive.
    bool Until(const std::function<bool()> &condition) {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline || !Next()) return condition();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // Exactly one frame: the tick count moves just past the due time.
    void RunFrame() {
        testTickCount = lastFrameTick + 91;
        Next();
    }
    void Finish() {
        std::unique_lock lock(m);
        scriptTurn = false;
        cv.notify_all();
    }
};

Driver *driver;

RECT WindowRect() {
    RECT r{};
    GetWindowRect(mainWindow, &r);
    return r;
}

// A root point for a point of the window's client area, at the desktop's scale. The shell's
// latest move must have reached the server first, or a press there lands a wander step away
// from the point.
POINT Root(int x, int y) {
    XSync(win32::host().display, False);
    RECT r = WindowRect();
    const int s = win32::FindWindow(mainWindow)->scale;
    return {(r.left + x) * s, (r.top + y) * s};
}

void ClickAt(int x, int y) {
    POINT p = Root(x, y);
    x11test::Click(Harness(), p.x, p.y);
}

// Presses at a client point; a thread finishes the gesture, as the move loop holds the
// main thread until the release.
std::thread DragFrom(int x, int y, int dx, int dy) {
    POINT p = Root(x, y);
    x11test::MovePointer(Harness(), p.x, p.y);
    x11test::PressButton(Harness());
    return std::thread([p, dx, dy] {
        x11test::Display *d = XOpenDisplay(TestServer().name().c_str());
        std::this_thread::sleep_for(500ms);
        if (dx || dy) {
            x11test::MovePointer(d, p.x + dx / 2, p.y + dy / 2);
            std::this_thread::sleep_for(50ms);
            x11test::MovePointer(d, p.x + dx, p.y + dy);
            std::this_thread::sleep_for(50ms);
        }
        x11test::ReleaseButton(d);
        XCloseDisplay(d);
    });
}

std::vector<EngineCall> CallsAfter(size_t start) {
    std::vector<EngineCall> out;
    for (size_t i = start; i < fakeEngineCalls.size(); ++i)
        if (fakeEngineCalls[i].name != "IsActive") out.push_back(fakeEngineCalls[i]);
    return out;
}

class Shell : public testing::Test {
   protected:
    void SetUp() override {
        FakeEngineReset();
        for (int i = 0; i < TRACK_COUNT; ++i) {
            fakeLoads[TrackTable[i].modulePath] = static_cast<HMUSIC>(101 + i);
            fakeActivity[static_cast<uint32_t>(101 + i)] = BASS_ACTIVE_PLAYING;
        }
        pointerState = {};
        dragState = {};
        playerState = {0, 1};
        ShiverGenerator = 1;
        artSurfaces = {};
        mainWindow = nullptr;
        screenLimits = {2000, 2000};
        testTickCount = 1000000;
        defaultCalls.clear();
        frames.clear();
        showCommands.clear();
        dispatched.clear();
        x11test::MovePointer(Harness(), SCREEN_W - 20, SCREEN_H - 20);
    }
    void TearDown() override {
        testSleep = nullptr;
        RECT r;
        if (mainWindow && GetWindowRect(mainWindow, &r)) DestroyWindow(mainWindow);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // wWinMain with the script; the run ends with a close when the script has not ended it.
    int Run(const std::function<void(Driver &)> &script, int showCommand = SW_SHOWDEFAULT) {
        Driver d;
        driver = &d;
        testSleep = [&d](DWORD) { d.Idle(); };
        std::thread scriptThread([&] {
            if (!d.Begin()) return;
            script(d);
            RECT r;
            if (!d.ended && mainWindow && GetWindowRect(mainWindow, &r))
                SendMessageW(mainWindow, WM_CLOSE, 0, 0);
            d.Finish();
        });
        int result =
            wWinMain(win32::ModuleInstance(), nullptr, const_cast<LPWSTR>(L""), showCommand);
        {
            std::lock_guard lock(d.m);
            d.ended = true;
            d.cv.notify_all();
        }
        scriptThread.join();
        testSleep = nullptr;
        return result;
    }
};

// --- Keys and the default procedure -------------------------------------------------------

TEST_F(Shell, EscapeFreesTheEngineThenEndsTheRunWithZero) {
    int result = Run([](Driver &d) {
        POINT p = Root(100, 250);  // on the face, away from the spots: focus follows the pointer
        x11test::MovePointer(Harness(), p.x, p.y);
        x11test::TapKey(Harness(), XK_Escape);
        d.Until([] { return false; });
        EXPECT_TRUE(d.ended);  // the run ended by itself, not by the script's close
    });
    EXPECT_EQ(result, 0);
    ASSERT_FALSE(fakeEngineCalls.empty());
    EXPECT_EQ(fakeEngineCalls.back(), (EngineCall{"Free", 0, 0}));  // no audio call follows
    EXPECT_EQ(FakeCallsNamed("Free").size(), 1u);
}

TEST_F(Shell, EscapeIsAnsweredWithZeroAfterTheWindowIsGone) {
    LRESULT answer = -1;
    int result = Run([&](Driver &) {
        answer = WindowProc(mainWindow, WM_KEYDOWN, VK_ESCAPE, 0);
        RECT r;
        EXPECT_FALSE(GetWindowRect(mainWindow, &r));
        EXPECT_EQ(fakeEngineCalls.back().name, "Free");
    });
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(result, 0);
}

TEST_F(Shell, OtherKeysDoNothingAndGoNowhereElse) {
    Run([](Driver &d) {
        size_t engineBefore = CallsAfter(0).size();
        for (WPARAM key : {WPARAM{0x0D}, WPARAM{0x20}, WPARAM{'A'}, WPARAM{'Q'}, WPARAM{0x70}})
            EXPECT_EQ(WindowProc(mainWindow, WM_KEYDOWN, key, 0), 0) << key;
        // And through the server, as a user types them.
        POINT p = Root(100, 250);
        x11test::MovePointer(Harness(), p.x, p.y);
        for (KeySym k : {XK_Return, XK_space, XK_a, XK_z}) x11test::TapKey(Harness(), k);
        EXPECT_TRUE(d.Until(
            [] { return std::count(dispatched.begin(), dispatched.end(), WM_KEYDOWN) == 4; }));
        for (const DefaultCall &c : defaultCalls) EXPECT_NE(c.msg, static_cast<UINT>(WM_KEYDOWN));
        RECT r;
        EXPECT_TRUE(GetWindowRect(mainWindow, &r));
        EXPECT_EQ(CallsAfter(0).size(), engineBefore);
    });
}

TEST_F(Shell, UnhandledMessagesReachTheDefaultProcedureUnchanged) {
    struct Case {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    };
    const Case cases[] = {
        {WM_CREATE, 0, 0x1234},
        {WM_SIZE, 0, (400 << 16) | 400},
        {WM_SYSKEYDOWN, 'A', 0x20000001},
        {WM_LBUTTONDBLCLK, 1, (126 << 16) | 201},  // on the Next spot: still no track change
        {WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0},
        {WM_NCLBUTTONDOWN, HTCAPTION, 0},
        {WM_CLOSE, 0, 0},  // last: the default procedure destroys the window
    };
    int result = Run([&](Driver &) {
        PlayerState before = playerState;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.msg);
            defaultCalls.clear();
            LRESULT answer = WindowProc(mainWindow, c.msg, c.wParam, c.lParam);
            ASSERT_FALSE(defaultCalls.empty());
            const DefaultCall &first = defaultCalls.front();
            EXPECT_EQ(first.hwnd, mainWindow);
            EXPECT_EQ(first.msg, c.msg);
            EXPECT_EQ(first.wParam, c.wParam);
            EXPECT_EQ(first.lParam, c.lParam);
            EXPECT_EQ(answer, first.result);
        }
        EXPECT_EQ(playerState.currentTrack, before.currentTrack);
    });
    EXPECT_EQ(result, 0);
}

// --- Presses ---------------------------------------------------------------------------

TEST_F(Shell, TwoQuickPressesOnNextAdvanceTwoTracks) {
    Run([](Driver &d) {
        size_t start = fakeEngineCalls.size();
        ClickAt(201, 126);
        ClickAt(201, 126);
        EXPECT_TRUE(d.Until([] { return playerState.currentTrack == 2; }));
        EXPECT_EQ(CallsAfter(start),
                  (std::vector<EngineCall>{
                      {"Stop", 101, 0}, {"Play", 102, 1}, {"Stop", 102, 0}, {"Play", 103, 1}}));
        for (const DefaultCall &c : defaultCalls)
            EXPECT_NE(c.msg, static_cast<UINT>(WM_LBUTTONDBLCLK));
    });
}

TEST_F(Shell, PressesOnTheNosePauseAndResume) {
    Run([](Driver &d) {
        size_t start = fakeEngineCalls.size();
        ClickAt(207, 159);
        EXPECT_TRUE(d.Until([] { return playerState.playing == 0; }));
        ClickAt(207, 159);
        EXPECT_TRUE(d.Until([] { return playerState.playing == 1; }));
        EXPECT_EQ(CallsAfter(start),
                  (std::vector<EngineCall>{{"Pause", 101, 0}, {"Play", 101, 0}}));
    });
}

TEST_F(Shell, APressBetweenNextAndPlayDragsTheWindow) {
    Run([](Driver &d) {
        RECT before = WindowRect();
        std::thread hand = DragFrom(200, 142, 40, 30);
        EXPECT_TRUE(d.Until([&] { return WindowRect().left == before.left + 40; }));
        hand.join();
        RECT after = WindowRect();
        EXPECT_EQ(after.top, before.top + 30);
        // The move loop's position notices cleared the flag.
        EXPECT_EQ(dragState.dragging, 0);
        bool sawMove = false;
        for (const DefaultCall &c : defaultCalls)
            sawMove |= c.msg == WM_SYSCOMMAND && (c.wParam & 0xFFF0) == SC_MOVE;
        EXPECT_TRUE(sawMove);
    });
}

struct SettleCase {
    int32_t settleBefore;
    int heldFrames;
};

class SettleAfterDrag : public Shell, public testing::WithParamInterface<SettleCase> {};

TEST_P(SettleAfterDrag, ADragWithoutMotionHoldsTheWindowStill) {
    const SettleCase c = GetParam();
    Run([&](Driver &d) {
        dragState.settleCount = c.settleBefore;  // left by an earlier drag whose flag was cleared
        std::thread hand = DragFrom(200, 142, 0, 0);
        EXPECT_TRUE(d.Until([] {
            for (const DefaultCall &k : defaultCalls)
                if (k.msg == WM_SYSCOMMAND) return true;
            return false;
        }));
        hand.join();
        // No position notice, no WM_LBUTTONUP: still dragging when the loop resumes.
        ASSERT_EQ(dragState.dragging, 1);
        size_t first = frames.size();
        for (int i = 0; i < c.heldFrames + 1; ++i) d.RunFrame();
        ASSERT_EQ(frames.size(), first + c.heldFrames + 1);
        for (int i = 0; i < c.heldFrames; ++i)
            EXPECT_FALSE(frames[first + i].wandered) << "frame " << i + 1;
        EXPECT_TRUE(frames.back().wandered);
        EXPECT_EQ(dragState.dragging, 0);
        EXPECT_EQ(dragState.settleCount, 0);
    });
}

INSTANTIATE_TEST_SUITE_P(Counts, SettleAfterDrag,
                         testing::Values(SettleCase{0, 11}, SettleCase{4, 7}));

// --- The main loop's pacing and the wander -------------------------------------------------

TEST_F(Shell, TheFirstPassRunsAFrameWhoseWanderMakesTheWindow400Square) {
    Run([](Driver &) {
        ASSERT_EQ(frames.size(), 1u);
        ASSERT_TRUE(frames[0].wandered);
        EXPECT_EQ(frames[0].before.right - frames[0].before.left, 365);
        EXPECT_EQ(frames[0].before.bottom - frames[0].before.top, 365);
        RECT r = WindowRect();
        EXPECT_EQ(r.right - r.left, 400);
        EXPECT_EQ(r.bottom - r.top, 400);
        XSync(win32::host().display, False);
        auto g = x11test::GetGeometry(Harness(), win32::FindWindow(mainWindow)->xid);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->width, 400);
        EXPECT_EQ(g->height, 400);
    });
}

TEST_F(Shell, AFrameIsDueOnlyMoreThan90MillisecondsAfterTheLastStamp) {
    struct Case {
        uint32_t stamp, now;
        bool runs;
    };
    const Case cases[] = {
        {5000000, 5000090, false},
        {5000000, 5000091, true},
        {0xFFFFFFF0u, 74, false},  // 90 across the wrap
        {0xFFFFFFF0u, 80, true},   // 96 across the wrap
    };
    Run([&](Driver &d) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.now);
            lastFrameTick = c.stamp;
            testTickCount = c.now;
            size_t before = frames.size();
            d.Next();
            EXPECT_EQ(frames.size() - before, c.runs ? 1u : 0u);
        }
    });
}

TEST_F(Shell, TheWanderStepClampsTheCornerToTheScreen) {
    struct Case {
        int left, top;
        int minLeft, maxLeft, minTop, maxTop;
    };
    const Case cases[] = {
        {-150, 300, -1, 1, 299, 301},
        {300, 5000, 299, 301, 879, 881},    // 1080 - 200 = 880
        {5000, 300, 1719, 1721, 299, 301},  // 1920 - 200 = 1720
    };
    Run([&](Driver &d) {
        EXPECT_EQ(screenLimits.screenWidth, SCREEN_W);
        EXPECT_EQ(screenLimits.screenHeight, SCREEN_H);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.left * 10000 + c.top);
            __real_MoveWindow(mainWindow, c.left, c.top, 400, 400, TRUE);
            d.RunFrame();
            RECT r = WindowRect();
            EXPECT_GE(r.left, c.minLeft);
            EXPECT_LE(r.left, c.maxLeft);
            EXPECT_GE(r.top, c.minTop);
            EXPECT_LE(r.top, c.maxTop);
        }
        // At the right edge no step takes the corner beyond 1721.
        for (int i = 0; i < 40; ++i) {
            d.RunFrame();
            EXPECT_LE(WindowRect().left, 1721);
        }
    });
}

TEST_F(Shell, AHidingShowCommandReachesShowWindowUnchanged) {
    Run(
        [](Driver &d) {
            d.RunFrame();
            XSync(win32::host().display, False);
            auto g = x11test::GetGeometry(Harness(), win32::FindWindow(mainWindow)->xid);
            ASSERT_TRUE(g);
            EXPECT_FALSE(g->mapped);
        },
        SW_HIDE);
    EXPECT_EQ(showCommands, std::vector<int>{SW_HIDE});
}

TEST_F(Shell, TheWanderStepTakesItsVerticalStepFromTheFirstDraw) {
    // Draws 1 to 9 from state 1, as wander steps: +1, +1, 0, 0, +1, 0, -1, -1, 0.
    struct Case {
        int drawsBefore;
        int dx, dy;
    };
    const Case cases[] = {{4, 0, +1}, {5, -1, 0}, {7, 0, -1}};
    Run([&](Driver &) {
        ::Window xid = win32::FindWindow(mainWindow)->xid;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.drawsBefore);
            // Far from every edge, so no clamp moves the corner.
            __real_MoveWindow(mainWindow, 300, 300, 400, 400, FALSE);
            ShiverGenerator = 1;
            for (int i = 0; i < c.drawsBefore; ++i) ShiverNext();
            WanderStep();
            RECT r = WindowRect();
            EXPECT_EQ((std::pair{r.left - 300, r.top - 300}), (std::pair{c.dx, c.dy}));
            XSync(win32::host().display, False);
            auto g = x11test::GetGeometry(Harness(), xid);
            ASSERT_TRUE(g);
            EXPECT_EQ((std::pair{g->x - 300, g->y - 300}), (std::pair{c.dx, c.dy}));
        }
    });
}

// --- Start-up -----------------------------------------------------------------------------

// Where a sprite lies in what the server showed over its area: the face with the sprite
// ORed in at one of its four shiver positions; (-1, -1) when none of them matches.
std::pair<int, int> Landing(const std::vector<uint32_t> &shown, const Sprite &s) {
    for (int dy = 0; dy <= 1; ++dy)
        for (int dx = 0; dx <= 1; ++dx)
            if (shown == ExpectedArea(Resource("face.bmp"), s, s, dx, dy))
                return {s.baseX + dx, s.baseY + dy};
    return {-1, -1};
}

class StartUpFrame : public Shell, public testing::WithParamInterface<DWORD> {};

// The first paint, before the artwork, takes draws 1 to 4 of the generator's initial
// sequence and the start-up frame draws 5 to 8; the tick count seeds it only after that.
TEST_P(StartUpFrame, ShowsTheLogoAndTheFirstTitleAtTheSamePlacesInEveryRun) {
    testTickCount = GetParam();
    startUp = {};
    startUp.watching = true;
    Run([](Driver &) {});
    startUp.watching = false;

    ASSERT_TRUE(startUp.painted);
    ASSERT_TRUE(startUp.looped);
    EXPECT_EQ(std::count(startUp.logoAfterFirstPaint.begin(), startUp.logoAfterFirstPaint.end(),
                         ROOT_COLOUR),
              static_cast<long>((Logo().width + 1) * (Logo().height + 1)))
        << "the first paint drew something";
    ShiverGenerator = 1;
    for (int i = 0; i < 4; ++i) ShiverNext();
    EXPECT_EQ(startUp.stateAfterFirstPaint, ShiverGenerator);
    // The generator's initial draws put the logo one pixel down and the title at its base.
    EXPECT_EQ(Landing(startUp.logo, Logo()), (std::pair{LOGO_LAYER.baseX, LOGO_LAYER.baseY + 1}));
    EXPECT_EQ(Landing(startUp.title, Title(0)), (std::pair{TITLE_LAYER.baseX, TITLE_LAYER.baseY}));
}

INSTANTIATE_TEST_SUITE_P(TickCounts, StartUpFrame,
                         testing::Values(DWORD{0}, DWORD{1000000}, DWORD{0x7FFFFFFF},
                                         DWORD{0xFFFFFFFF}));

// --- The desktop's scale and what reaches the server ---------------------------------------

// The pixels the server holds for the window, in its own size, opaque where drawn.
std::vector<uint32_t> ServerPixels(int width, int height) {
    XSync(win32::host().display, False);
    std::vector<uint32_t> pixels;
    Pixmap kept = XCompositeNameWindowPixmap(Harness(), win32::FindWindow(mainWindow)->xid);
    XImage *image = XGetImage(Harness(), kept, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    XFreePixmap(Harness(), kept);
    if (!image) return pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

// The composed frame's pixels inside the shape that the window does not show, each as
// "x,y"; the server shows each of the frame's pixels as a block of scale x scale.
std::vector<std::string> NotShownAsComposed() {
    const win32::Win &w = *win32::FindWindow(mainWindow);
    const win32::Bitmap &back = *reinterpret_cast<win32::Dc *>(artSurfaces.backSurface->dc)->bitmap;
    const int s = w.scale, width = (w.rect.right - w.rect.left) * s;
    const std::vector<uint32_t> shown = ServerPixels(width, (w.rect.bottom - w.rect.top) * s);
    std::vector<std::string> wrong;
    if (shown.empty()) return {"nothing read"};
    for (int y = 0; y < back.height; ++y)
        for (int x = 0; x < back.width; ++x) {
            if (!w.shape.Contains(x, y)) continue;
            const uint32_t composed = back.pixels[y * back.stride + x] & 0xFFFFFF;
            for (int k = 0; k < s * s; ++k)
                if (shown[static_cast<size_t>(y * s + k / s) * width + x * s + k % s] != composed) {
                    wrong.push_back(std::to_string(x) + "," + std::to_string(y));
                    break;
                }
        }
    return wrong;
}

class ShellAtDpi : public Shell, public testing::WithParamInterface<int> {
   protected:
    void SetUp() override {
        Shell::SetUp();
        SetDesktopDpi(GetParam());
    }
    void TearDown() override {
        Shell::TearDown();
        SetDesktopDpi(0);
    }
    int Scale() const { return GetParam() / 96; }
};

// As Windows shows a program that declares no DPI awareness: at 192 dpi the window is twice
// the size, its pixels enlarged, while the shell sees what it sees at 96 dpi.
TEST_P(ShellAtDpi, TheWindowIsShownAtTheDesktopsScaleAndTheShellSeesNoDifference) {
    startUp = {};
    startUp.watching = true;
    Run([&](Driver &d) {
        const int s = Scale();
        ::Window xid = win32::FindWindow(mainWindow)->xid;
        XSync(win32::host().display, False);
        auto g = x11test::GetGeometry(Harness(), xid);
        ASSERT_TRUE(g);
        EXPECT_EQ((std::pair{g->width, g->height}), (std::pair{400 * s, 400 * s}));
        RECT r = WindowRect();
        EXPECT_EQ((std::pair{r.right - r.left, r.bottom - r.top}), (std::pair{400, 400}));
        EXPECT_EQ((std::pair{screenLimits.screenWidth, screenLimits.screenHeight}),
                  (std::pair{SCREEN_W / s, SCREEN_H / s}));
        EXPECT_EQ(NotShownAsComposed(), std::vector<std::string>{});
        ClickAt(207, 159);  // the nose, at the window's scale
        EXPECT_TRUE(d.Until([] { return playerState.playing == 0; }));
    });
    startUp.watching = false;
    EXPECT_EQ(startUp.serverWidth, 365 * Scale());
}

// Only what changed reaches the server, so a frame the server shows differently from the
// one composed would stay wrong: every frame of a run with hover, a press and the wander
// must be on the server pixel for pixel.
TEST_P(ShellAtDpi, EveryFrameReachesTheServerPixelForPixel) {
    Run([&](Driver &d) {
        const struct {
            const char *what;
            POINT pointer;  // in the window; (-1, -1) for away from it
            bool click;
            uint8_t PointerState::*hover;  // the flag its frames must show, if any
        } steps[] = {
            {"away", {-1, -1}, false, nullptr},
            {"over Next", {201, 126}, false, &PointerState::hoverNext},
            {"over Previous", {140, 126}, false, &PointerState::hoverPrev},
            {"over the nose", {207, 159}, false, &PointerState::hoverPlay},
            {"a press on the nose", {207, 159}, true, &PointerState::hoverPlay},
            {"away again", {-1, -1}, false, nullptr},
        };
        int frames = 0;
        for (const auto &step : steps) {
            SCOPED_TRACE(step.what);
            if (step.pointer.x < 0) {
                x11test::MovePointer(Harness(), SCREEN_W - 20, SCREEN_H - 20);
            } else {
                POINT p = Root(step.pointer.x, step.pointer.y);
                if (step.click)
                    x11test::Click(Harness(), p.x, p.y);
                else
                    x11test::MovePointer(Harness(), p.x, p.y);
            }
            XSync(Harness(), False);
            bool hovered = false;
            for (int i = 0; i < 6; ++i, ++frames) {
                d.RunFrame();
                hovered |= step.hover && pointerState.*step.hover;
                ASSERT_EQ(NotShownAsComposed(), std::vector<std::string>{}) << "frame " << frames;
            }
            EXPECT_EQ(hovered, step.hover != nullptr);
        }
        EXPECT_EQ(playerState.playing, 0);  // the press was taken
        // The window wandered meanwhile, so its moves did not spoil what it shows.
        RECT r = WindowRect();
        EXPECT_NE((std::pair{r.left, r.top}), (std::pair{100, 100}));
    });
}

INSTANTIATE_TEST_SUITE_P(Dpi, ShellAtDpi, testing::Values(96, 192));

// --- The window, its shape and the paint before the artwork ---------------------------------

class ShellWindow : public Shell {
   protected:
    void Open() {
        ASSERT_NE(CreateMainWindow(win32::ModuleInstance()), nullptr);
        ApplyWindowShape(mainWindow);
        ShowWindow(mainWindow, SW_SHOWDEFAULT);
        XSync(win32::host().display, False);
    }
    void Close() {
        DestroyWindow(mainWindow);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        mainWindow = nullptr;
    }
};

TEST_F(ShellWindow, APaintBeforeTheArtworkDrawsNothingValidatesAndAnswersZero) {
    Open();
    uint32_t expected = 1;
    {
        uint32_t saved = ShiverGenerator;
        ShiverGenerator = 1;
        for (int i = 0; i < 4; ++i) ShiverNext();
        expected = ShiverGenerator;
        ShiverGenerator = saved;
    }
    EXPECT_EQ(WindowProc(mainWindow, WM_PAINT, 0, 0), 0);
    EXPECT_EQ(ShiverGenerator, expected);  // the composition still took its four draws
    XSync(win32::host().display, False);
    for (POINT p : std::vector<POINT>{{175, 171}, {180, 355}, {60, 100}})
        EXPECT_EQ(x11test::ReadPixel(Harness(), 100 + p.x, 100 + p.y), ROOT_COLOUR);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, mainWindow, WM_PAINT, WM_PAINT, PM_REMOVE));
    Close();
}

TEST_F(ShellWindow, TheWindowIsManagedUndecoratedAndNamed) {
    Open();
    x11test::Display *h = Harness();
    ::Window xid = win32::FindWindow(mainWindow)->xid;
    // The program's name, as X programs name their class (the real one is lunvark).
    EXPECT_EQ(x11test::ClassHint(h, xid), (std::vector<std::string>{"shell_test", "Shell_test"}));

    auto property = [&](const char *name, Atom type, long length) {
        return x11test::WindowProperty(h, xid, name, type, length);
    };
    std::vector<long> name = property("_NET_WM_NAME", XInternAtom(h, "UTF8_STRING", False), 64);
    EXPECT_EQ(std::string(name.begin(), name.end()), "Lunvark");
    std::vector<long> motif = property("_MOTIF_WM_HINTS", AnyPropertyType, 5);
    ASSERT_EQ(motif.size(), 5u);
    EXPECT_EQ(motif[0] & 2, 2);  // the decorations field is given
    EXPECT_EQ(motif[2], 0);      // and it asks for none
    std::vector<long> icon = property("_NET_WM_ICON", XA_CARDINAL, 2);
    EXPECT_EQ(icon, (std::vector<long>{64, 64}));
    std::vector<long> protocols = property("WM_PROTOCOLS", XA_ATOM, 8);
    EXPECT_NE(std::find(protocols.begin(), protocols.end(),
                        static_cast<long>(XInternAtom(h, "WM_DELETE_WINDOW", False))),
              protocols.end());
    EXPECT_EQ(property("_NET_WM_PID", XA_CARDINAL, 1), (std::vector<long>{getpid()}));
    char machine[256] = {};
    gethostname(machine, sizeof machine - 1);
    std::vector<long> client = property("WM_CLIENT_MACHINE", XA_STRING, 64);
    EXPECT_EQ(std::string(client.begin(), client.end()), machine);
    XSizeHints hints{};
    long supplied;
    ASSERT_TRUE(XGetWMNormalHints(h, xid, &hints, &supplied));
    EXPECT_TRUE(hints.flags & USPosition);
    // A fixed size: no manager offers to resize or maximise it.
    ASSERT_EQ(hints.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize);
    EXPECT_EQ(
        (std::vector<int>{hints.min_width, hints.min_height, hints.max_width, hints.max_height}),
        (std::vector<int>{365, 365, 365, 365}));
    auto g = x11test::GetGeometry(h, xid);
    ASSERT_TRUE(g);
    EXPECT_EQ((std::vector<int>{g->x, g->y, g->width, g->height}),
              (std::vector<int>{100, 100, 365, 365}));
    Close();
}

TEST_F(ShellWindow, OnlyTheMedallionAndTheBowBelongToTheWindow) {
    // A plain window below ours, to see what passes through the shape.
    constexpr uint32_t BELOW = 0x00FF00;
    x11test::Display *h = Harness();
    XSetWindowAttributes attrs{};
    attrs.background_pixel = BELOW;
    attrs.event_mask = ButtonPressMask;
    ::Window below = XCreateWindow(h, DefaultRootWindow(h), 100, 100, 365, 365, 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attrs);
    XMapWindow(h, below);
    XSync(h, False);
    Open();
    LoadArtwork();
    ComposeFrame();
    XSync(win32::host().display, False);

    const std::vector<POINT> inside = {{180, 355}, {130, 352}, {175, 171}};
    const std::vector<POINT> outside = {{160, 354}, {210, 352}, {300, 350}, {0, 0}, {364, 364}};
    for (POINT p : inside)
        EXPECT_NE(x11test::ReadPixel(h, 100 + p.x, 100 + p.y), BELOW) << p.x << "," << p.y;
    for (POINT p : outside)
        EXPECT_EQ(x11test::ReadPixel(h, 100 + p.x, 100 + p.y), BELOW) << p.x << "," << p.y;

    auto pump = [] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message != WM_QUIT) DispatchMessageW(&msg);
    };
    XEvent e;
    for (POINT p : outside) {
        SCOPED_TRACE(p.x * 1000 + p.y);
        pointerState = {};
        x11test::Click(h, 100 + p.x, 100 + p.y);
        EXPECT_TRUE(
            x11test::WaitUntil([&] { return XCheckTypedWindowEvent(h, below, ButtonPress, &e); }));
        EXPECT_EQ(e.xbutton.x, p.x);
        XSync(win32::host().display, False);
        pump();
        EXPECT_EQ(pointerState.x, 0);
        EXPECT_EQ(pointerState.y, 0);
    }
    for (POINT p : inside) {
        SCOPED_TRACE(p.x * 1000 + p.y);
        x11test::Click(h, 100 + p.x, 100 + p.y);
        EXPECT_TRUE(x11test::WaitUntil([&] {
            pump();
            return pointerState.x == p.x && pointerState.y == p.y;
        }));
        EXPECT_FALSE(XCheckTypedWindowEvent(h, below, ButtonPress, &e));
    }
    Close();
    XDestroyWindow(h, below);
    XSync(h, False);
}

}  // namespace

int main(int argc, char **argv) {
    return RunTestsOnXvfb(argc, argv, SCREEN_W, SCREEN_H, ROOT_COLOUR);
}
