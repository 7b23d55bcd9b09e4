// MPRIS on the session bus: start reading at JoinSessionBus. The bus is served only from the
// message pump's waits (Serve), never blocking: a call wakes the wait through the bus's
// descriptor, and while nobody talks nothing arrives and nothing wakes. Changes of the
// player are noticed at each wait by comparing with what was last told.
#include "session_bus.h"

#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host.h"
#include "module_tags.h"
#include "track_table.h"
#include "transport.h"

namespace win32 {
namespace {

// The same name is claimed at start and used as the address for the Raise call when another
// process already holds it, so both uses must keep sharing this constant.
constexpr const char *BUS_NAME = "org.mpris.MediaPlayer2.lunvark";
constexpr const char *OBJECT_PATH = "/org/mpris/MediaPlayer2";
constexpr const char *ROOT_INTERFACE = "org.mpris.MediaPlayer2";
constexpr const char *PLAYER_INTERFACE = "org.mpris.MediaPlayer2.Player";
constexpr const char *NO_TRACK = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
constexpr long MODULE_FILE_LIMIT = 64L << 20;  // larger than any module the table names

// A snapshot of the player state that clients can see. The defaulted comparison decides whether a
// change is announced, so a field added here also becomes a reason to send a signal. Track -1
// matches no real slot, which makes the first comparison after start come out different.
struct Told {
    int32_t track = -1;
    bool playing = false;
    bool loaded = false;
    bool operator==(const Told &) const = default;
};

// One instance serves the whole process. The sd-bus callbacks are registered without user data and
// reach their state through it.
struct Bus {
    sd_bus *connection = nullptr;
    Told told;
    // The position is kept here from the changes seen: the engine is not asked.
    int64_t positionBaseUs = 0;
    // Counts only while the told state is playing: the position is then the base plus the time
    // since this moment. Paused, the base alone is the position.
    int64_t playingSinceUs = 0;
    std::optional<ModuleTags> tags[TRACK_COUNT];
} bus;

// The monotonic clock keeps positions steady when the wall clock is set. Widening the seconds
// first keeps the product in 64 bits: 3 s and 500000000 ns give 3500000.
int64_t NowUs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

// Loaded means the current track has a nonzero handle. The track indexes TrackHandles unchecked,
// so it must be a valid slot here.
Told Current() {
    int32_t track = playerState.currentTrack;
    return {track, playerState.playing != 0, TrackHandles[track] != 0};
}

// Reads a slot's file at most once and returns a reference into the cache. The empty entry is made
// before the file is opened, so a missing, oversized or short file leaves empty tags and is not
// tried again. The slot must lie in 0 to TRACK_COUNT - 1.
const ModuleTags &TagsOf(int32_t slot) {
    std::optional<ModuleTags> &tags = bus.tags[slot];
    if (tags) return *tags;
    tags.emplace();
    FILE *file = std::fopen(TrackTable[slot].modulePath, "rb");
    if (!file) return *tags;
    std::vector<uint8_t> bytes;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        long size = std::ftell(file);
        // The lower bound also catches ftell's -1, which would otherwise become a huge size in
        // resize.
        if (size > 0 && size <= MODULE_FILE_LIMIT && std::fseek(file, 0, SEEK_SET) == 0) {
            bytes.resize(static_cast<size_t>(size));
            if (std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size())
                *tags = ReadModuleTags(bytes.data(), bytes.size());
        }
    }
    std::fclose(file);
    return *tags;
}

// The window the shell made; null before it exists and after it is gone.
Win *MainWindow() {
    for (const void *live : host().windows.live) {
        auto *w = static_cast<Win *>(const_cast<void *>(live));
        if (!w->destroyed) return w;
    }
    return nullptr;
}

// Replies with success even when there is no window or display to act on.
int Raise(sd_bus_message *call, void *, sd_bus_error *) {
    Win *w = MainWindow();
    Display *d = host().display;
    if (w && d) {
        XRaiseWindow(d, w->xid);
        // A manager raises and focuses on request; source 2 because the user asked for it
        // through a desktop control, as through a pager.
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w->xid;
        e.xclient.message_type = host().atoms[NET_ACTIVE_WINDOW];
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;
        e.xclient.data.l[1] = CurrentTime;
        // Sent to the root with the substructure masks, the event reaches the window manager,
        // which selects for them, and not the window named in it.
        XSendEvent(d, host().root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        // Xlib buffers requests; without the flush both could sit unsent until something else used
        // the connection.
        XFlush(d);
    }
    return sd_bus_reply_method_return(call, "");
}

// Through the queue, so the close reaches the window procedure as any other message does.
int Quit(sd_bus_message *call, void *, sd_bus_error *) {
    if (Win *w = MainWindow()) Enqueue(host().posted, MSG{Handle(w), WM_CLOSE, 0, 0, 0, {}});
    return sd_bus_reply_method_return(call, "");
}

// The transport handlers only change the player. They run inside the sd_bus_process loop in Serve,
// which calls TellChanges afterwards, so several calls handled in one turn lead to at most one
// signal.
int Next(sd_bus_message *call, void *, sd_bus_error *) {
    NextTrack();
    return sd_bus_reply_method_return(call, "");
}

int Previous(sd_bus_message *call, void *, sd_bus_error *) {
    PreviousTrack();
    return sd_bus_reply_method_return(call, "");
}

int PlayPause(sd_bus_message *call, void *, sd_bus_error *) {
    TogglePause();
    return sd_bus_reply_method_return(call, "");
}

// TogglePause flips the state, so the check is what makes a repeated Play harmless; without it a
// second Play would pause. Pause guards the opposite way.
int Play(sd_bus_message *call, void *, sd_bus_error *) {
    if (!playerState.playing) TogglePause();
    return sd_bus_reply_method_return(call, "");
}

// Stop is a pause too: the jukebox has no stopped state of its own.
int Pause(sd_bus_message *call, void *, sd_bus_error *) {
    if (playerState.playing) TogglePause();
    return sd_bus_reply_method_return(call, "");
}

// Accepts Seek, SetPosition and OpenUri without reading their arguments, in keeping with CanSeek
// being false and the list of URI schemes being empty.
int Ignore(sd_bus_message *call, void *, sd_bus_error *) {
    return sd_bus_reply_method_return(call, "");
}

// Serves two properties: Identity gets the capitalised form, and any other name, here
// DesktopEntry, the lower-case one.
int String(sd_bus *, const char *, const char *, const char *property, sd_bus_message *reply,
           void *, sd_bus_error *) {
    std::string_view name = property;
    return sd_bus_message_append(reply, "s", name == "Identity" ? "Lunvark" : "lunvark");
}

int NoStrings(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *,
              sd_bus_error *) {
    // For an array sd-bus takes the element count first, so 0 with nothing after it is an empty
    // list.
    return sd_bus_message_append(reply, "as", 0);
}

int Yes(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *,
        sd_bus_error *) {
    return sd_bus_message_append(reply, "b", 1);
}

int No(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *,
       sd_bus_error *) {
    return sd_bus_message_append(reply, "b", 0);
}

int One(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *,
        sd_bus_error *) {
    // The value travels through variable arguments, where "d" needs a real double; a plain 1 would
    // be read wrongly.
    return sd_bus_message_append(reply, "d", 1.0);
}

// A write succeeds but is dropped, and Volume goes on reading 1.0.
int SetNothing(sd_bus *, const char *, const char *, const char *, sd_bus_message *value, void *,
               sd_bus_error *) {
    double ignored;
    return sd_bus_message_read(value, "d", &ignored);
}

// Loaded is tested first, so a set playing flag without a loaded track still reads as Stopped.
int Playback(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *,
             sd_bus_error *) {
    Told now = Current();
    return sd_bus_message_append(reply, "s",
                                 !now.loaded   ? "Stopped"
                                 : now.playing ? "Playing"
                                               : "Paused");
}

// Builds one dictionary, leaving out title, artist and length when the tags lack them. Each append
// runs only if the one before succeeded, and a negative result goes back to sd-bus in place of a
// finished reply.
int Metadata(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *,
             sd_bus_error *) {
    Told now = Current();
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    if (r < 0) return r;
    if (!now.loaded) {
        r = sd_bus_message_append(reply, "{sv}", "mpris:trackid", "o", NO_TRACK);
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    std::string id = "/lunvark/track/" + std::to_string(now.track);
    const ModuleTags &tags = TagsOf(now.track);
    // The object path counts from 0 and the track number from 1: slot 0 is /lunvark/track/0 and
    // number 1.
    r = sd_bus_message_append(reply, "{sv}{sv}", "mpris:trackid", "o", id.c_str(),
                              "xesam:trackNumber", "i", now.track + 1);
    if (r >= 0 && !tags.title.empty())
        r = sd_bus_message_append(reply, "{sv}", "xesam:title", "s", tags.title.c_str());
    if (r >= 0 && !tags.author.empty())
        r = sd_bus_message_append(reply, "{sv}", "xesam:artist", "as", 1, tags.author.c_str());
    if (r >= 0 && tags.lengthMicroseconds > 0)
        r = sd_bus_message_append(reply, "{sv}", "mpris:length", "x", tags.lengthMicroseconds);
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

int Position(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *,
             sd_bus_error *) {
    Told now = Current();
    int64_t position = 0;
    // The base and start time belong to the state last told. If the player has changed since, they
    // describe the old state, so 0 is given until TellChanges catches up.
    if (now == bus.told && now.loaded) {
        position = bus.positionBaseUs + (now.playing ? NowUs() - bus.playingSinceUs : 0);
        int64_t length = TagsOf(now.track).lengthMicroseconds;
        // Time is counted by the clock, not by the engine, so it can run past the end; a known
        // length caps it.
        if (length > 0 && position > length) position = length;
    }
    return sd_bus_message_append(reply, "x", position);
}

constexpr uint64_t UNPRIVILEGED = SD_BUS_VTABLE_UNPRIVILEGED;
constexpr uint64_t FIXED = SD_BUS_VTABLE_PROPERTY_CONST;
// The flag only declares the behaviour. The signal itself is sent by TellChanges, and sd-bus calls
// the getters to fill in the new values.
constexpr uint64_t CHANGES = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;

// sd-bus keeps a pointer to a registered table, so both tables must outlive the connection, as
// these constants do.
const sd_bus_vtable ROOT_TABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", Raise, UNPRIVILEGED),
    SD_BUS_METHOD("Quit", "", "", Quit, UNPRIVILEGED),
    SD_BUS_PROPERTY("Identity", "s", String, 0, FIXED),
    SD_BUS_PROPERTY("DesktopEntry", "s", String, 0, FIXED),
    SD_BUS_PROPERTY("CanRaise", "b", Yes, 0, FIXED),
    SD_BUS_PROPERTY("CanQuit", "b", Yes, 0, FIXED),
    SD_BUS_PROPERTY("HasTrackList", "b", No, 0, FIXED),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", NoStrings, 0, FIXED),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", NoStrings, 0, FIXED),
    SD_BUS_VTABLE_END,
};

// Position is not announced: clients read it when they want it, as the interface says.
const sd_bus_vtable PLAYER_TABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", Next, UNPRIVILEGED),
    SD_BUS_METHOD("Previous", "", "", Previous, UNPRIVILEGED),
    SD_BUS_METHOD("Pause", "", "", Pause, UNPRIVILEGED),
    SD_BUS_METHOD("PlayPause", "", "", PlayPause, UNPRIVILEGED),
    SD_BUS_METHOD("Stop", "", "", Pause, UNPRIVILEGED),
    SD_BUS_METHOD("Play", "", "", Play, UNPRIVILEGED),
    SD_BUS_METHOD("Seek", "x", "", Ignore, UNPRIVILEGED),
    SD_BUS_METHOD("SetPosition", "ox", "", Ignore, UNPRIVILEGED),
    SD_BUS_METHOD("OpenUri", "s", "", Ignore, UNPRIVILEGED),
    SD_BUS_PROPERTY("PlaybackStatus", "s", Playback, 0, CHANGES),
    SD_BUS_PROPERTY("Metadata", "a{sv}", Metadata, 0, CHANGES),
    SD_BUS_PROPERTY("Position", "x", Position, 0, 0),
    SD_BUS_PROPERTY("Rate", "d", One, 0, FIXED),
    SD_BUS_PROPERTY("MinimumRate", "d", One, 0, FIXED),
    SD_BUS_PROPERTY("MaximumRate", "d", One, 0, FIXED),
    SD_BUS_WRITABLE_PROPERTY("Volume", "d", One, SetNothing, 0, CHANGES),
    SD_BUS_PROPERTY("CanGoNext", "b", Yes, 0, FIXED),
    SD_BUS_PROPERTY("CanGoPrevious", "b", Yes, 0, FIXED),
    SD_BUS_PROPERTY("CanPlay", "b", Yes, 0, FIXED),
    SD_BUS_PROPERTY("CanPause", "b", Yes, 0, FIXED),
    SD_BUS_PROPERTY("CanSeek", "b", No, 0, FIXED),
    SD_BUS_PROPERTY("CanControl", "b", Yes, 0, FIXED),
    SD_BUS_VTABLE_END,
};

// Ends bus service for the rest of the run. Clearing busWait withdraws Prepare and Serve, which
// would otherwise use the connection, now null.
void Leave() {
    busWait = {};
    bus.connection = sd_bus_flush_close_unref(bus.connection);
}

// A new track starts its position at 0; a pause holds it, playing on counts from now.
void TellChanges() {
    Told now = Current();
    if (now == bus.told) return;
    int64_t at = NowUs();
    if (now.track != bus.told.track || !now.loaded)
        bus.positionBaseUs = 0;
    else if (bus.told.playing && !now.playing)
        bus.positionBaseUs += at - bus.playingSinceUs;
    // Set on each change, even a pause, where it goes unused. Started at 10 s and paused at 25 s,
    // the base becomes 15 s; resumed at 40 s, a read at 42 s gives 15 + 2 = 17 s.
    bus.playingSinceUs = at;
    bus.told = now;
    if (sd_bus_emit_properties_changed(bus.connection, OBJECT_PATH, PLAYER_INTERFACE,
                                       "PlaybackStatus", "Metadata", nullptr) < 0)
        Leave();
}

// Gives the pump the descriptor and the poll events to wait for; a negative result means there is
// nothing to wait on.
int Prepare(short &events) {
    int wanted = sd_bus_get_events(bus.connection);
    if (wanted < 0) return -1;
    events = static_cast<short>(wanted);
    return sd_bus_get_fd(bus.connection);
}

// Messages may wait already read (a blocking call at start reads ahead): those are served
// without a wake-up, as the descriptor will not tell of them.
void Serve(bool ready) {
    int events = sd_bus_get_events(bus.connection);
    if (events < 0) return Leave();
    if (ready || !(events & POLLIN)) {
        int r;
        // Each call handles one step and returns above 0 while there was work, so the loop empties
        // the queue before the next wait.
        while ((r = sd_bus_process(bus.connection, nullptr)) > 0) {
        }
        if (r < 0) return Leave();
    }
    TellChanges();
}

}  // namespace

// Returns false only when another process owns the name. Any other failure returns true, so a
// missing bus does not count as a second instance.
bool JoinSessionBus() {
    sd_bus *connection = nullptr;
    if (sd_bus_open_user(&connection) < 0) return true;
    int r = sd_bus_request_name(connection, BUS_NAME, 0);
    if (r == -EEXIST) {
        // No reply is awaited: the running jukebox may be inside a drag for a while.
        sd_bus_call_method_async(connection, nullptr, BUS_NAME, OBJECT_PATH, ROOT_INTERFACE,
                                 "Raise", nullptr, nullptr, "");
        // The call above is only queued; the flush sends it before the connection closes.
        sd_bus_flush_close_unref(connection);
        return false;
    }
    // Clients may call as soon as the name is owned, but their messages are dispatched only in
    // Serve, by which time both tables are in place.
    if (r < 0 ||
        sd_bus_add_object_vtable(connection, nullptr, OBJECT_PATH, ROOT_INTERFACE, ROOT_TABLE,
                                 nullptr) < 0 ||
        sd_bus_add_object_vtable(connection, nullptr, OBJECT_PATH, PLAYER_INTERFACE, PLAYER_TABLE,
                                 nullptr) < 0) {
        sd_bus_flush_close_unref(connection);
        return true;
    }
    // Published only once everything has succeeded, and before busWait, so Prepare and Serve find
    // a connection from their first call.
    bus.connection = connection;
    busWait = {Prepare, Serve};
    return true;
}

}  // namespace win32
