// The display: the screen's size and its primary monitor, no display at all, and losing it.
#include "win32_test.h"

namespace {

TEST_F(Win32, TheScreenContextGivesTheScreenSize) {
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 1024);
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 768);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

// Windows measures the primary monitor; RandR names one primary, or else lists them in order.
TEST(Win32Monitors, ThePrimaryIsRandrsPrimaryElseTheFirstElseTheScreen) {
    const RECT screen = {0, 0, 1600, 900}, left = {0, 0, 800, 600}, right = {800, 0, 1600, 900};
    const struct {
        const char *what;
        std::vector<win32::Monitor> monitors;
        RECT expected;
    } cases[] = {
        {"none listed", {}, screen},
        {"one", {{left, false}}, left},
        {"the primary second", {{left, false}, {right, true}}, right},
        {"the primary first", {{left, true}, {right, false}}, left},
        {"no primary", {{right, false}, {left, false}}, right},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RECT got = win32::ChoosePrimary(c.monitors, screen);
        EXPECT_EQ((std::vector<LONG>{got.left, got.top, got.right, got.bottom}),
                  (std::vector<LONG>{c.expected.left, c.expected.top, c.expected.right,
                                     c.expected.bottom}));
    }
}

TEST_F(Win32, TheScreenContextMeasuresThePrimaryMonitor) {
    x11test::Display *h = Harness();
    ::Window root = DefaultRootWindow(h);
    auto setMonitor = [&](const char *name, int x, int y, int width, int height, bool primary) {
        XRRMonitorInfo *m = XRRAllocateMonitor(h, 0);
        m->name = XInternAtom(h, name, False);
        m->primary = primary;
        m->x = x;
        m->y = y;
        m->width = width;
        m->height = height;
        m->mwidth = width / 4;
        m->mheight = height / 4;
        XRRSetMonitor(h, root, m);
        XRRFreeMonitors(m);
        XSync(h, False);
    };
    setMonitor("LEFT", 0, 0, 600, 768, false);
    setMonitor("RIGHT", 600, 0, 424, 500, true);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 424);
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 500);
    XRRDeleteMonitor(h, root, XInternAtom(h, "RIGHT", False));
    XSync(h, False);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 600);  // no primary: the one there is
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 768);
    XRRDeleteMonitor(h, root, XInternAtom(h, "LEFT", False));
    XSync(h, False);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 1024);  // the server's own monitor again
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 768);
    ReleaseDC(nullptr, screen);
}

struct Ended {
    int status = 0;
    std::string errors;  // what it wrote on stderr
};

// Runs a program with its stderr captured to its end; `inChild` prepares the child before
// the program starts, `meanwhile` runs beside it (and may end it).
Ended RunToEnd(const char *program, const char *arg, const std::function<void()> &inChild,
               const std::function<void(pid_t)> &meanwhile = {}) {
    Ended ended;
    int err[2];
    if (pipe(err) != 0) return {-1, "no pipe"};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], STDERR_FILENO);
        close(err[0]);
        inChild();
        execl(program, program, arg, static_cast<char *>(nullptr));
        _exit(127);
    }
    close(err[1]);
    if (meanwhile) meanwhile(pid);
    char buf[256];
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;)
        ended.errors.append(buf, static_cast<size_t>(n));
    close(err[0]);
    waitpid(pid, &ended.status, 0);
    return ended;
}

TEST(Win32Program, WithoutADisplayItSaysSoOnceAndExitsWithZero) {
    Ended e = RunToEnd(LUNVARK_PROGRAM, nullptr, [] { unsetenv("DISPLAY"); });
    ASSERT_TRUE(WIFEXITED(e.status));
    EXPECT_EQ(WEXITSTATUS(e.status), 0);
    EXPECT_EQ(std::count(e.errors.begin(), e.errors.end(), '\n'), 1) << e.errors;
    EXPECT_NE(e.errors.find("cannot open display"), std::string::npos) << e.errors;
}

// The server closes the connection (as xkill or a server reset does): the program ends at
// once with the one line, and through exit() with status 0.
TEST(Win32Program, LosingTheDisplayEndsItWithOneLineAndStatusZero) {
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    auto ended = [](pid_t pid) {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) == 0 &&
               info.si_pid == pid;
    };
    Ended e = RunToEnd(
        self.c_str(), PUMP_FLAG, [] {},
        [&](pid_t pid) {
            x11test::Window doomed = x11test::WaitForWindow(Harness(), "doomed");
            if (doomed) XKillClient(Harness(), doomed);
            XSync(Harness(), False);
            if (!doomed || !x11test::WaitUntil([&] { return ended(pid); })) kill(pid, SIGKILL);
        });
    ASSERT_TRUE(WIFEXITED(e.status)) << "ended by signal " << WTERMSIG(e.status);
    EXPECT_EQ(WEXITSTATUS(e.status), 0);
    EXPECT_EQ(e.errors, "win32_test: lost display \"" + TestServer().name() + "\"\n");
}

}  // namespace
