// The installed tree, as `cmake --install` lays it out under a DESTDIR: every file in its
// place, the desktop entry and the metainfo valid, and the program started through the
// launcher from another folder, in a private Xvfb, playing slot 0 with its title shown.
//   install_test [gtest flags]   (the build folder to install from is compiled in)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "face_pictures.h"
#include "track_table.h"
#include "x11_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace x11test;
using x11test::Window;

// Installed for /usr, so the files written at install time must name /usr.
constexpr const char *PREFIX = "/usr";
constexpr auto START_TIMEOUT = 120s;
constexpr auto PLAYING_FOR = 3s;  // some thirty frames: a silent slot would be left at once
constexpr uint32_t ROOT_COLOUR = 0x2E8B57;

struct Output {
    int status;
    std::string text;
};

// Runs a shell command line built only from this test's own paths; stdout and stderr.
Output RunCommand(const std::string &command) {
    Output out{-1, ""};
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.text.append(buffer, n);
    const int status = pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

std::string Quote(const fs::path &path) { return "'" + path.string() + "'"; }

std::string ReadText(const fs::path &path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Installed : public ::testing::Test {
   protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/lunvark-install.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        temp = pattern;
        destDir = temp / "tree";
        const Output out =
            RunCommand("DESTDIR=" + Quote(destDir) + " " + Quote(CMAKE_COMMAND) + " --install " +
                       Quote(LUNVARK_BUILD_DIR) + " --prefix " + PREFIX);
        ASSERT_EQ(out.status, 0) << out.text;
        root = destDir / "usr";
    }
    static void TearDownTestSuite() {
        if (!temp.empty()) fs::remove_all(temp);
    }
    static fs::path temp, destDir, root;
};
fs::path Installed::temp, Installed::destDir, Installed::root;

TEST_F(Installed, HoldsEveryFile) {
    std::vector<std::string> files = {
        "bin/lunvark",
        "libexec/lunvark/lunvark",
        "share/lunvark/music/tracks.tsv",
        "share/applications/lunvark.desktop",
        "share/metainfo/lunvark.metainfo.xml",
        "share/man/man6/lunvark.6.gz",
        "share/doc/lunvark/README.md",
        "share/doc/lunvark/LICENSE",
        "share/doc/lunvark/NOTICE",
        "share/doc/lunvark/copyright",
        "share/doc/lunvark/changelog.gz",
    };
    for (int size : {16, 32, 48, 64, 128, 256})
        files.push_back("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                        "/apps/lunvark.png");
    // The modules the program will ask for, by the track table's own paths.
    for (int32_t slot = 0; slot < TRACK_COUNT; ++slot)
        files.push_back(std::string("share/lunvark/") + TrackTable[slot].modulePath);
    for (const std::string &file : files)
        EXPECT_TRUE(fs::is_regular_file(root / file)) << file << " is missing";
    for (const char *program : {"bin/lunvark", "libexec/lunvark/lunvark"})
        EXPECT_EQ(access((root / program).c_str(), X_OK), 0) << program << " cannot be run";
}

TEST_F(Installed, DesktopEntryAndMetainfoValidate) {
    const fs::path desktop = root / "share/applications/lunvark.desktop";
    const Output entry = RunCommand("desktop-file-validate " + Quote(desktop));
    EXPECT_EQ(entry.status, 0) << entry.text;
    EXPECT_EQ(entry.text, "") << "desktop-file-validate has remarks";
    const std::string text = ReadText(desktop);
    for (const char *line : {"\nExec=lunvark\n", "\nPath=/usr/share/lunvark\n", "\nIcon=lunvark\n",
                             "\nCategories=AudioVideo;Audio;Player;\n"})
        EXPECT_NE(text.find(line), std::string::npos) << "no line" << line << "in\n" << text;

    const Output meta = RunCommand("appstreamcli validate --no-net " +
                                   Quote(root / "share/metainfo/lunvark.metainfo.xml"));
    EXPECT_EQ(meta.status, 0) << meta.text;

    const Output man = RunCommand("zcat " + Quote(root / "share/man/man6/lunvark.6.gz"));
    EXPECT_EQ(man.status, 0) << man.text;
    EXPECT_NE(man.text.find(".I /usr/share/lunvark/music/"), std::string::npos)
        << "the manual page does not name the installed music folder";
}

// The launcher run in a private Xvfb, from a folder that is not the data folder.
class Launched : public Installed {
   protected:
    void SetUp() override {
        face = LoadResourcePicture("face.bmp");
        titles = LoadResourcePicture("titles.bmp");
        ASSERT_EQ(titles.width, 580);
        server.emplace(1024, 768, ROOT_COLOUR);
        ASSERT_TRUE(server->ok());
        dpy = server->display();
        workDir =
            temp / ("work-" +
                    std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(workDir);
    }

    void TearDown() override {
        if (child > 0) {
            kill(-child, SIGTERM);
            waitpid(child, nullptr, 0);
        }
    }

    void Start(const std::vector<std::string> &command) {
        child = StartProgram(command, server->name(), temp.string(), workDir.string());
        ASSERT_GT(child, 0);
    }

    bool Ended() {
        int status = 0;
        return waitpid(child, &status, WNOHANG) == child && (child = -1, true);
    }

    // Slot 0's title at one of its four shiver positions, read with the server held.
    bool ShowsTitleZero() {
        const TitleRect &r = TrackTable[0].titleRect;
        const Sprite title = {&titles, r.srcX, r.srcY, r.width, r.height, 85, 215};
        ServerHold hold(dpy);
        const std::optional<WindowGeometry> g = GetGeometry(dpy, window);
        if (!g) return false;
        const std::vector<uint32_t> seen = ReadRect(dpy, g->x + title.baseX, g->y + title.baseY,
                                                    title.width + 1, title.height + 1);
        for (int dy = 0; dy <= 1; ++dy)
            for (int dx = 0; dx <= 1; ++dx)
                if (seen == ExpectedArea(face, title, title, dx, dy)) return true;
        return false;
    }

    // The window shows slot 0's title and keeps showing it: its module loaded and plays,
    // where a slot without music would be passed over at the next frame.
    void ExpectPlaysTrackZeroInTheDataFolder() {
        bool ended = false;
        ASSERT_TRUE(WaitUntil(
            [&] {
                window = FindWindow(dpy, "Lunvark");
                ended = !window && Ended();
                return window || ended;
            },
            START_TIMEOUT))
            << "no window named Lunvark appeared";
        ASSERT_FALSE(ended) << "the launcher or the program ended before a window showed";
        const fs::path cwd = fs::read_symlink("/proc/" + std::to_string(child) + "/cwd");
        EXPECT_EQ(cwd, fs::canonical(root / "share/lunvark"));
        ASSERT_TRUE(WaitUntil([&] { return ShowsTitleZero(); }, START_TIMEOUT))
            << "slot 0's title never showed";
        const auto until = std::chrono::steady_clock::now() + PLAYING_FOR;
        while (std::chrono::steady_clock::now() < until) {
            ASSERT_TRUE(ShowsTitleZero()) << "the title moved on from slot 0: it did not play";
            std::this_thread::sleep_for(100ms);
        }
    }

    Picture face, titles;
    std::optional<XvfbServer> server;
    Display *dpy = nullptr;
    fs::path workDir;
    pid_t child = -1;
    Window window = 0;
};

TEST_F(Launched, FromAnotherFolderPlaysTrackZeroAndShowsItsTitle) {
    Start({(root / "bin/lunvark").string()});
    ExpectPlaysTrackZeroInTheDataFolder();
}

// Called through a relative link, with CDPATH offering a decoy tree that the link's own
// relative folder would also resolve in: the launcher follows the link to the real tree.
TEST_F(Launched, ThroughARelativeLinkWithCdpathSetFindsItsOwnTree) {
    const fs::path decoy = temp / "decoy";
    fs::create_directories(decoy / "x/bin");
    fs::create_directories(decoy / "tree/usr/bin");
    fs::create_directories(decoy / "tree/usr/share/lunvark/music");
    fs::create_directories(workDir / "bin");
    fs::create_symlink(fs::relative(root / "bin/lunvark", workDir / "bin"),
                       workDir / "bin/lunvark");
    setenv("CDPATH", (decoy / "x").c_str(), 1);
    Start({"bin/lunvark"});
    unsetenv("CDPATH");
    ExpectPlaysTrackZeroInTheDataFolder();
}

}  // namespace
