// End to end: the real program in a private Xvfb, driven through XTest and judged by the
// pixels the X server shows. The program's command line follows "--", so the same
// scenarios run the native program and lunvark.exe under Wine:
//   lunvark_e2e [gtest flags] [--window-manager=openbox] [--composited] -- PROGRAM [ARGS...]
// The program runs in a folder of its own whose music/ holds the modules of the source
// tree's music/, and fixture modules of a few minutes for any slot that has none yet.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "face_pictures.h"
#include "module_fixtures.h"
#include "sound_server.h"
#include "track_table.h"
#include "x11_test_support.h"
// After gtest: Xlib's macros would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
using namespace x11test;
using x11test::Window;

std::vector<std::string> programCommand;
std::string windowManager;
bool composited = false;
// A compositing manager that draws shadows, as desktops have them.
const std::vector<std::string> COMPOSITOR = {"picom",    "--config", "/dev/null",        "--backend",
                                             "xrender",  "--shadow", "--shadow-opacity", "0.8"};

constexpr int SCREEN_WIDTH = 1024;
constexpr int SCREEN_HEIGHT = 768;
constexpr uint32_t ROOT_COLOUR = 0x2E8B57;
// The Wine start alone takes seconds, and over a minute on two cores loaded far past CI.
constexpr auto START_TIMEOUT = 150s;
constexpr auto STEP_TIMEOUT = 30s;
// The window wanders one pixel a frame at most, about eleven frames a second.
constexpr int WANDER_TOLERANCE = 12;
// Long enough that no track ends during a scenario.
constexpr double FIXTURE_SECONDS = 300;

struct ProcessStat {
    std::string command;
    char state = 0;  // 'Z' for a process that has ended and is not yet reaped
    pid_t parent = -1;
};

std::optional<ProcessStat> StatOf(const std::string &pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    // "pid (command) state ppid ...": the command may hold spaces and parentheses.
    size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return std::nullopt;
    ProcessStat s;
    s.command = line.substr(open + 1, close - open - 1);
    std::istringstream(line.substr(close + 1)) >> s.state >> s.parent;
    return s;
}

// A process this one started (the Xvfb or the window manager of the harness), by its
// command name; -1 when there is none.
pid_t ChildNamed(const std::string &name) {
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
        std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::optional<ProcessStat> s = StatOf(pid);
        if (s && s->parent == getpid() && s->command == name) return std::stoi(pid);
    }
    return -1;
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The Windows program runs through a Wine starter named wine*.
bool UnderWine() {
    return std::filesystem::path(programCommand.front()).filename().string().rfind("wine", 0) == 0;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(programCommand.empty()) << "no program command after --";
        face = LoadResourcePicture("face.bmp");
        controls = LoadResourcePicture("controls.bmp");
        titles = LoadResourcePicture("titles.bmp");
        ASSERT_EQ(face.width, 349);
        ASSERT_EQ(controls.width, 177);
        ASSERT_EQ(titles.width, 580);

        char pattern[] = "/tmp/lunvark-e2e.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        tempDir = pattern;
        PrepareMusic();
        Launch();
    }

    // A server of its own, its window manager, and the program showing its first frame.
    void Launch() {
        server.emplace(SCREEN_WIDTH, SCREEN_HEIGHT, ROOT_COLOUR);
        ASSERT_TRUE(server->ok());
        dpy = server->display();
        if (!windowManager.empty()) {
            ASSERT_TRUE(server->StartWindowManager(windowManager));
        }
        if (composited) {
            ASSERT_TRUE(server->StartCompositor(COMPOSITOR));
        }
        Start();
        bool ended = false;
        ASSERT_TRUE(WaitUntil(
            [&] {
                window = FindWindow(dpy, "Lunvark");
                ended = !window && WaitForExit(0ms);
                return window || ended;
            },
            START_TIMEOUT))
            << "no window named Lunvark appeared";
        ASSERT_FALSE(ended) << "the program ended before it showed a window, exit code "
                            << (WIFEXITED(exitStatus) ? WEXITSTATUS(exitStatus) : -1);
        // The first visible frame comes after every module has loaded.
        ASSERT_TRUE(WaitUntil([&] { return ShowsBareFace(175, 171); }, START_TIMEOUT))
            << "the window never showed the face";
    }

    void TearDown() override {
        Stop();
        std::fputs(ProgramErrors().c_str(), stderr);
        if (!tempDir.empty()) std::filesystem::remove_all(tempDir);
    }

    void Stop() {
        if (child <= 0) return;
        kill(-child, SIGCONT);  // a scenario may have left it stopped
        kill(-child, SIGTERM);
        if (!WaitForExit(20s)) {
            kill(-child, SIGKILL);
            WaitForExit(20s);
        }
    }

    // What the program wrote on stderr since it was last started.
    std::string ProgramErrors() const { return ReadFile(tempDir + "/stderr"); }

    void PrepareMusic() {
        workDir = tempDir + "/work";
        for (int32_t slot = 0; slot < TRACK_COUNT; ++slot) {
            const std::string path = TrackTable[slot].modulePath;
            const std::filesystem::path real = std::string(LUNVARK_SOURCE_DIR) + "/" + path;
            if (std::filesystem::exists(real)) {
                std::filesystem::create_directories(std::filesystem::path(workDir + "/" + path).parent_path());
                std::filesystem::create_symlink(real, workDir + "/" + path);
            } else {
                WriteSlotModule(workDir, slot, FIXTURE_SECONDS, slot);
            }
        }
    }

    // The program's stderr goes to a file, for the scenarios that read it; TearDown shows it.
    void Start() {
        std::fputs(ProgramErrors().c_str(), stderr);
        int file = open((tempDir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(file, 0);
        int ours = dup(STDERR_FILENO);
        dup2(file, STDERR_FILENO);
        child = StartProgram(programCommand, server->name(), tempDir, workDir);
        dup2(ours, STDERR_FILENO);
        close(ours);
        close(file);
        ASSERT_GE(child, 0);
    }

    bool WaitForExit(std::chrono::milliseconds timeout) {
        return WaitUntil(
            [&] {
                int status = 0;
                if (waitpid(child, &status, WNOHANG) != child) return false;
                exitStatus = status;
                child = -1;
                return true;
            },
            timeout);
    }

    std::optional<WindowGeometry> Geometry() { return GetGeometry(dpy, window); }
    void Drag(bool late);
    void KeyEndsTheProgram(unsigned long keysym, unsigned long modifier = 0);
    void LoseTheDisplay(SoundServer *sound);

    // Root coordinates of a window point, from the window's present place.
    bool ToRoot(int x, int y, int &rootX, int &rootY) {
        std::optional<WindowGeometry> g = Geometry();
        if (!g) return false;
        rootX = g->x + x;
        rootY = g->y + y;
        return true;
    }

    // What the screen shows over a rectangle of the window; the server is held meanwhile, so
    // a wander step cannot shift the window between finding it and reading it.
    std::vector<uint32_t> ReadWindow(int x, int y, int width, int height) {
        ServerHold hold(dpy);
        int rx, ry;
        if (!ToRoot(x, y, rx, ry)) return {};
        return ReadRect(dpy, rx, ry, width, height);
    }

    bool ShowsBareFace(int x, int y) {
        return ReadWindow(x, y, 1, 1) == std::vector<uint32_t>{face.At(x, y)};
    }

    bool ShowsRoot(int x, int y) { return ReadWindow(x, y, 1, 1) == std::vector{ROOT_COLOUR}; }

    // The area of `area` shows `sprite` at one of its four shiver positions (or, without a
    // sprite, the bare face).
    bool AreaShows(const Sprite &area, const std::optional<Sprite> &sprite) {
        std::vector<uint32_t> seen =
            ReadWindow(area.baseX, area.baseY, area.width + 1, area.height + 1);
        if (seen.empty()) return false;
        for (int dy = 0; dy <= 1; ++dy)
            for (int dx = 0; dx <= 1; ++dx)
                if (seen == ExpectedArea(face, area, sprite, dx, dy)) return true;
        return false;
    }

    // Keeps the pointer on a window point while the window wanders under it. The input is
    // made with the server held, so it lands on the point where the window was found.
    bool PointAt(int x, int y) {
        ServerHold hold(dpy);
        int rx, ry;
        if (!ToRoot(x, y, rx, ry)) return false;
        MovePointer(dpy, rx, ry);
        return true;
    }

    bool ClickAt(int x, int y) {
        ServerHold hold(dpy);
        int rx, ry;
        if (!ToRoot(x, y, rx, ry)) return false;
        Click(dpy, rx, ry);
        return true;
    }

    Sprite Title(int slot) const { return TitleSprite(titles, slot); }
    Sprite PauseGlyph() const { return LayerSprite(controls, PAUSE_GLYPH_LAYER); }
    Sprite PlayGlyph() const { return LayerSprite(controls, PLAY_GLYPH_LAYER); }
    Sprite NextLabel() const { return LayerSprite(controls, NEXT_LABEL_LAYER); }

    Picture face, controls, titles;
    std::optional<XvfbServer> server;
    Display *dpy = nullptr;
    std::string tempDir;
    std::string workDir;
    pid_t child = -1;
    int exitStatus = -1;
    Window window = 0;
};

// Window points that the shape keeps (inside the bow, inside the ellipse) and drops
// (between and beside the bow lobes, the window's corners).
constexpr struct {
    int x, y;
    bool shown;
} SHAPE_POINTS[] = {
    {180, 355, true}, {130, 352, true}, {175, 171, true},  {160, 354, false},
    {210, 352, false}, {300, 350, false}, {0, 0, false},   {364, 364, false},
};

TEST_F(Program, StartsAtItsPlaceCutToTheMedallion) {
    std::optional<WindowGeometry> g = Geometry();
    ASSERT_TRUE(g);
    EXPECT_NEAR(g->x, 100, WANDER_TOLERANCE);
    EXPECT_NEAR(g->y, 100, WANDER_TOLERANCE);
    for (const auto &point : SHAPE_POINTS) {
        EXPECT_TRUE(WaitUntil(
            [&] { return point.shown ? ShowsBareFace(point.x, point.y) : ShowsRoot(point.x, point.y); },
            STEP_TIMEOUT))
            << "(" << point.x << ", " << point.y << ") should show "
            << (point.shown ? "the window" : "what lies beneath");
    }
}

TEST_F(Program, NextLabelShowsWhileThePointerIsOverTheRightEye) {
    const Sprite label = NextLabel();
    ASSERT_TRUE(AreaShows(label, std::nullopt)) << "the label shows before any hover";
    EXPECT_TRUE(WaitUntil([&] { return PointAt(210, 135) && AreaShows(label, label); }, STEP_TIMEOUT))
        << "the Next label did not appear";
    // Out of the spot but still over the window, so the window records where it went.
    EXPECT_TRUE(WaitUntil([&] { return PointAt(90, 200) && AreaShows(label, std::nullopt); },
                          STEP_TIMEOUT))
        << "the Next label did not go";
}

TEST_F(Program, PressOnTheRightEyeShowsTheNextTitle) {
    const Sprite title0 = Title(0), title1 = Title(1);
    const Sprite area = AreaOver(title0, title1);
    ASSERT_TRUE(WaitUntil([&] { return AreaShows(area, title0); }, STEP_TIMEOUT));
    ASSERT_TRUE(ClickAt(210, 135));
    EXPECT_TRUE(WaitUntil([&] { return AreaShows(area, title1); }, STEP_TIMEOUT))
        << "the title of slot 1 did not appear";
}

// The window class asks for no double clicks, so a quick second press is a press too.
TEST_F(Program, TwoQuickPressesOnTheRightEyeAdvanceTwoTracks) {
    const Sprite title0 = Title(0), title2 = Title(2);
    const Sprite area = AreaOver(title0, title2);
    ASSERT_TRUE(WaitUntil([&] { return AreaShows(area, title0); }, STEP_TIMEOUT));
    ASSERT_TRUE(ClickAt(210, 135));
    ASSERT_TRUE(ClickAt(210, 135));
    EXPECT_TRUE(WaitUntil([&] { return AreaShows(area, title2); }, STEP_TIMEOUT))
        << "the title of slot 2 did not appear";
}

TEST_F(Program, PressesOnTheNosePauseAndResume) {
    const Sprite area = AreaOver(PauseGlyph(), PlayGlyph());
    // The pointer rests below and right of the glyphs, so it never covers them.
    ASSERT_TRUE(WaitUntil([&] { return PointAt(218, 172) && AreaShows(area, PauseGlyph()); },
                          STEP_TIMEOUT))
        << "hovering while playing should show the pause glyph";
    ASSERT_TRUE(ClickAt(218, 172));
    EXPECT_TRUE(WaitUntil([&] { return PointAt(218, 172) && AreaShows(area, PlayGlyph()); },
                          STEP_TIMEOUT))
        << "after the first press the play glyph should show";
    ASSERT_TRUE(ClickAt(218, 172));
    EXPECT_TRUE(WaitUntil([&] { return PointAt(218, 172) && AreaShows(area, PauseGlyph()); },
                          STEP_TIMEOUT))
        << "after the second press the pause glyph should show again";
}

// A press outside the spots drags the window 150 x 90 pixels. `late`: the program is stopped
// while the press and the first moves are made, as a busy machine may hold it.
void Program::Drag(bool late) {
    constexpr int MOVE_X = 150, MOVE_Y = 90;
    int startX, startY;
    WindowGeometry before{};
    if (late) kill(-child, SIGSTOP);
    {
        ServerHold hold(dpy);
        ASSERT_TRUE(ToRoot(90, 200, startX, startY));
        before = *Geometry();
        MovePointer(dpy, startX, startY);
        PressButton(dpy);
    }
    auto moved = [&] {
        std::optional<WindowGeometry> g = Geometry();
        return g && std::abs(g->x - before.x - MOVE_X) <= WANDER_TOLERANCE &&
               std::abs(g->y - before.y - MOVE_Y) <= WANDER_TOLERANCE;
    };
    for (int step = 1; step <= 10; ++step) {
        std::this_thread::sleep_for(30ms);
        MovePointer(dpy, startX + MOVE_X * step / 10, startY + MOVE_Y * step / 10);
    }
    if (late) kill(-child, SIGCONT);
    // A busy program may start its move loop only now, and a window manager follows only
    // the motion after it took the pointer: the hand goes on moving, a pixel to and fro,
    // until the window has come. While the button is held the window does not wander.
    int nudge = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            MovePointer(dpy, startX + MOVE_X + (nudge ^= 1), startY + MOVE_Y);
            return moved();
        },
        STEP_TIMEOUT))
        << "the window did not follow the pointer from (" << before.x << ", " << before.y
        << ")";
    MovePointer(dpy, startX + MOVE_X, startY + MOVE_Y);
    ReleaseButton(dpy);
    EXPECT_TRUE(WaitUntil(moved, STEP_TIMEOUT)) << "the window did not stay where it was dropped";
    EXPECT_TRUE(WaitUntil([&] { return ShowsBareFace(175, 171); }, STEP_TIMEOUT));
}

TEST_F(Program, PressOutsideTheSpotsDragsTheWindow) { Drag(false); }

// The window stays under the point that was pressed, not the one the pointer had reached.
TEST_F(Program, ADragTakenLateStillFollowsFromThePressedPoint) { Drag(true); }

void Program::KeyEndsTheProgram(unsigned long keysym, unsigned long modifier) {
    // Key events go to the window under the pointer when nothing else holds the focus; a
    // window manager gives the focus to a new window in its own time.
    ASSERT_TRUE(WaitUntil([&] { return PointAt(90, 200) && KeysReach(dpy, window); }, STEP_TIMEOUT))
        << "the window never got the keyboard";
    TapKey(dpy, keysym, modifier);
    ASSERT_TRUE(WaitForExit(STEP_TIMEOUT)) << "the program did not end on the key";
    ASSERT_TRUE(WIFEXITED(exitStatus));
    EXPECT_EQ(WEXITSTATUS(exitStatus), 0);
}

// A window manager killed leaves the root naming its check window, which is gone, and
// still listing the move request: a drag must move the window all the same.
TEST_F(Program, ADragMovesTheWindowAfterTheManagerIsKilled) {
    if (windowManager.empty()) GTEST_SKIP() << "for the runs under a window manager";
    const pid_t manager = ChildNamed(windowManager);
    ASSERT_GT(manager, 0);
    kill(manager, SIGKILL);
    ASSERT_TRUE(WaitUntil([&] {
        std::optional<ProcessStat> s = StatOf(std::to_string(manager));
        return !s || s->state == 'Z';
    }));
    // What the manager left behind, which the scenario is about.
    std::vector<long> check =
        WindowProperty(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
    ASSERT_EQ(check.size(), 1u);
    const Window stale = static_cast<Window>(check[0]);
    ASSERT_TRUE(WaitUntil([&] { return !GetGeometry(dpy, stale); }));
    Drag(false);
}

// Losing the display ends the program as when no display opens: one line on stderr and exit
// status 0, whatever the engine is doing. The server is killed at a different moment in each
// run, the harness's own connection outliving it. Under Wine the connection, and what a
// broken one does, are Wine's, so these runs are the native program's.
void Program::LoseTheDisplay(SoundServer *sound) {
    Stop();
    setenv("SDL_AUDIODRIVER", "none", 1);
    setenv("PULSE_SERVER",
           (sound ? sound->address() : "unix:" + tempDir + "/no-sound-server").c_str(), 1);
    XSetIOErrorHandler([](Display *) { return 0; });
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Launch();
        if (HasFatalFailure()) return;
        XSetIOErrorExitHandler(dpy, [](Display *, void *) {}, nullptr);
        if (sound) {
            ASSERT_TRUE(WaitUntil([&] { return sound->StreamCount() > 0; }, STEP_TIMEOUT))
                << "the program never played into the sound server";
        }
        const std::string name = server->name();
        std::this_thread::sleep_for(run * 700ms);
        const pid_t xvfb = ChildNamed("Xvfb");
        ASSERT_GT(xvfb, 0);
        kill(xvfb, SIGKILL);
        ASSERT_TRUE(WaitForExit(STEP_TIMEOUT)) << "the program did not end";
        EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0)
            << (WIFEXITED(exitStatus) ? "exit status " : "ended by signal ")
            << (WIFEXITED(exitStatus) ? WEXITSTATUS(exitStatus) : WTERMSIG(exitStatus));
        EXPECT_EQ(ProgramErrors(), "lunvark: lost display \"" + name + "\"\n");
        server.reset();
    }
}

// The engine's silent clock mixes on a thread of its own (no sound device opens).
TEST_F(Program, LosingTheDisplayEndsTheProgramWithOneLine) {
    if (UnderWine()) GTEST_SKIP() << "for the native program";
    LoseTheDisplay(nullptr);
}

// The mix runs on the sound server's stream thread.
TEST_F(Program, LosingTheDisplayWhilePlayingToASoundServerEndsItTheSameWay) {
    if (UnderWine()) GTEST_SKIP() << "for the native program";
    if (!SoundServerInstalled())
        GTEST_SKIP() << "pulseaudio is not installed (scripts/bootstrap test)";
    SoundServer sound(tempDir + "/sound");
    ASSERT_TRUE(sound.Start()) << "the test's sound server did not start";
    LoseTheDisplay(&sound);
}

TEST_F(Program, EscapeEndsTheProgramWithExitCodeZero) { KeyEndsTheProgram(XK_Escape); }

// The system's default processing closes the window, with or without a manager.
TEST_F(Program, AltF4EndsTheProgramWithExitCodeZero) { KeyEndsTheProgram(XK_F4, XK_Alt_L); }

// What a desktop reads of the native program: who it is, whose it is, that its size is
// fixed, and its icon (resource 105's largest image comes first).
TEST_F(Program, TellsTheDesktopWhoItIs) {
    // Wine sets the X properties of its own windows.
    if (UnderWine()) GTEST_SKIP() << "for the native program";
    EXPECT_EQ(ClassHint(dpy, window), (std::vector<std::string>{"lunvark", "Lunvark"}));
    EXPECT_EQ(WindowProperty(dpy, window, "_NET_WM_PID", XA_CARDINAL, 1), std::vector<long>{child});
    EXPECT_EQ(WindowProperty(dpy, window, "_NET_WM_ICON", XA_CARDINAL, 2),
              (std::vector<long>{64, 64}));
    XTextProperty machine{};
    ASSERT_TRUE(XGetWMClientMachine(dpy, window, &machine));
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(machine.value), machine.nitems), host);
    XFree(machine.value);
    // The hints follow each resize at once; under a manager the size itself arrives when the
    // manager has granted it, so the two agree once it has.
    std::vector<int> hinted, actual;
    WaitUntil(
        [&] {
            XSizeHints size{};
            long supplied;
            std::optional<WindowGeometry> g = Geometry();
            if (!XGetWMNormalHints(dpy, window, &size, &supplied) || !g) return false;
            hinted = {size.min_width, size.min_height, size.max_width, size.max_height};
            actual = {g->width, g->height, g->width, g->height};
            return hinted == actual;
        },
        STEP_TIMEOUT);
    EXPECT_EQ(hinted, actual);
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            programCommand.assign(argv + i + 1, argv + argc);
            break;
        }
        if (arg.rfind("--window-manager=", 0) == 0) windowManager = arg.substr(17);
        if (arg == "--composited") composited = true;
    }
    return RUN_ALL_TESTS();
}
