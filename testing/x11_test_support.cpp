/*
 * Runs a private X server and the programs under test as child processes, and drives and inspects
 * that server through Xlib and XTest. The XvfbServer constructor learns the display number through
 * a pipe and opens the connection; a window manager or compositor can start only after that. Waits
 * for a state on the server go through WaitUntil, which asks repeatedly instead of listening for
 * events. Windows may vanish during a lookup, so X errors are ignored for the whole process and
 * functions judge by what Xlib calls return.
 */
#include "x11_test_support.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace x11test {
namespace {

// Forks a child that dies with us; `keepFd` stays open across exec, all else as usual.
pid_t Spawn(const std::vector<std::string> &args, const std::string &display, int keepFd = -1,
            bool quiet = false) {
    // Taken before the fork so the child can tell whether it is already orphaned: the death signal
    // covers only a parent that dies after prctl, and the getppid comparison catches one that died
    // earlier.
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    // Clears close-on-exec in the child's descriptor table only; the parent's own descriptor keeps
    // its flag.
    if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
    // Xvfb reports every display number it finds taken; the harness says what matters.
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, STDIN_FILENO);
    dup2(devnull, STDOUT_FILENO);
    if (quiet) dup2(devnull, STDERR_FILENO);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Allows 500 polls of 10 ms, about 5 s, after SIGTERM, then uses SIGKILL, which a process cannot
// ignore. Setting pid to -1 makes a second Stop do nothing, as when the destructor follows a
// failed constructor, and keeps it from signalling a reused pid.
void Stop(pid_t &pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// Reads the display number Xvfb writes on -displayfd, up to its newline.
std::optional<int> ReadDisplayNumber(int fd, std::chrono::milliseconds timeout) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (text.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        // A poll that timed out or was interrupted goes back to the deadline check, which is what
        // ends the wait.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[32];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return std::nullopt;
        text.append(buf, static_cast<size_t>(n));
    }
    // atoi stops at the newline, so "99\n" gives 99.
    return std::atoi(text.c_str());
}

unsigned long PixelFromRgb(Display *dpy, uint32_t rgb) {
    XColor c{};
    // X colour channels have 16 bits. Multiplying by 0x101 repeats the byte, so 0xAB becomes
    // 0xABAB and 0xFF reaches the full 0xFFFF.
    c.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 0x101);
    c.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 0x101);
    c.blue = static_cast<unsigned short>((rgb & 0xFF) * 0x101);
    XAllocColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), &c);
    return c.pixel;
}

// The number of zero bits below the mask: 0xFF00 gives 8. An empty mask gives 0 instead of looping
// for ever.
int ShiftOf(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

uint32_t RgbFromPixel(const Visual *v, unsigned long p) {
    // Scales a channel of any width to 0..255: with mask 0xF800 the maximum is 31, so 31 becomes
    // 255 and 16 becomes 131. Eight-bit channels come out unchanged, and an empty mask gives 0
    // rather than a division by zero.
    auto channel = [p](unsigned long mask) {
        unsigned long value = (p & mask) >> ShiftOf(mask);
        unsigned long max = mask >> ShiftOf(mask);
        return static_cast<uint32_t>(max ? value * 255 / max : 0);
    };
    return channel(v->red_mask) << 16 | channel(v->green_mask) << 8 | channel(v->blue_mask);
}

std::string TextProperty(Display *dpy, Window w, Atom property) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    // The length of 1024 counts 32-bit units, so at most 4096 bytes of text are read.
    if (XGetWindowProperty(dpy, w, property, 0, 1024, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) != Success ||
        !data)
        return {};
    std::string text(reinterpret_cast<char *>(data), format == 8 ? count : 0);
    XFree(data);
    return text;
}

// The key must equal a whole name, not a part of one. It must not be empty: a window without a
// name yields empty text, which would count as a match.
bool Matches(Display *dpy, Window w, const std::string &key) {
    XClassHint hint{};
    if (XGetClassHint(dpy, w, &hint)) {
        bool hit =
            (hint.res_name && key == hint.res_name) || (hint.res_class && key == hint.res_class);
        XFree(hint.res_name);
        XFree(hint.res_class);
        if (hit) return true;
    }
    return TextProperty(dpy, w, XA_WM_NAME) == key ||
           TextProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False)) == key;
}

// Depth first, with a window tested before its children, so a matching frame wins over a matching
// window inside it. A window destroyed in the meantime makes XQueryTree fail, and the search goes
// on with its siblings.
Window Search(Display *dpy, Window w, const std::string &key) {
    if (Matches(dpy, w, key)) return w;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = Search(dpy, children[i], key);
    XFree(children);
    return found;
}

// Windows under test come and go while the harness looks at them; a lookup that races
// with a destruction just finds nothing.
int IgnoreErrors(Display *, XErrorEvent *) { return 0; }

bool ManagerAnnounced(Display *dpy) {
    return WindowProperty(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1)
               .size() == 1;
}

Window Parent(Display *dpy, Window w) {
    Window root, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return 0;
    XFree(children);
    return parent;
}

}  // namespace

XvfbServer::XvfbServer(int width, int height, std::optional<uint32_t> rootColour) {
    int fds[2];
    // Both ends close on exec, which keeps the read end out of Xvfb; Spawn lifts this for the
    // write end alone.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    server_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-noreset", "-nolisten", "tcp",
                     "-screen", "0", screen},
                    "", fds[1], true);
    // Must come before the read: with this copy open, an Xvfb that exits early would not show as
    // end of file, and the constructor would wait out the whole time-out.
    close(fds[1]);
    std::optional<int> number = ReadDisplayNumber(fds[0], DEFAULT_TIMEOUT);
    close(fds[0]);
    if (!number) {
        std::fprintf(stderr, "x11test: Xvfb did not report a display\n");
        Stop(server_);
        return;
    }
    name_ = ":" + std::to_string(*number);
    // Xlib's default handler ends the process on an X error. The handler is shared by all
    // connections, so it also applies to any others the test opens.
    XSetErrorHandler(IgnoreErrors);
    display_ = XOpenDisplay(name_.c_str());
    if (!display_) {
        std::fprintf(stderr, "x11test: cannot open %s\n", name_.c_str());
        Stop(server_);
        return;
    }
    if (rootColour) {
        // A background pixmap, named where compositors look for the desktop's picture.
        Window root = DefaultRootWindow(display_);
        int screenNumber = DefaultScreen(display_);
        Pixmap picture = XCreatePixmap(display_, root, static_cast<unsigned>(width),
                                       static_cast<unsigned>(height),
                                       static_cast<unsigned>(DefaultDepth(display_, screenNumber)));
        GC gc = XCreateGC(display_, picture, 0, nullptr);
        XSetForeground(display_, gc, PixelFromRgb(display_, *rootColour));
        XFillRectangle(display_, picture, gc, 0, 0, static_cast<unsigned>(width),
                       static_cast<unsigned>(height));
        XFreeGC(display_, gc);
        XSetWindowBackgroundPixmap(display_, root, picture);
        // Xlib takes 32-bit property items as an array of longs, which a Pixmap id already is. The
        // pixmap is not freed here, because other clients look it up by this id.
        XChangeProperty(display_, root, XInternAtom(display_, "_XROOTPMAP_ID", False), XA_PIXMAP,
                        32, PropModeReplace, reinterpret_cast<unsigned char *>(&picture), 1);
        // A new background does not repaint what is already shown; clearing the window does. The
        // sync makes the server finish before the constructor returns.
        XClearWindow(display_, root);
        XSync(display_, False);
    }
}

// Clients go before the server they depend on. The connection closes while the server still runs,
// as Xlib treats a lost connection as fatal to the process.
XvfbServer::~XvfbServer() {
    Stop(compositor_);
    Stop(manager_);
    if (display_) XCloseDisplay(display_);
    Stop(server_);
}

bool XvfbServer::StartWindowManager(const std::string &program, std::chrono::milliseconds timeout) {
    if (!display_) return false;
    manager_ = Spawn({program}, name_);
    // After a time-out the process keeps running under manager_ until the destructor stops it.
    return WaitUntil([this] { return ManagerAnnounced(display_); }, timeout);
}

bool XvfbServer::StartCompositor(const std::vector<std::string> &command,
                                 std::chrono::milliseconds timeout) {
    if (!display_) return false;
    compositor_ = Spawn(command, name_);
    std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display_));
    Atom owned = XInternAtom(display_, selection.c_str(), False);
    return WaitUntil([&] { return XGetSelectionOwner(display_, owned) != None; }, timeout);
}

ServerHold::ServerHold(Display *dpy) : dpy_(dpy) {
    // The request could otherwise sit in Xlib's buffer while windows still move; XSync returns
    // once the server has handled it. During the hold, waiting for another client to change
    // something on the server cannot succeed.
    XGrabServer(dpy_);
    XSync(dpy_, False);
}

ServerHold::~ServerHold() {
    // Synchronised as well, since other clients stay blocked until the release reaches the server.
    XUngrabServer(dpy_);
    XSync(dpy_, False);
}

bool WaitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Tested before the deadline, so even a zero time-out checks the condition once.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

void MovePointer(Display *dpy, int x, int y) {
    XTestFakeMotionEvent(dpy, DefaultScreen(dpy), x, y, CurrentTime);
    XSync(dpy, False);
}

void PressButton(Display *dpy, unsigned button) {
    XTestFakeButtonEvent(dpy, button, True, CurrentTime);
    XSync(dpy, False);
}

void ReleaseButton(Display *dpy, unsigned button) {
    XTestFakeButtonEvent(dpy, button, False, CurrentTime);
    XSync(dpy, False);
}

void Click(Display *dpy, int x, int y, unsigned button) {
    MovePointer(dpy, x, y);
    PressButton(dpy, button);
    ReleaseButton(dpy, button);
}

// The modifier goes down first and up last, so the key's press and release both fall inside it.
// Only the key is looked up, not its shift level: XK_A and XK_a usually find the same key, so a
// capital needs XK_Shift_L as modifier.
void TapKey(Display *dpy, unsigned long keysym, unsigned long modifier) {
    KeyCode code = XKeysymToKeycode(dpy, keysym);
    KeyCode held = modifier ? XKeysymToKeycode(dpy, modifier) : 0;
    if (held) XTestFakeKeyEvent(dpy, held, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    if (held) XTestFakeKeyEvent(dpy, held, False, CurrentTime);
    XSync(dpy, False);
}

std::vector<uint32_t> ReadRect(Display *dpy, int x, int y, int width, int height) {
    // Checked before the casts below, which would turn -1 into a huge unsigned size.
    if (width <= 0 || height <= 0) return {};
    XImage *image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return {};
    const Visual *visual = DefaultVisual(dpy, DefaultScreen(dpy));
    std::vector<uint32_t> pixels;
    pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    // Pixel (col, row) lands at index row * width + col: in a rectangle 10 wide, column 3 of row 2
    // is item 23.
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            pixels.push_back(RgbFromPixel(visual, XGetPixel(image, col, row)));
    XDestroyImage(image);
    return pixels;
}

uint32_t ReadPixel(Display *dpy, int x, int y) {
    std::vector<uint32_t> one = ReadRect(dpy, x, y, 1, 1);
    // A failed read also gives 0, the same as black; ReadRect's empty result tells the two apart.
    return one.empty() ? 0 : one[0];
}

Window FindWindow(Display *dpy, const std::string &key) {
    return Search(dpy, DefaultRootWindow(dpy), key);
}

Window WaitForWindow(Display *dpy, const std::string &key, std::chrono::milliseconds timeout) {
    Window found = 0;
    WaitUntil([&] { return (found = FindWindow(dpy, key)) != 0; }, timeout);
    return found;
}

std::vector<long> WindowProperty(Display *dpy, Window window, const char *name, unsigned long type,
                                 long length) {
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    std::vector<long> items;
    if (XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, length, False, type,
                           &actual, &format, &count, &after, &data) == Success &&
        data) {
        // Xlib hands over 32-bit items as C longs, even where a long has 64 bits, so the data must
        // be walked as longs.
        if (format == 32)
            items.assign(reinterpret_cast<long *>(data), reinterpret_cast<long *>(data) + count);
        if (format == 8) items.assign(data, data + count);
    }
    XFree(data);
    return items;
}

std::vector<std::string> ClassHint(Display *dpy, Window window) {
    XClassHint hint{};
    if (!XGetClassHint(dpy, window, &hint)) return {"", ""};
    std::vector<std::string> names = {hint.res_name, hint.res_class};
    XFree(hint.res_name);
    XFree(hint.res_class);
    return names;
}

std::optional<WindowGeometry> GetGeometry(Display *dpy, Window window) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, window, &attrs)) return std::nullopt;
    int x = 0, y = 0;
    Window child;
    // The x and y in attrs are relative to the parent, which may be a manager's frame, so the
    // window's own origin is translated to the root instead. For a borderless client at (4, 24) in
    // a borderless frame at (100, 50) this gives (104, 74).
    XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    // IsViewable also requires the ancestors to be mapped, so a mapped window inside an unmapped
    // frame reports false.
    return WindowGeometry{x, y, attrs.width, attrs.height, attrs.map_state == IsViewable};
}

Window WindowAt(Display *dpy, int x, int y) {
    Window child = 0;
    int cx, cy;
    // With the root as both source and destination the coordinates stay the same; the call is made
    // for child, the root's mapped child containing the point.
    XTranslateCoordinates(dpy, DefaultRootWindow(dpy), DefaultRootWindow(dpy), x, y, &cx, &cy,
                          &child);
    return child;
}

bool KeysReach(Display *dpy, Window window) {
    Window focus = 0;
    int revert;
    XGetInputFocus(dpy, &focus, &revert);
    if (focus == None) return false;
    // PointerRoot is a special value and no window id; starting from the root gives the pointer
    // descent below the whole screen to follow.
    if (focus == PointerRoot) focus = DefaultRootWindow(dpy);
    // Climbs from the focus to the root, whose parent is 0: finding window on the way means the
    // focus is on it or inside it.
    for (Window w = focus; w; w = Parent(dpy, w))
        if (w == window) return true;
    // Keys go to the window under the pointer when it lies inside the focus window: follow
    // the pointer down from the focus.
    for (Window w = focus; w;) {
        if (w == window) return true;
        Window root, child = 0;
        int rx, ry, wx, wy;
        unsigned mask;
        // child is the direct child of w under the pointer, or 0 when there is none, which ends
        // the descent.
        if (!XQueryPointer(dpy, w, &root, &child, &rx, &ry, &wx, &wy, &mask)) return false;
        w = child;
    }
    return false;
}

int StartProgram(const std::vector<std::string> &command, const std::string &display,
                 const std::string &tempDir, const std::string &workDir) {
    // The environment and argument arrays are built before the fork, leaving the child little to
    // do before exec. Inherited DISPLAY and TMPDIR entries are dropped so that each name appears
    // once; the "=" in the comparison keeps longer names such as DISPLAY_X.
    std::vector<std::string> environment = {"DISPLAY=" + display, "TMPDIR=" + tempDir};
    for (char **entry = environ; *entry; ++entry) {
        std::string e = *entry;
        if (e.rfind("DISPLAY=", 0) != 0 && e.rfind("TMPDIR=", 0) != 0) environment.push_back(e);
    }
    std::vector<char *> envp, argv;
    for (std::string &e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const std::string &arg : command) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        // A failed chdir or exec shows only as exit status 126 or 127, since the caller already
        // has a valid pid by then. Unlike Spawn, this sets no death signal, so the caller has to
        // stop and reap the program.
        if (chdir(workDir.c_str()) != 0) _exit(126);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // Both sides set the group, so it holds whichever runs first.
    if (child > 0) setpgid(child, child);
    return child;
}

}  // namespace x11test
