// The installed tree, as `cmake --install` lays it out under a DESTDIR: every file in its
// place, the desktop entry and the metainfo valid; and a tree installed for a prefix of its
// own, its launcher started from another folder in a private Xvfb, playing slot 0 with its
// title shown, and running only its own program whatever the caller plants around it.
//   install_test [gtest flags]   (the build folder to install from is compiled in)
#include <fcntl.h>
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

// Installs the build for `prefix`, under `destDir` where one is given.
Output Install(const fs::path &prefix, const fs::path &destDir = {}) {
    const std::string env = destDir.empty() ? "" : "DESTDIR=" + Quote(destDir) + " ";
    return RunCommand(env + Quote(CMAKE_COMMAND) + " --install " + Quote(LUNVARK_BUILD_DIR) +
                      " --prefix " + Quote(prefix));
}

fs::path MakeTemp() {
    char pattern[] = "/tmp/lunvark-install.XXXXXX";
    return mkdtemp(pattern) ? fs::path(pattern) : fs::path();
}

class Installed : public ::testing::Test {
   protected:
    static void SetUpTestSuite() {
        temp = MakeTemp();
        ASSERT_FALSE(temp.empty());
        const Output out = Install(PREFIX, temp / "tree");
        ASSERT_EQ(out.status, 0) << out.text;
        root = temp / "tree/usr";
    }
    static void TearDownTestSuite() {
        if (!temp.empty()) fs::remove_all(temp);
    }
    static fs::path temp, root;
};
fs::path Installed::temp, Installed::root;

TEST_F(Installed, HoldsEveryFile) {
    std::vector<std::string> files = {
        "bin/lunvark",
        "libexec/lunvark/lunvark",
        "share/lunvark/music/tracks.tsv",
        "share/applications/lunvark.desktop",
        "share/metainfo/lunvark.metainfo.xml",
        "share/man/man1/lunvark.1.gz",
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

    const Output man = RunCommand("zcat " + Quote(root / "share/man/man1/lunvark.1.gz"));
    EXPECT_EQ(man.status, 0) << man.text;
    EXPECT_NE(man.text.find(".I /usr/share/lunvark/music/"), std::string::npos)
        << "the manual page does not name the installed music folder";
}

// The launcher run in a private Xvfb, from a folder that is not the data folder. The tree
// is installed for a prefix of its own, which the launcher names.
class Launched : public ::testing::Test {
   protected:
    static void SetUpTestSuite() {
        temp = MakeTemp();
        ASSERT_FALSE(temp.empty());
        root = temp / "usr";
        const Output out = Install(root);
        ASSERT_EQ(out.status, 0) << out.text;
    }
    static void TearDownTestSuite() {
        if (!temp.empty()) fs::remove_all(temp);
    }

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

    static fs::path temp, root;
    Picture face, titles;
    std::optional<XvfbServer> server;
    Display *dpy = nullptr;
    fs::path workDir;
    pid_t child = -1;
    Window window = 0;
};

fs::path Launched::temp, Launched::root;

TEST_F(Launched, FromAnotherFolderPlaysTrackZeroAndShowsItsTitle) {
    Start({(root / "bin/lunvark").string()});
    ExpectPlaysTrackZeroInTheDataFolder();
}

// The launcher started with things planted around it. In every case a work folder holds
// what a launcher that trusted its caller would run instead: a lunvark tree beside the
// current folder and beside the link (../libexec/lunvark/lunvark and ../share/lunvark),
// one in a CDPATH folder, and dirname, readlink, cd, pwd and lunvark programs of its own.
// Each of them writes to planted.log when it runs.
enum class Call { Absolute, AbsoluteLink, RelativeLink, BareName };
enum class SearchPath { System, Empty, PlantedFirst, LinksThenPlanted };
enum class Tree { Whole, WithoutProgram, WithoutData };
// The part of its tree a case other than Whole takes away.
const char *TakenAway(Tree tree) {
    return tree == Tree::WithoutProgram ? "libexec/lunvark/lunvark" : "share/lunvark";
}

struct Attack {
    const char *name;
    Call call;
    SearchPath path;
    bool cdpath;
    const char *ifs;  // nullptr: left as the test runs
    Tree tree;
};

constexpr Attack ATTACKS[] = {
    // The fault run: with no dirname on PATH, the launcher ran <current folder>/../libexec.
    {"NoDirnameOnPath", Call::Absolute, SearchPath::Empty, false, nullptr, Tree::Whole},
    {"PlantedToolsFirstOnPath", Call::Absolute, SearchPath::PlantedFirst, false, nullptr,
     Tree::Whole},
    {"RelativeLinkWithCdpath", Call::RelativeLink, SearchPath::System, true, nullptr, Tree::Whole},
    {"OddIfs", Call::Absolute, SearchPath::System, false, "/ns", Tree::Whole},
    {"AbsoluteLinkInAPlantedTree", Call::AbsoluteLink, SearchPath::System, false, nullptr,
     Tree::Whole},
    {"BareNameFoundOnPath", Call::BareName, SearchPath::LinksThenPlanted, true, "/", Tree::Whole},
    // Its own program or data folder gone: an error, not whatever lies nearby.
    {"ProgramMissing", Call::AbsoluteLink, SearchPath::PlantedFirst, true, nullptr,
     Tree::WithoutProgram},
    {"DataFolderMissing", Call::Absolute, SearchPath::PlantedFirst, true, nullptr,
     Tree::WithoutData},
};

void PrintTo(const Attack &attack, std::ostream *out) { *out << attack.name; }

class LauncherAttack : public Launched, public ::testing::WithParamInterface<Attack> {
   protected:
    void WriteScript(const fs::path &path, const std::string &body) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\necho \"$0 $*\" >> " << Quote(workDir / "planted.log")
                            << "\n"
                            << body;
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }

    void Plant() {
        for (const fs::path &tree : {workDir, workDir / "cdpath"}) {
            WriteScript(tree / "libexec/lunvark/lunvark", "");
            fs::create_directories(tree / "share/lunvark/music");
            fs::create_directories(tree / "bin");
        }
        fs::create_directories(workDir / "x");
        fs::create_directories(workDir / "empty");
        // Where a launcher that believed them would look for its own folder.
        const std::string decoy = "echo " + Quote(workDir / "cdpath/bin") + "\n";
        for (const char *tool : {"dirname", "readlink", "cd", "pwd", "realpath"})
            WriteScript(workDir / "planted" / tool, decoy);
        WriteScript(workDir / "planted/lunvark", "");
    }

    // The tree this case launches: the suite's own, or a copy with a part taken away.
    fs::path TreeFor(Tree tree) {
        if (tree == Tree::Whole) return root;
        const fs::path own = workDir / "tree/usr";
        const Output out = Install(own);
        EXPECT_EQ(out.status, 0) << out.text;
        fs::remove_all(own / TakenAway(tree));
        return own;
    }

    // Starts the launcher as the case says, its stderr into a file; the program's pid.
    void Launch(const Attack &attack, const fs::path &tree) {
        const fs::path launcher = tree / "bin/lunvark";
        fs::path cwd = workDir / "x";
        std::string command = launcher.string();
        switch (attack.call) {
            case Call::Absolute:
                break;
            case Call::AbsoluteLink:
            case Call::BareName:
                fs::create_symlink(launcher, workDir / "bin/lunvark");
                command =
                    attack.call == Call::BareName ? "lunvark" : (workDir / "bin/lunvark").string();
                break;
            case Call::RelativeLink:
                fs::create_symlink(fs::relative(launcher, workDir / "bin"),
                                   workDir / "bin/lunvark");
                cwd = workDir;
                command = "bin/lunvark";
                break;
        }
        const std::string planted = (workDir / "planted").string();
        std::string path;
        switch (attack.path) {
            case SearchPath::System:
                path = "/usr/bin:/bin";
                break;
            case SearchPath::Empty:
                path = (workDir / "empty").string();
                break;
            case SearchPath::PlantedFirst:
                path = planted + ":/usr/bin:/bin";
                break;
            case SearchPath::LinksThenPlanted:
                path = (workDir / "bin").string() + ":" + planted;
                break;
        }
        stderrFile = workDir / "stderr.txt";
        child = fork();
        if (child == 0) {
            setpgid(0, 0);
            const int err = open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0) _exit(126);
            setenv("DISPLAY", server->name().c_str(), 1);
            setenv("PATH", path.c_str(), 1);
            if (attack.cdpath) setenv("CDPATH", (workDir / "cdpath").c_str(), 1);
            if (attack.ifs) setenv("IFS", attack.ifs, 1);
            execlp(command.c_str(), command.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        if (child > 0) setpgid(child, child);
        ASSERT_GT(child, 0);
    }

    fs::path stderrFile;
};

TEST_P(LauncherAttack, RunsOnlyItsOwnProgramInItsOwnDataFolder) {
    const Attack &attack = GetParam();
    Plant();
    const fs::path tree = TreeFor(attack.tree);
    Launch(attack, tree);
    int status = -1;
    bool ended = false;
    ASSERT_TRUE(WaitUntil(
        [&] {
            window = FindWindow(dpy, "Lunvark");
            ended = !window && waitpid(child, &status, WNOHANG) == child;
            return window || ended;
        },
        START_TIMEOUT))
        << "neither a window nor an end";
    if (ended) child = -1;
    const fs::path log = workDir / "planted.log";
    EXPECT_FALSE(fs::exists(log)) << "planted programs ran:\n" << ReadText(log);

    if (attack.tree == Tree::Whole) {
        ASSERT_FALSE(ended) << "the launcher ended, status " << status << ":\n"
                            << ReadText(stderrFile);
        const std::string pid = "/proc/" + std::to_string(child);
        EXPECT_EQ(fs::read_symlink(pid + "/exe"), fs::canonical(tree / "libexec/lunvark/lunvark"));
        EXPECT_EQ(fs::read_symlink(pid + "/cwd"), fs::canonical(tree / "share/lunvark"));
        EXPECT_EQ(ReadText(stderrFile), "");
        return;
    }
    ASSERT_TRUE(ended) << "a window showed without its program or data";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "status " << status;
    const fs::path missing = tree / TakenAway(attack.tree);
    const std::string said = ReadText(stderrFile);
    EXPECT_EQ(said.rfind("lunvark: ", 0), 0u) << said;
    EXPECT_NE(said.find(missing.string() + "\n"), std::string::npos)
        << "stderr does not name " << missing << ":\n"
        << said;
}

INSTANTIATE_TEST_SUITE_P(Cases, LauncherAttack, ::testing::ValuesIn(ATTACKS),
                         [](const ::testing::TestParamInfo<Attack> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
