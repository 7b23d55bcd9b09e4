// What window tests and the end-to-end harness need of a real X server: a private Xvfb,
// synthetic pointer and key input through XTest, pixels read back from the root window,
// and top-level windows found by class or name. Every call that waits takes a time-out
// and returns false (or an empty result) when it runs out; nothing here throws.
// The header keeps Xlib's macros (None, Bool, True ...) out of the tests that include it.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace x11test {

using namespace std::chrono_literals;
using Display = ::_XDisplay;
using Window = unsigned long;  // an X window id; 0 is none

// Generous by default: test machines are shared and busy.
inline constexpr std::chrono::milliseconds DEFAULT_TIMEOUT = 20s;

// A private Xvfb on a display number it picks itself (-displayfd), started with -noreset so
// the root colour survives the last client, and stopped when the object goes. The child
// processes die with the test process, so a crashed test leaves no server behind.
class XvfbServer {
   public:
    // rootColour 0xRRGGBB paints the root window; without it the root keeps Xvfb's pattern.
    XvfbServer(int width, int height, std::optional<uint32_t> rootColour = std::nullopt);
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    bool ok() const { return display_ != nullptr; }
    // ":N", for DISPLAY in the environment of programs under test.
    const std::string &name() const { return name_; }
    // The harness's own connection, used by the helpers below.
    Display *display() const { return display_; }
    // Starts a window manager ("openbox") on this display and waits until it has announced
    // itself on the root window (_NET_SUPPORTING_WM_CHECK).
    bool StartWindowManager(const std::string &program,
                            std::chrono::milliseconds timeout = DEFAULT_TIMEOUT);
    // Starts a compositing manager (a command line) and waits until it holds the screen's
    // compositing selection (_NET_WM_CM_S0). It paints the root colour as the desktop.
    bool StartCompositor(const std::vector<std::string> &command,
                         std::chrono::milliseconds timeout = DEFAULT_TIMEOUT);

   private:
    pid_t server_ = -1;
    pid_t manager_ = -1;
    pid_t compositor_ = -1;
    std::string name_;
    Display *display_ = nullptr;
};

// While it lives, the server serves this connection only: windows under test keep their
// place and picture between locating a point of theirs and reading or pressing it.
class ServerHold {
   public:
    explicit ServerHold(Display *dpy);
    ~ServerHold();
    ServerHold(const ServerHold &) = delete;
    ServerHold &operator=(const ServerHold &) = delete;

   private:
    Display *dpy_;
};

// Polls the condition every 10 ms until it holds or the time-out passes.
bool WaitUntil(const std::function<bool()> &condition,
               std::chrono::milliseconds timeout = DEFAULT_TIMEOUT);

// Synthetic input in root coordinates; each call is flushed and synchronised with the
// server before it returns.
void MovePointer(Display *dpy, int x, int y);
void PressButton(Display *dpy, unsigned button = 1);
void ReleaseButton(Display *dpy, unsigned button = 1);
void Click(Display *dpy, int x, int y, unsigned button = 1);
// Press and release of the key that yields this keysym (XK_Escape, XK_Return, XK_a ...),
// with the modifier key (XK_Alt_L ...) held around it when one is given.
void TapKey(Display *dpy, unsigned long keysym, unsigned long modifier = 0);

// What the screen shows, 0xRRGGBB per pixel, read from the root window (so it includes
// whatever lies below or outside a shaped window). Rows top to bottom; empty on failure.
uint32_t ReadPixel(Display *dpy, int x, int y);
std::vector<uint32_t> ReadRect(Display *dpy, int x, int y, int width, int height);

// The first window in the tree under the root whose WM_CLASS instance or class, WM_NAME or
// _NET_WM_NAME equals `key`; 0 when none does.
Window FindWindow(Display *dpy, const std::string &key);
Window WaitForWindow(Display *dpy, const std::string &key,
                     std::chrono::milliseconds timeout = DEFAULT_TIMEOUT);

// The items of a window's property (atom name) of the given type (an Atom; 0 for any), up
// to length of them: 32-bit items as they come, 8-bit items one byte each. Empty when the
// window has no such property or its items are 16-bit.
std::vector<long> WindowProperty(Display *dpy, Window window, const char *name, unsigned long type,
                                 long length);

// A window's WM_CLASS as instance name and class name; both empty when it has none.
std::vector<std::string> ClassHint(Display *dpy, Window window);

struct WindowGeometry {
    int x, y;  // root coordinates of the window's top-left corner
    int width, height;
    bool mapped;
};
std::optional<WindowGeometry> GetGeometry(Display *dpy, Window window);

// The top-level window under a root point (the frame, when a manager has one), 0 for the root.
Window WindowAt(Display *dpy, int x, int y);

// Key presses would reach `window` or a window inside it now: it holds the focus, or the
// focus is on one of its ancestors (or follows the pointer) and the pointer is over it.
bool KeysReach(Display *dpy, Window window);

// Starts a program under test in folder workDir with DISPLAY and TMPDIR set and the rest of
// the environment inherited, in a process group of its own so that signalling the group
// reaches every process it starts (Wine's too). The pid, or -1 when it cannot fork.
int StartProgram(const std::vector<std::string> &command, const std::string &display,
                 const std::string &tempDir, const std::string &workDir);

}  // namespace x11test
