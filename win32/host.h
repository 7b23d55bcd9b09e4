// What the files of win32/ share behind the Win32 call surface: the X connection and its
// per-display state, the window records, regions and bitmaps. Nothing outside win32/
// includes this but its tests. The files by concern: display.cpp (the connection, pixel
// format, handle lookup), keys.cpp, events.cpp (the message queue and X event translation),
// move_loop.cpp, window.cpp (the window calls), region.cpp, gdi.cpp, resources.cpp,
// scale.cpp (the desktop's scale, which the program never sees).
#pragma once
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <windows.h>

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace win32 {

// Live handles; a call with anything else fails as Windows fails on a stale handle.
template <typename T>
struct Registry {
    std::unordered_set<const void *> live;
    T *Find(const void *handle) const {
        return live.count(handle) ? static_cast<T *>(const_cast<void *>(handle)) : nullptr;
    }
    // Takes the object over; throws std::bad_alloc with the object freed.
    template <typename H>
    H Add(std::unique_ptr<T> object) {
        live.insert(object.get());
        return reinterpret_cast<H>(object.release());
    }
};

// A failed allocation is a failed call, as Windows reports it: the calls that allocate catch
// std::bad_alloc at the C surface and answer NULL, FALSE or 0 with nothing half made. A
// message that finds no room in a queue is lost, as input is when Windows' queue is full.
template <typename Queue, typename Item>
bool Enqueue(Queue &queue, const Item &item) {
    try {
        queue.push_back(item);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// Rows of half-open [x0, x1) spans, sorted and disjoint: the GDI region as pixels.
using Spans = std::vector<std::pair<int, int>>;
struct Rgn {
    std::map<int, Spans> rows;
    bool Contains(int x, int y) const;
};

// 32-bit pixels in the display's layout, held so once converted they are blitted as they are.
struct Bitmap {
    int width = 0, height = 0;
    int stride = 0;  // pixels per row
    uint32_t *pixels = nullptr;
    std::vector<uint32_t> storage;
    XImage *shmImage = nullptr;  // the pixels live in a shared segment the server reads
    XShmSegmentInfo shm{};
    // The request of the last put from the segment: the server has read the pixels once
    // it has handled that one (0: never put).
    unsigned long readSerial = 0;
    struct Dc *selectedInto = nullptr;
    uint64_t version = 0;  // new for every write, unique among all bitmaps
    // Where blits wrote since the bitmap was last shown, in the window it was shown in: a
    // present looks only there for what changed. A new bitmap is written everywhere.
    std::vector<RECT> written;
    bool writtenAll = true;
    const struct Win *shownIn = nullptr;
    // The last copy onto the bitmap, and where other blits wrote over it since: while its
    // source stays as it was, the same copy again need only put those places back.
    struct Copy {
        const Bitmap *from = nullptr;
        uint64_t fromVersion = 0;
        RECT to{};
        POINT origin{};
        std::vector<RECT> overwritten;
    } lastCopy;
};

struct Win;

struct Dc {
    enum Kind { WindowDc, ScreenDc, MemoryDc } kind;
    Win *window = nullptr;
    Bitmap *bitmap = nullptr;  // memory contexts: the one selected
};

struct Class {
    WNDCLASSEXW info;
    std::wstring name;
};

struct Win {
    ::Window xid = 0;
    ::Window parent = 0;  // the root, or a manager's frame
    WNDPROC proc = nullptr;
    const Class *windowClass = nullptr;
    RECT rect{};                        // root coordinates, as GetWindowRect gives them
    unsigned long configureSerial = 0;  // the request of our latest move
    bool visible = false;
    bool invalid = false;
    bool trackLeave = false;
    bool pointerInside = false;
    bool destroyed = false;
    bool hasShape = false;
    Rgn shape;
    Dc dc{Dc::WindowDc};
    GC gc = nullptr;
    GC clipGc = nullptr;  // a present's, clipped to what it sends; `gc` is never clipped
    // The desktop's scale when the window was made: the server's window is this many times
    // the size the program sees, and every coordinate crosses at this factor.
    int scale = 1;
    // The bitmap and rectangle of the last blit to the window, while the window still shows
    // them: a blit of the same again sends only what changed since. Forgotten whenever the
    // server may have lost or replaced pixels (shown, resized, reshaped, exposed).
    const Bitmap *shownFrom = nullptr;
    RECT shownRect{};     // where in the window
    POINT shownOrigin{};  // from where in the bitmap
    // The window's pixels as the server was last given them, at the server's size: what a
    // present compares with and sends from.
    Bitmap *mirror = nullptr;
    void ForgetShown() { shownFrom = nullptr; }
};

// A coordinate the program sees, from one the server gives, rounded towards minus infinity.
inline int Unscaled(int v, int scale) { return v >= 0 ? v / scale : -((scale - 1 - v) / scale); }

// The atoms the subset speaks in, interned once per display (ATOM_NAMES in display.cpp).
enum AtomIndex {
    WM_PROTOCOLS_ATOM,
    WM_DELETE_WINDOW_ATOM,
    MOTIF_WM_HINTS,
    NET_WM_NAME,
    UTF8_STRING,
    NET_WM_ICON,
    NET_WM_MOVERESIZE,
    NET_SUPPORTED,
    NET_SUPPORTING_WM_CHECK,
    NET_WM_PID,
    COMPTON_SHADOW,
    NET_ACTIVE_WINDOW,
    XSETTINGS_SETTINGS,
    ATOM_COUNT
};

// The requests of a ServerAccepts call, [from, to) by serial, and what the server said.
struct ErrorTrap {
    unsigned long from = 0, to = 0;
    bool refused = false;
    XErrorHandler outer = nullptr;
};

struct Host {
    Display *display = nullptr;
    bool displayTried = false;
    int screen = 0;
    ::Window root = 0;
    Visual *visual = nullptr;  // a 32-bit one with alpha when the server has one
    int depth = 0;
    Colormap colormap = 0;
    uint32_t alphaMask = 0;  // the alpha bits of the visual's pixels; 0 without alpha
    bool shm = false;
    bool pixels32 = false;  // the server's images of our depth are 32 bits a pixel
    int redShift = 16, greenShift = 8, blueShift = 0;
    int redBits = 8, greenBits = 8, blueBits = 8;
    Atom atoms[ATOM_COUNT] = {};
    bool shmBroken = false;  // the server could not attach a segment: no bitmap tries again
    ErrorTrap trap;

    std::map<std::wstring, Class, std::less<>> classes;  // found by name without a copy
    ATOM nextClassAtom = 0xC000;
    Registry<Win> windows;
    std::vector<Win *> retired;  // destroyed windows' records
    Registry<Dc> dcs;
    Registry<Bitmap> bitmaps;
    Registry<Rgn> regions;
    std::unordered_map<::Window, Win *> byXid;
    std::deque<MSG> posted;
    std::deque<MSG> input;
    std::deque<XEvent> deferred;  // X events a modal loop set aside for the queue
    POINT pressRoot{};            // where the last press was, for the move loop's start
    bool quitPosted = false;
    int quitCode = 0;
    Dc screenDc{Dc::ScreenDc};
    int scale = 1;                // the desktop's, as last read (the screen context measures by it)
    uint64_t pixelsSent = 0;      // to windows, at the server's size: for benchmarks
    uint64_t rectanglesSent = 0;  // the same, the rectangles they go in
};

Host &host();
// Opens the display on first use; null (after one line on stderr) when it cannot be opened.
Display *Connect();
// The pixel value of an opaque RGB colour in the display's layout.
uint32_t PixelOf(uint8_t r, uint8_t g, uint8_t b);
// Waits until the X connection has input for us or the absolute CLOCK_BOOTTIME deadline
// passes; without a display it just sleeps. For Sleep.
void WaitForInput(const timespec &deadline);
// Sends the requests and waits for the server's answer: false when it refused any of them.
// Their errors are the caller's to handle; any other request's go to the handler in place.
bool ServerAccepts(const std::function<void()> &requests);
// Sends what is buffered, then waits up to `timeoutMs` for the connection to become readable.
void WaitReadable(int timeoutMs);
// A monitor as RandR lists it, in root coordinates.
struct Monitor {
    RECT rect;
    bool primary;
};
// The monitor Windows calls primary: RandR's primary, else the first listed, else the
// whole screen.
RECT ChoosePrimary(const std::vector<Monitor> &monitors, const RECT &screen);
RECT PrimaryMonitor();
Win *FindWindow(HWND hwnd);
Win *WindowOf(::Window xid);  // null for a window that is not ours
inline HWND Handle(Win *w) { return reinterpret_cast<HWND>(w); }

// The scale a desktop asks of a program that knows nothing of it, as it says it: GDK_SCALE
// in the session's environment, the XSETTINGS daemon's window scaling factor, Xft.dpi in
// the resource database (absent: 0, or no settings daemon).
struct ScaleWords {
    const char *gdkScale = nullptr;
    bool settingsDaemon = false;
    int settingsScale = 0;
    double xftDpi = 0;
};
int ChooseScale(const ScaleWords &words);
// The scale the desktop asks for now.
int DesktopScale();
// An XSETTINGS blob's integer setting `name`; false when absent or the blob is malformed.
bool XSettingsInteger(const unsigned char *data, size_t size, const char *name, int &value);

// Low word x, high word y, 16 bits each, as Windows packs a client point.
inline LPARAM PackPoint(int x, int y) {
    return static_cast<LPARAM>(static_cast<DWORD>((static_cast<DWORD>(y) & 0xFFFF) << 16 |
                                                  (static_cast<DWORD>(x) & 0xFFFF)));
}

// The virtual-key code of a key symbol; 0 for a key Windows has no code for.
BYTE VirtualKey(KeySym sym);
// Turns one X event into the messages and state changes Windows would show for it.
void HandleEvent(XEvent &e);
// Makes the window's pixels outside its shape transparent, on a visual with alpha.
void ClearOutsideShape(Win &w);
// The hints that keep managers and compositors from framing or shadowing the window
// (desktop_hints.cpp): SetDesktopHints at creation, HintFrame whenever it is reparented.
void SetDesktopHints(const Win &w);
void HintFrame(const Win &w);
// Rectangles in the program's pixels as the server's.
void ScaleRectangles(std::vector<XRectangle> &rects, int scale);
// The modal move loop of SC_MOVE: returns when the button is up.
void MoveLoop(Win &w);

// A zeroed bitmap; `shared` asks for pixels the server reads directly (MIT-SHM).
Bitmap *NewBitmap(int width, int height, bool shared);
void FreeMirror(Win &w);

// The resources the build embedded from resources/lunvark.rc.
struct Resource {
    unsigned type;  // 2 bitmap, 14 icon group, 24 manifest
    unsigned id;
    const unsigned char *data;
    size_t size;
};
extern const Resource RESOURCES[];
extern const size_t RESOURCE_COUNT;

// The icon the window manager shows: _NET_WM_ICON's cardinals (width, height, ARGB...).
struct Icon {
    std::vector<unsigned long> netWmIcon;
};
Icon *FindIcon(HICON icon);

// The module handle main passes to wWinMain.
HINSTANCE ModuleInstance();

}  // namespace win32
