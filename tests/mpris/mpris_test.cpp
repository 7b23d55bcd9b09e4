// The real program on a private session bus (dbus-daemon, started here) in a private Xvfb,
// driven by a small sd-bus client as the desktop's media controls drive it: what it shows,
// what the calls do, what it announces, one jukebox per session, and nothing at all without
// a bus.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "module_fixtures.h"
#include "track_list.h"
#include "track_table.h"
#include "x11_test_support.h"

#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The upper bound for each wait on the program. The waits poll and return as soon as their
// condition holds, so a passing run does not spend it.
constexpr auto TIMEOUT = 20s;
constexpr const char *NAME = "org.mpris.MediaPlayer2.lunvark";
constexpr const char *PATH = "/org/mpris/MediaPlayer2";
constexpr const char *ROOT = "org.mpris.MediaPlayer2";
constexpr const char *PLAYER = "org.mpris.MediaPlayer2.Player";
// The object path MPRIS reserves for "no current track"; the program tells it with "Stopped" while
// it passes a slot without a module.
constexpr const char *NO_TRACK = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// A session bus of the test's own, stopped with the object.
class PrivateBus {
   public:
    // Starts the daemon with its stdout on a pipe and reads the address it prints, up to the
    // newline. The read blocks until the daemon has its address, so a finished constructor means
    // clients may connect. On failure the address stays empty, which SetUp checks.
    PrivateBus() {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address",
                   nullptr);
            // Reached only when exec failed. _exit ends the forked copy without running the test
            // process's exit handlers.
            _exit(127);
        }
        // The parent must drop its own write end: otherwise a daemon that died early would leave
        // the read below waiting for ever instead of reaching end of file.
        close(out[1]);
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
        close(out[0]);
    }
    ~PrivateBus() {
        // The check matters beyond tidiness: pid_ is -1 when the pipe or the fork failed, and kill
        // with -1 signals every process the user may signal.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string &address() const { return address_; }

   private:
    pid_t pid_ = -1;
    std::string address_;
};

// The program with the environment changed as given ("NAME=" alone removes NAME), its output
// (both streams) kept in a file.
class Program {
   public:
    // Changes the environment after the fork, so the test's own stays as it was. A status of 126
    // means the output file or the work folder failed, 127 that the program could not be executed;
    // Wait reports both like any other exit status.
    Program(const std::string &workDir, const std::map<std::string, std::string> &env,
            const fs::path &output) {
        pid_ = fork();
        if (pid_ == 0) {
            for (const auto &[name, value] : env)
                value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
            int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || chdir(workDir.c_str()) != 0) _exit(126);
            // Both streams share one open file and so one offset; their output follows on instead
            // of overwriting.
            dup2(fd, 1);
            dup2(fd, 2);
            execl(LUNVARK_PROGRAM, LUNVARK_PROGRAM, nullptr);
            _exit(127);
        }
    }
    ~Program() {
        // A status already kept by Wait means the child has been reaped, and its pid may by then
        // belong to another process. Only a child not yet reaped is killed.
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // The exit status once it has ended within the time; nothing when it has not.
    std::optional<int> Wait(std::chrono::milliseconds timeout = TIMEOUT) {
        // Polls every 10 ms without blocking and keeps the status, since a child can be reaped
        // only once; later calls return the kept value. An end by signal becomes 128 plus its
        // number, 137 for SIGKILL, so a crash cannot pass for exit status 0.
        auto end = Clock::now() + timeout;
        while (!status_ && Clock::now() < end) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else
                usleep(10000);
        }
        return status_;
    }

   private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

std::string ReadAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The processes a process has started and not yet lost, over all its threads.
std::string Children(pid_t pid) {
    // Linux lists a child under the thread that forked it, so reading the main thread's list alone
    // would miss a process started from another. The result is the pids as text, empty when there
    // are none.
    std::string all;
    for (const auto &task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        all += ReadAll(task.path() / "children");
    return all;
}

// The metadata entries the tests look at. The length is in microseconds and the number counts from
// 1, so slot 0 has number 1.
struct Track {
    std::string trackid, title;
    std::vector<std::string> artist;
    int64_t length = 0;
    int32_t number = 0;
};

// What one PropertiesChanged signal carried. A property the signal did not mention stays empty,
// which keeps "not told" apart from "told as empty".
struct Change {
    std::optional<std::string> status;
    std::optional<Track> track;
};

// Reads an a{sv} of track metadata, skipping what is not asked for here.
int ReadTrack(sd_bus_message *m, Track &t) {
    // Walks the dictionary in whatever order the entries come. Returns a negative error code from
    // sd-bus, or zero or more when the whole container was read.
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char *key;
        if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
        std::string k = key;
        const char *s;
        if (k == "mpris:trackid") {
            r = sd_bus_message_read(m, "v", "o", &s);
            t.trackid = s;
        } else if (k == "xesam:title") {
            r = sd_bus_message_read(m, "v", "s", &s);
            t.title = s;
        } else if (k == "xesam:artist") {
            char **list = nullptr;
            // An array of strings cannot be read through the plain variant form used for the other
            // keys, so the variant is entered by hand and must be left again.
            if ((r = sd_bus_message_enter_container(m, 'v', "as")) < 0) return r;
            if ((r = sd_bus_message_read_strv(m, &list)) < 0) return r;
            // read_strv hands over both the array and its strings, so each string is freed once
            // copied, and the array after them.
            for (char **p = list; p && *p; ++p) t.artist.push_back(*p), free(*p);
            free(list);
            r = sd_bus_message_exit_container(m);
        } else if (k == "mpris:length") {
            r = sd_bus_message_read(m, "v", "x", &t.length);
        } else if (k == "xesam:trackNumber") {
            r = sd_bus_message_read(m, "v", "i", &t.number);
        } else {
            // The value of an unknown key must still be consumed: sd-bus refuses to leave a
            // container with unread content, and the loop would end in an error.
            r = sd_bus_message_skip(m, "v");
        }
        if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    return r < 0 ? r : sd_bus_message_exit_container(m);
}

// Runs when Until processes the client's messages, and appends one Change per signal from the
// player interface, in order of arrival. The tests compare positions in that list. Returning 0
// leaves the message to other handlers.
int OnPropertiesChanged(sd_bus_message *m, void *changes, sd_bus_error *) {
    const char *interface;
    if (sd_bus_message_read(m, "s", &interface) < 0 || std::string(interface) != PLAYER) return 0;
    Change change;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return 0;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char *key, *status;
        sd_bus_message_read(m, "s", &key);
        if (std::string(key) == "PlaybackStatus" &&
            sd_bus_message_read(m, "v", "s", &status) >= 0) {
            // The text belongs to the message, so it is copied here, before the message goes away.
            change.status = status;
        } else if (std::string(key) == "Metadata" &&
                   sd_bus_message_enter_container(m, 'v', "a{sv}") >= 0) {
            Track t;
            if (ReadTrack(m, t) >= 0) change.track = t;
            sd_bus_message_exit_container(m);
        } else {
            // Other properties are skipped, yet the signal still counts as a Change, then with
            // neither status nor track.
            sd_bus_message_skip(m, "v");
        }
        sd_bus_message_exit_container(m);
    }
    static_cast<std::vector<Change> *>(changes)->push_back(change);
    return 0;
}

std::string SlotTrackId(int slot) { return "/lunvark/track/" + std::to_string(slot); }

// The playlist's titles and credits (without their "by ") as the music folder lists them.
std::vector<std::pair<std::string, std::string>> ListedTracks() {
    // Lines whose credit does not start with "by " are left out, so a caller must compare the
    // count with TRACK_COUNT before it indexes by slot. "by Mira" gives "Mira".
    std::vector<TrackListLine> lines;
    std::string error;
    EXPECT_TRUE(ReadTrackList(std::string(LUNVARK_SOURCE_DIR) + "/music/tracks.tsv", lines, error))
        << error;
    std::vector<std::pair<std::string, std::string>> tracks;
    for (const TrackListLine &line : lines)
        if (line.credit.rfind("by ", 0) == 0) tracks.push_back({line.title, line.credit.substr(3)});
    return tracks;
}

// Each test gets an X server, a bus and a temporary folder of its own, with a client listening
// before the program starts, so the first announcement is not missed. A Program held in the test
// body ends before TearDown closes the client, and the bus stops after both.
class Mpris : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok());
        ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
        // The order counts: the address and the bus client mode must be set before the start. That
        // mode makes the connection greet the daemon, without which it gets no name and may not
        // send messages.
        ASSERT_GE(sd_bus_new(&client), 0);
        sd_bus_set_address(client, bus.address().c_str());
        sd_bus_set_bus_client(client, 1);
        ASSERT_GE(sd_bus_start(client), 0);
        ASSERT_GE(
            sd_bus_match_signal(client, nullptr, nullptr, PATH, "org.freedesktop.DBus.Properties",
                                "PropertiesChanged", OnPropertiesChanged, &changes),
            0);
    }
    void TearDown() override { sd_bus_flush_close_unref(client); }

    // Under LeakSanitizer the suppressions it used would be the program's only output.
    std::map<std::string, std::string> Environment() const {
        // PULSE_SERVER names a socket in the test's folder that nothing here creates, which keeps
        // the program away from the user's sound server.
        std::map<std::string, std::string> env = {
            {"DISPLAY", x.name()},
            {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
            {"SDL_AUDIODRIVER", "none"},
            {"PULSE_SERVER", "unix:" + (temp.path / "no-sound-server").string()}};
        if (const char *lsan = getenv("LSAN_OPTIONS"))
            env["LSAN_OPTIONS"] = std::string(lsan) + ":print_suppressions=0";
        return env;
    }

    // Every slot a fixture of `seconds` but those given, a missing file for a negative length.
    void WriteMusic(double seconds, const std::map<int, double> &slots = {}) {
        // With 60 and {{1, 1.0}, {2, -1}}, slot 1 lasts a second, slot 2 gets no file and the
        // others last a minute. The files go to the temporary folder, so the program must be
        // launched there to find them.
        for (int slot = 0; slot < TRACK_COUNT; ++slot) {
            double s = slots.count(slot) ? slots.at(slot) : seconds;
            if (s > 0) WriteSlotModule(temp.path, slot, s, slot);
        }
    }

    // Starts the program and waits until it has taken its name and shown its window.
    std::unique_ptr<Program> Launch(const std::string &workDir) {
        // The failures below are EXPECTs because a function returning a value cannot use ASSERT;
        // callers check HasFailure() before going on.
        auto p = std::make_unique<Program>(workDir, Environment(), temp.path / "output");
        bool named = x11test::WaitUntil([&] { return Owned(); }, TIMEOUT);
        EXPECT_TRUE(named) << "the program never took its name on the bus";
        window = x11test::WaitForWindow(x.display(), "Lunvark", TIMEOUT);
        EXPECT_NE(window, 0u) << "the program never showed its window";
        return p;
    }

    bool Owned() {
        // Asks the daemon, not the program: GetNameOwner answers with an error when nobody holds
        // the name, so this works before the program starts and after it ends.
        return sd_bus_call_method(client, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "GetNameOwner", nullptr, nullptr, "s",
                                  NAME) >= 0;
    }

    bool Call(const char *interface, const char *method, const char *signature = "",
              const char *text = nullptr, int64_t number = 0) {
        // Blocks until the reply, so a property read after it sees what the call did. Signals
        // arriving meanwhile are queued for Until. False means an error reply or no reply.
        sd_bus_error error = SD_BUS_ERROR_NULL;
        std::string sig = signature;
        // The arguments are variadic and must match the signature in number and type, hence one
        // call per signature. Text and number are ignored where the signature has no place for
        // them.
        int r = sig == "x"    ? sd_bus_call_method(client, NAME, PATH, interface, method, &error,
                                                   nullptr, "x", number)
                : sig == "ox" ? sd_bus_call_method(client, NAME, PATH, interface, method, &error,
                                                   nullptr, "ox", text, number)
                : sig == "s"  ? sd_bus_call_method(client, NAME, PATH, interface, method, &error,
                                                   nullptr, "s", text)
                              : sd_bus_call_method(client, NAME, PATH, interface, method, &error,
                                                   nullptr, "");
        sd_bus_error_free(&error);
        return r >= 0;
    }

    std::string PlaybackStatus() {
        char *s = nullptr;
        sd_bus_get_property_string(client, NAME, PATH, PLAYER, "PlaybackStatus", nullptr, &s);
        // A failed read gives "", which matches no playback status, so the comparison in the test
        // fails.
        std::string status = s ? s : "";
        free(s);
        return status;
    }

    Track Metadata() {
        // A failed read leaves the Track at its defaults. ReadTrack copies its strings, so the
        // reply can be released before returning.
        Track t;
        sd_bus_message *reply = nullptr;
        if (sd_bus_get_property(client, NAME, PATH, PLAYER, "Metadata", nullptr, &reply, "a{sv}") >=
            0)
            ReadTrack(reply, t);
        sd_bus_message_unref(reply);
        return t;
    }

    // Serves the client's signals until the condition holds or the time runs out.
    bool Until(const std::function<bool()> &condition,
               std::chrono::milliseconds timeout = TIMEOUT) {
        auto end = Clock::now() + timeout;
        for (;;) {
            // Handles everything already received before looking at the condition, which thus sees
            // all the changes told so far.
            while (sd_bus_process(client, nullptr) > 0) {
            }
            // Tested before the deadline, so a condition that came true during the last wait still
            // counts.
            if (condition()) return true;
            if (Clock::now() >= end) return false;
            // Wakes on traffic or after 20,000 microseconds (20 ms), so the deadline is noticed on
            // a silent bus too.
            sd_bus_wait(client, 20000);
        }
    }

    // The first change at or after `from` that names this status, or this slot's track.
    std::optional<size_t> Told(size_t from, const std::string &status, const std::string &trackid) {
        // Status and track must stand in the same signal; one that carries only the status does
        // not match. The result is an optional because index 0 is a valid find.
        for (size_t i = from; i < changes.size(); ++i)
            if (changes[i].status == status && changes[i].track &&
                changes[i].track->trackid == trackid)
                return i;
        return std::nullopt;
    }

    // Top-level windows in stacking order, bottom first.
    std::vector<unsigned long> Stack() {
        ::Window root, parent, *children = nullptr;
        unsigned count = 0;
        std::vector<unsigned long> stack;
        if (XQueryTree(x.display(), DefaultRootWindow(x.display()), &root, &parent, &children,
                       &count))
            stack.assign(children, children + count);
        if (children) XFree(children);
        return stack;
    }

    // Members are destroyed in reverse order: first the temporary folder, then the bus, then the X
    // server.
    x11test::XvfbServer x{1024, 768};
    PrivateBus bus;
    TempDir temp;
    sd_bus *client = nullptr;
    // The signal match holds a pointer to this list, so it must stay in place until TearDown has
    // closed the client.
    std::vector<Change> changes;
    unsigned long window = 0;
};

// Uses the playlist in the source folder, not fixtures, to check that what the modules say agrees
// with what tracks.tsv lists.
TEST_F(Mpris, ShowsTheTrackFromItsModule) {
    const auto listed = ListedTracks();
    ASSERT_EQ(listed.size(), size_t(TRACK_COUNT));
    auto program = Launch(LUNVARK_SOURCE_DIR);
    ASSERT_FALSE(HasFailure());
    // Slots go round in both directions: Previous from 0 gives 29, and Next from 29 gives 0.
    const struct {
        const char *call;
        int slot;
    } steps[] = {{nullptr, 0}, {"Next", 1}, {"Previous", 0}, {"Previous", 29}, {"Next", 0}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.call ? step.call : "at start");
        if (step.call) {
            ASSERT_TRUE(Call(PLAYER, step.call));
        }
        Track t = Metadata();
        EXPECT_EQ(t.trackid, SlotTrackId(step.slot));
        EXPECT_EQ(t.number, step.slot + 1);
        EXPECT_EQ(t.title, listed[step.slot].first);
        EXPECT_EQ(t.artist, std::vector<std::string>{listed[step.slot].second});
        // Lengths are in microseconds, so the bounds are one minute and ten.
        EXPECT_GT(t.length, 60'000'000) << "the playlist's tracks last minutes";
        EXPECT_LT(t.length, 600'000'000);
        EXPECT_EQ(PlaybackStatus(), "Playing");
    }
    // Both strings are the caller's to free. They start as null so that a failed read shows as a
    // mismatch below.
    char *identity = nullptr, *entry = nullptr;
    sd_bus_get_property_string(client, NAME, PATH, ROOT, "Identity", nullptr, &identity);
    sd_bus_get_property_string(client, NAME, PATH, ROOT, "DesktopEntry", nullptr, &entry);
    EXPECT_STREQ(identity, "Lunvark");
    EXPECT_STREQ(entry, "lunvark");
    free(identity);
    free(entry);
}

TEST_F(Mpris, CallsActAsTheControlsAndEachChangeIsTold) {
    // A minute per track outlasts the steps, so a slot changes only because of a call.
    WriteMusic(60);
    auto program = Launch(temp.path);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(Until([&] { return Told(0, "Playing", SlotTrackId(0)).has_value(); }))
        << "the first track was never told";
    // Each step: the call, then the status and slot it leaves; a change is told when either
    // moved.
    const struct {
        // Repeating Pause or Play keeps the state, Stop acts as Pause, and Next starts a paused
        // jukebox. Seek, SetPosition and OpenUri are answered without error but move nothing.
        const char *call;
        const char *signature;
        const char *status;
        int slot;
    } steps[] = {
        {"Pause", "", "Paused", 0},
        {"Pause", "", "Paused", 0},
        {"Play", "", "Playing", 0},
        {"Play", "", "Playing", 0},
        {"PlayPause", "", "Paused", 0},
        {"Next", "", "Playing", 1},
        {"Stop", "", "Paused", 1},
        {"Next", "", "Playing", 2},
        {"PlayPause", "", "Paused", 2},
        {"PlayPause", "", "Playing", 2},
        {"Previous", "", "Playing", 1},
        {"Previous", "", "Playing", 0},
        {"Previous", "", "Playing", 29},
        {"Seek", "x", "Playing", 29},
        {"SetPosition", "ox", "Playing", 29},
        {"OpenUri", "s", "Playing", 29},
    };
    std::string status = "Playing";
    int slot = 0;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.call + std::string(" after ") + status + " " + std::to_string(slot));
        // Taken before the call, so a change told while the call is under way lies within the
        // range searched.
        size_t from = changes.size();
        // The same text and number go to every step, and the signature picks what is sent: Seek
        // gets 5 s, SetPosition gets track 3 and 5 s, OpenUri gets the text alone.
        ASSERT_TRUE(Call(PLAYER, step.call, step.signature, "/lunvark/track/3", 5'000'000));
        EXPECT_EQ(PlaybackStatus(), step.status);
        EXPECT_EQ(Metadata().trackid, SlotTrackId(step.slot));
        if (status != step.status || slot != step.slot) {
            EXPECT_TRUE(Until([&] {
                return Told(from, step.status, SlotTrackId(step.slot)).has_value();
            })) << "the change was not told";
        }
        status = step.status;
        slot = step.slot;
    }
    // A Volume write is taken and changes nothing.
    EXPECT_GE(sd_bus_set_property(client, NAME, PATH, PLAYER, "Volume", nullptr, "d", 0.25), 0);
    double volume = 0;
    sd_bus_get_property_trivial(client, NAME, PATH, PLAYER, "Volume", nullptr, 'd', &volume);
    EXPECT_EQ(volume, 1.0);
    EXPECT_EQ(PlaybackStatus(), "Playing");
    EXPECT_EQ(Metadata().trackid, SlotTrackId(29));
}

// The position holds while paused, runs on from there when playing, and starts again with a
// new track.
TEST_F(Mpris, PositionFollowsTheTransport) {
    WriteMusic(60);
    auto program = Launch(temp.path);
    ASSERT_FALSE(HasFailure());
    // The start value of -1 fails the lower bounds below if the property cannot be read.
    auto position = [&] {
        int64_t p = -1;
        sd_bus_get_property_trivial(client, NAME, PATH, PLAYER, "Position", nullptr, 'x', &p);
        return p;
    };
    ASSERT_TRUE(Until([&] { return Told(0, "Playing", SlotTrackId(0)).has_value(); }));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(Call(PLAYER, "Pause"));
    const int64_t paused = position();
    // 500 ms have passed since the track was told; the bound leaves 100 ms of slack.
    EXPECT_GE(paused, 400'000);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(position(), paused);
    ASSERT_TRUE(Call(PLAYER, "Play"));
    std::this_thread::sleep_for(400ms);
    const int64_t played = position();
    // If the pause came at 500,000, at least 900,000 is expected after the 400 ms of play. A
    // position that jumped back to 0 on Play would fail.
    EXPECT_GE(played, paused + 400'000);
    ASSERT_TRUE(Call(PLAYER, "Next"));
    // A new track restarts the count, so the value drops below the one just read.
    EXPECT_LT(position(), played);
}

// The end of a track moves on by itself and is told; a slot whose module is missing is told
// as stopped, with no track, on the way past it.
TEST_F(Mpris, TheAdvanceAtATracksEndIsTold) {
    // Slot 1 ends by itself after a second and slot 2 has no file, so a single Next must lead
    // through both to slot 3.
    WriteMusic(60, {{1, 1.0}, {2, -1}});
    auto program = Launch(temp.path);
    ASSERT_FALSE(HasFailure());
    size_t from = changes.size();
    ASSERT_TRUE(Call(PLAYER, "Next"));
    // Waits for the last of the three announcements; changes are kept in order of arrival, so the
    // earlier two are searched for afterwards without waiting.
    ASSERT_TRUE(Until([&] { return Told(from, "Playing", SlotTrackId(3)).has_value(); }))
        << "the advance past slot 1's end was not told";
    auto one = Told(from, "Playing", SlotTrackId(1));
    auto none = Told(from, "Stopped", NO_TRACK);
    auto three = Told(from, "Playing", SlotTrackId(3));
    // Both must be found before they are dereferenced below.
    ASSERT_TRUE(one && none);
    EXPECT_LT(*one, *none);
    EXPECT_LT(*none, *three);
    EXPECT_EQ(changes[*one].track->length, 1'000'000);
    int64_t position = -1;
    sd_bus_get_property_trivial(client, NAME, PATH, PLAYER, "Position", nullptr, 'x', &position);
    EXPECT_GE(position, 0);
    EXPECT_LT(position, 60'000'000);
}

// A second start raises the first one's window (here from under another window) and ends
// with 0 and without a word; one window stays.
TEST_F(Mpris, ASecondStartRaisesTheFirstAndEnds) {
    WriteMusic(60);
    auto first = Launch(temp.path);
    ASSERT_FALSE(HasFailure());
    Display *d = x.display();
    ::Window cover = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1024, 768, 0, 0, 0);
    // The cover is as large as the screen and mapped on top, so the jukebox window starts out
    // below it and a raise can be seen.
    XMapRaised(d, cover);
    XSync(d, False);
    // A later place in the bottom-first list is higher. Both windows must be present: a missing
    // one would otherwise sit at end() and seem to be on top.
    auto above = [&](unsigned long a, unsigned long b) {
        std::vector<unsigned long> s = Stack();
        auto ia = std::find(s.begin(), s.end(), a), ib = std::find(s.begin(), s.end(), b);
        return ia != s.end() && ib != s.end() && ia > ib;
    };
    ASSERT_TRUE(above(cover, window));
    const fs::path secondOutput = temp.path / "second-output";
    // Needs an output file of its own, because starting a Program empties the file it is given.
    Program second(temp.path, Environment(), secondOutput);
    EXPECT_EQ(second.Wait(), std::optional<int>(0));
    EXPECT_EQ(ReadAll(secondOutput), "");
    // Polled because the second process may end before the first has raised its window.
    EXPECT_TRUE(x11test::WaitUntil([&] { return above(window, cover); }, TIMEOUT))
        << "the running window was not raised";
    int named = 0;
    for (unsigned long w : Stack()) {
        char *name = nullptr;
        if (XFetchName(d, w, &name) && name && std::string(name) == "Lunvark") ++named;
        if (name) XFree(name);
    }
    EXPECT_EQ(named, 1);
    EXPECT_FALSE(first->Wait(0ms)) << "the first jukebox ended";
    XDestroyWindow(d, cover);
}

TEST_F(Mpris, QuitClosesAsEscapeDoes) {
    WriteMusic(60);
    auto program = Launch(temp.path);
    ASSERT_FALSE(HasFailure());
    // True only if a reply came, so the program has to answer the call before it closes.
    ASSERT_TRUE(Call(ROOT, "Quit"));
    EXPECT_EQ(program->Wait(), std::optional<int>(0));
    EXPECT_FALSE(Owned());
    EXPECT_EQ(x11test::FindWindow(x.display(), "Lunvark"), 0u);
    EXPECT_EQ(ReadAll(temp.path / "output"), "");
}

// Without a session bus the program starts as ever: no word, no process started (an
// autolaunch would start one), and it closes with 0.
TEST_F(Mpris, WithoutABusNothingChanges) {
    WriteMusic(60);
    // An empty folder takes the place of the user's runtime folder, where a session bus is looked
    // for when no address is set; a real one must not be found.
    const fs::path runtime = temp.path / "runtime";
    fs::create_directories(runtime);
    // Three ways to have no bus: no address at all, an address with nothing behind it, and a
    // request to launch one. An empty value removes the variable, as Program does it.
    const std::map<std::string, std::string> cases[] = {
        {{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", runtime.string()}},
        {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (temp.path / "no-bus").string()}},
        {{"DBUS_SESSION_BUS_ADDRESS", "autolaunch:"}, {"XDG_RUNTIME_DIR", runtime.string()}},
    };
    Display *d = x.display();
    for (const auto &change : cases) {
        SCOPED_TRACE(change.begin()->second);
        std::map<std::string, std::string> env = Environment();
        for (const auto &[name, value] : change) env[name] = value;
        Program program(temp.path, env, temp.path / "output");
        window = x11test::WaitForWindow(d, "Lunvark", TIMEOUT);
        ASSERT_NE(window, 0u) << "the program did not start";
        EXPECT_EQ(Children(program.pid()), "");
        EXPECT_FALSE(Owned());
        // Closes the window as a window manager would, with a WM_DELETE_WINDOW client message,
        // since there is no bus to send Quit over.
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        // With an empty event mask the X server delivers the event to the client that created the
        // window, whatever events it has selected.
        XSendEvent(d, window, False, NoEventMask, &e);
        XSync(d, False);
        EXPECT_EQ(program.Wait(), std::optional<int>(0));
        EXPECT_EQ(ReadAll(temp.path / "output"), "");
        // The window must be gone before the next case, whose wait by name could otherwise find
        // this one.
        EXPECT_TRUE(x11test::WaitUntil([&] { return !x11test::FindWindow(d, "Lunvark"); }));
    }
}

}  // namespace
