// Device contexts and bitmaps. Every bitmap holds 32-bit pixels in the display's layout,
// so BitBlt between memory contexts is a plain copy or OR of words. A blit to a window goes
// through the window's mirror, its pixels at the server's size, which the server reads from
// a shared segment when MIT-SHM is offered, else through XPutImage.
#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host.h"

namespace win32 {
namespace {

constexpr int64_t MAX_BITMAP_PIXELS = int64_t{1} << 28;

// A memory context starts with a 1 x 1 black bitmap, which any number of contexts share.
Bitmap &StockBitmap() {
    static Bitmap stock = [] {
        Bitmap b;
        b.width = b.height = b.stride = 1;
        b.storage.assign(1, 0);
        b.pixels = b.storage.data();
        return b;
    }();
    static bool registered = (host().bitmaps.live.insert(&stock), true);
    (void)registered;
    return stock;
}

// A shared segment the server can read the pixels from; false when we cannot map one or
// the server cannot attach it (a remote display), and after the latter no bitmap tries again.
bool AttachShared(Bitmap &b) {
    Host &h = host();
    if (!h.shm || h.shmBroken) return false;
    XImage *image =
        XShmCreateImage(h.display, h.visual, static_cast<unsigned>(h.depth), ZPixmap, nullptr,
                        &b.shm, static_cast<unsigned>(b.width), static_cast<unsigned>(b.height));
    if (!image) return false;
    b.shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * b.height,
                         IPC_CREAT | 0600);
    if (b.shm.shmid < 0) {
        XDestroyImage(image);
        return false;
    }
    void *address = shmat(b.shm.shmid, nullptr, 0);
    if (address == reinterpret_cast<void *>(-1)) {
        shmctl(b.shm.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return false;
    }
    b.shm.shmaddr = image->data = static_cast<char *>(address);
    b.shm.readOnly = True;
    h.shmBroken = !ServerAccepts([&] { XShmAttach(h.display, &b.shm); });
    shmctl(b.shm.shmid, IPC_RMID, nullptr);  // goes away with the last user, even on a crash
    if (h.shmBroken) {
        shmdt(b.shm.shmaddr);
        image->data = nullptr;
        XDestroyImage(image);
        return false;
    }
    b.shmImage = image;
    b.stride = image->bytes_per_line / 4;
    b.pixels = reinterpret_cast<uint32_t *>(image->data);
    std::memset(b.pixels, 0, static_cast<size_t>(image->bytes_per_line) * b.height);
    return true;
}

struct Clipped {
    int destX, destY, srcX, srcY, width, height;
};

// Keeps the pixels whose source and destination both lie inside their surfaces.
bool Clip(Clipped &c, int destW, int destH, int srcW, int srcH) {
    auto axis = [](int &dest, int &src, int &len, int destLimit, int srcLimit) {
        int shift = std::max({0, -dest, -src});
        dest += shift;
        src += shift;
        len -= shift;
        len = std::min({len, destLimit - dest, srcLimit - src});
        return len > 0;
    };
    return axis(c.destX, c.srcX, c.width, destW, srcW) &&
           axis(c.destY, c.srcY, c.height, destH, srcH);
}

// Hands one rectangle of the bitmap to the server, drawn through `gc`. A shared bitmap is
// read by the server in its own time, and a later write waits until it has (WaitUntilRead).
// Nothing is flushed: the requests leave with whatever the caller sends next, at the latest
// when the program next looks for input, so a frame's present and its move reach the
// server together.
void PutRect(Win &w, Bitmap &src, const Clipped &c, GC gc) {
    Host &h = host();
    if (src.shmImage) {
        src.readSerial = NextRequest(h.display);
        XShmPutImage(h.display, w.xid, gc, src.shmImage, c.srcX, c.srcY, c.destX, c.destY,
                     static_cast<unsigned>(c.width), static_cast<unsigned>(c.height), False);
        return;
    }
    XImage image{};
    image.width = src.width;
    image.height = src.height;
    image.format = ZPixmap;
    image.data = reinterpret_cast<char *>(src.pixels);
    image.byte_order = LSBFirst;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = LSBFirst;
    image.bitmap_pad = 32;
    image.depth = h.depth;
    image.bytes_per_line = src.stride * 4;
    image.bits_per_pixel = 32;
    image.red_mask = h.visual->red_mask;
    image.green_mask = h.visual->green_mask;
    image.blue_mask = h.visual->blue_mask;
    XInitImage(&image);
    if (h.pixels32) {
        XPutImage(h.display, w.xid, gc, &image, c.srcX, c.srcY, c.destX, c.destY,
                  static_cast<unsigned>(c.width), static_cast<unsigned>(c.height));
        return;
    }
    // A display of another pixel size: let Xlib repack the rows.
    XImage *packed =
        XCreateImage(h.display, h.visual, static_cast<unsigned>(h.depth), ZPixmap, 0, nullptr,
                     static_cast<unsigned>(c.width), static_cast<unsigned>(c.height), 32, 0);
    if (!packed) return;
    packed->data = static_cast<char *>(
        std::malloc(static_cast<size_t>(packed->bytes_per_line) * static_cast<size_t>(c.height)));
    if (!packed->data) {
        XDestroyImage(packed);
        return;
    }
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            XPutPixel(packed, x, y, src.pixels[(c.srcY + y) * src.stride + c.srcX + x]);
    XPutImage(h.display, w.xid, gc, packed, 0, 0, c.destX, c.destY, static_cast<unsigned>(c.width),
              static_cast<unsigned>(c.height));
    XDestroyImage(packed);
}

// The server has read a put once it has handled a later request, as any event or reply
// it sends says by its serial: the move that follows a frame's present, the pointer's
// motion. Only when nothing came back since is it asked, which costs it less than a notice
// for every put.
void WaitUntilRead(const Bitmap &b) {
    Display *d = host().display;
    if (LastKnownRequestProcessed(d) < b.readSerial) XSync(d, False);
}

// A bitmap's notes of where it was written are few: past this many they become their
// bounding box. Their room is made with the bitmap, so noting never allocates.
constexpr size_t MAX_NOTES = 16;

uint64_t NewVersion() {
    static uint64_t last = 0;
    return ++last;
}

bool SameRect(const RECT &a, const RECT &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

RECT Intersection(const RECT &a, const RECT &b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

RECT BoundingBox(const RECT &a, const RECT &b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

bool IsEmpty(const RECT &r) { return r.left >= r.right || r.top >= r.bottom; }

void Note(std::vector<RECT> &notes, const RECT &r) {
    if (IsEmpty(r)) return;
    if (notes.size() < MAX_NOTES) {
        notes.push_back(r);
        return;
    }
    RECT all = r;
    for (const RECT &n : notes) all = BoundingBox(all, n);
    notes.assign(1, all);
}

void CopyRows(Bitmap &to, const Bitmap &from, const RECT &r, int dx, int dy) {
    const bool upward = &to == &from && dy > 0;  // onto itself further down: bottom-up
    const int height = r.bottom - r.top;
    for (int i = 0; i < height; ++i) {
        const int y = r.top + (upward ? height - 1 - i : i);
        std::memmove(to.pixels + static_cast<ptrdiff_t>(y) * to.stride + r.left,
                     from.pixels + static_cast<ptrdiff_t>(y - dy) * from.stride + r.left - dx,
                     static_cast<size_t>(r.right - r.left) * sizeof(uint32_t));
    }
}

void OrRows(Bitmap &to, const Bitmap &from, const RECT &r, int dx, int dy) {
    for (int y = r.top; y < r.bottom; ++y) {
        uint32_t *out = to.pixels + static_cast<ptrdiff_t>(y) * to.stride + r.left;
        const uint32_t *in =
            from.pixels + static_cast<ptrdiff_t>(y - dy) * from.stride + r.left - dx;
        for (int k = 0; k < r.right - r.left; ++k) out[k] |= in[k];
    }
}

// A blit between memory bitmaps, noted for the destination's next present. The same copy
// as the last one onto the bitmap, from a source that has not changed since, puts back only
// what other blits wrote over it: the frame's picture copy costs what its sprites cost.
void MemoryBlit(Bitmap &to, const Bitmap &from, const Clipped &c, DWORD rop) {
    const RECT rect = {c.destX, c.destY, c.destX + c.width, c.destY + c.height};
    const int dx = c.destX - c.srcX, dy = c.destY - c.srcY;
    Bitmap::Copy &last = to.lastCopy;
    const bool copy = rop == SRCCOPY && &from != &to;
    if (copy && last.from == &from && last.fromVersion == from.version && SameRect(last.to, rect) &&
        last.origin.x == c.srcX && last.origin.y == c.srcY) {
        for (const RECT &r : last.overwritten) {
            const RECT back = Intersection(r, rect);
            if (IsEmpty(back)) continue;
            CopyRows(to, from, back, dx, dy);
            Note(to.written, back);
        }
        last.overwritten.clear();
    } else {
        if (rop == SRCCOPY)
            CopyRows(to, from, rect, dx, dy);
        else
            OrRows(to, from, rect, dx, dy);
        Note(to.written, rect);
        if (copy) {
            last.from = &from;
            last.fromVersion = from.version;
            last.to = rect;
            last.origin = {c.srcX, c.srcY};
            last.overwritten.clear();
        } else if (last.from) {
            Note(last.overwritten, rect);
        }
    }
    to.version = NewVersion();
}

// Each rectangle of a present costs the server about as much as this many pixels: it
// builds the clip from them, then copies and composites rectangle by rectangle, and the
// pixels themselves are cheap. Sent pixels stay near 1.4 times those that change.
constexpr long BOX_PIXELS = 5;

// Per row of a bitmap being presented, the spans its notes cover; left empty between calls.
std::vector<Spans> rows;

long Width(const Spans &spans) {
    long sum = 0;
    for (auto [x0, x1] : spans) sum += x1 - x0;
    return sum;
}

// The columns of both sorted lists, in order, with a gap joined where sending it (`height`
// rows of it) costs less than another rectangle.
void Join(const Spans &a, const Spans &b, int height, Spans &out) {
    out.clear();
    auto i = a.begin(), j = b.begin();
    while (i != a.end() || j != b.end()) {
        auto [x0, x1] = j == b.end() || (i != a.end() && i->first < j->first) ? *i++ : *j++;
        if (!out.empty() && long{x0 - out.back().second} * height <= BOX_PIXELS)
            out.back().second = std::max(out.back().second, x1);
        else
            out.emplace_back(x0, x1);
    }
}

// Gathers the changed spans, row by row from the top, into bands: rows that share their
// rectangles' columns. That is how the server keeps a region, so it takes the clip as
// given instead of sorting it into one. A row joins the band above it where that costs
// less than a band of its own.
struct BandBuilder {
    std::vector<XRectangle> done;
    Spans band, row, joined;  // the open band's columns, the row's, the two together
    int top = 0, bottom = 0;  // the open band's rows
    void Span(int x0, int x1) { row.emplace_back(x0, x1); }
    void EndRow(int y) {
        if (row.empty()) return;
        Join(row, {}, 1, joined);
        std::swap(row, joined);
        if (!band.empty() && bottom == y) {
            const int height = bottom - top;
            Join(band, row, height + 1, joined);
            const long grown = BOX_PIXELS * long(joined.size() - band.size()) +
                               Width(joined) * (height + 1) - Width(band) * height;
            if (grown <= BOX_PIXELS * long(row.size()) + Width(row)) {
                std::swap(band, joined);
                bottom = y + 1;
                row.clear();
                return;
            }
        }
        Finish();
        std::swap(band, row);
        row.clear();
        top = y;
        bottom = y + 1;
    }
    void Finish() {
        for (auto [x0, x1] : band)
            done.push_back({static_cast<short>(x0), static_cast<short>(top),
                            static_cast<unsigned short>(x1 - x0),
                            static_cast<unsigned short>(bottom - top)});
        band.clear();
    }
};

// Window pixels (x, y) for w x h of the program's, at the window's scale, from the bitmap.
void Enlarge(Bitmap &mirror, int scale, int x, int y, int w, const uint32_t *from) {
    uint32_t *out = mirror.pixels + static_cast<ptrdiff_t>(y * scale) * mirror.stride + x * scale;
    if (scale == 1) {
        std::memcpy(out, from, static_cast<size_t>(w) * sizeof(uint32_t));
        return;
    }
    for (int i = 0; i < w; ++i)
        for (int k = 0; k < scale; ++k) out[i * scale + k] = from[i];
    for (int k = 1; k < scale; ++k)
        std::memcpy(out + static_cast<ptrdiff_t>(k) * mirror.stride, out,
                    static_cast<size_t>(w * scale) * sizeof(uint32_t));
}

// The window's mirror at its present size in the server's pixels; made anew when the size
// changed (which also makes the window forget what it shows).
Bitmap *MirrorOf(Win &w) {
    const int width = (w.rect.right - w.rect.left) * w.scale;
    const int height = (w.rect.bottom - w.rect.top) * w.scale;
    if (w.mirror && w.mirror->width == std::max(width, 1) &&
        w.mirror->height == std::max(height, 1))
        return w.mirror;
    FreeMirror(w);
    w.mirror = NewBitmap(width, height, true);
    if (w.mirror) host().bitmaps.live.erase(w.mirror);  // the program never holds it
    w.ForgetShown();
    return w.mirror;
}

// Hands the window's rectangles of the mirror to the server, banded as BandBuilder leaves
// them. From shared memory the server reads only what it draws, so one image of their
// bounding box clipped to them costs it those pixels, in one request: a request each would
// cost it a clip against the window's shape each.
void Send(Win &w, Bitmap &mirror, std::vector<XRectangle> &rects) {
    if (rects.empty()) return;
    Host &h = host();
    ScaleRectangles(rects, w.scale);
    int left = rects.front().x, top = rects.front().y, right = left, bottom = top;
    for (const XRectangle &r : rects) {
        left = std::min<int>(left, r.x);
        top = std::min<int>(top, r.y);
        right = std::max(right, r.x + r.width);
        bottom = std::max(bottom, r.y + r.height);
        h.pixelsSent += uint64_t{r.width} * r.height;
    }
    h.rectanglesSent += rects.size();
    if (!mirror.shmImage || rects.size() == 1) {
        for (const XRectangle &r : rects)
            PutRect(w, mirror, {r.x, r.y, r.x, r.y, r.width, r.height}, w.gc);
        return;
    }
    XSetClipRectangles(h.display, w.clipGc, 0, 0, rects.data(), static_cast<int>(rects.size()),
                       YXBanded);
    PutRect(w, mirror, {left, top, left, top, right - left, bottom - top}, w.clipGc);
}

// Shows rectangle `c` of the bitmap in the window. When the window still shows this
// rectangle of this bitmap, only the places blits wrote since are compared with what the
// window shows, and only the pixels that differ are sent, in few rectangles: the server's
// work (its copy, and compositing what changed) follows the area sent, and a frame mostly
// repeats the one before. Anything else sends all of `c`.
bool Present(Win &w, Bitmap &src, const Clipped &c) try {
    Bitmap *mirror = MirrorOf(w);
    if (!mirror) return false;
    WaitUntilRead(*mirror);
    const int s = w.scale;
    const RECT rect = {c.destX, c.destY, c.destX + c.width, c.destY + c.height};
    const RECT from = {c.srcX, c.srcY, c.srcX + c.width, c.srcY + c.height};
    const int dx = c.destX - c.srcX, dy = c.destY - c.srcY;
    const bool same = w.shownFrom == &src && src.shownIn == &w && w.shownOrigin.x == c.srcX &&
                      w.shownOrigin.y == c.srcY && SameRect(w.shownRect, rect);
    std::vector<XRectangle> send;
    if (!same) {
        for (int y = from.top; y < from.bottom; ++y)
            Enlarge(*mirror, s, c.destX, y + dy, c.width,
                    src.pixels + static_cast<ptrdiff_t>(y) * src.stride + c.srcX);
        send.push_back({static_cast<short>(rect.left), static_cast<short>(rect.top),
                        static_cast<unsigned short>(c.width),
                        static_cast<unsigned short>(c.height)});
    } else {
        // Each row's places, sorted, so that overlapping notes are looked at once.
        if (rows.size() < static_cast<size_t>(src.height)) rows.resize(src.height);
        int top = from.bottom, bottom = from.top;
        auto look = [&](const RECT &note) {
            const RECT r = Intersection(note, from);
            for (int y = r.top; y < r.bottom; ++y) {
                Spans &row = rows[static_cast<size_t>(y)];
                row.emplace_back(r.left, r.right);
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
        };
        if (src.writtenAll)
            look(from);
        else
            for (const RECT &note : src.written) look(note);
        BandBuilder builder;
        for (int y = top; y < bottom; ++y) {
            Spans &row = rows[static_cast<size_t>(y)];
            std::sort(row.begin(), row.end());
            const uint32_t *in = src.pixels + static_cast<ptrdiff_t>(y) * src.stride;
            const uint32_t *shown =
                mirror->pixels + static_cast<ptrdiff_t>(y + dy) * s * mirror->stride;
            int x = 0;  // where the spans before have been looked at up to
            for (auto [x0, x1] : row) {
                x = std::max(x, x0);
                while (x < x1) {
                    if (in[x] == shown[(x + dx) * s]) {
                        ++x;
                        continue;
                    }
                    int end = x + 1;
                    while (end < x1 && in[end] != shown[(end + dx) * s]) ++end;
                    Enlarge(*mirror, s, x + dx, y + dy, end - x, in + x);
                    builder.Span(x + dx, end + dx);
                    x = end;
                }
            }
            row.clear();
            builder.EndRow(y + dy);
        }
        builder.Finish();
        send = std::move(builder.done);
    }
    Send(w, *mirror, send);
    src.written.clear();
    src.writtenAll = false;
    src.shownIn = &w;
    w.shownFrom = &src;
    w.shownRect = rect;
    w.shownOrigin = {c.srcX, c.srcY};
    return true;
} catch (const std::bad_alloc &) {
    for (Spans &row : rows) row.clear();
    w.ForgetShown();
    return false;
}

}  // namespace

void FreeMirror(Win &w) {
    Bitmap *m = w.mirror;
    if (!m) return;
    w.mirror = nullptr;
    if (m->shmImage) {  // the server handles the detach after the puts before it
        XShmDetach(host().display, &m->shm);
        shmdt(m->shm.shmaddr);
        m->shmImage->data = nullptr;
        XDestroyImage(m->shmImage);
    }
    delete m;
}

// Bitmaps made or loaded before a display exists still get a layout: the usual 0xRRGGBB.
Bitmap *NewBitmap(int width, int height, bool shared) {
    if (width < 0 || height < 0 || int64_t{width} * height > MAX_BITMAP_PIXELS) return nullptr;
    if (width == 0 || height == 0) width = height = 1;
    std::unique_ptr<Bitmap> b(new (std::nothrow) Bitmap);
    if (!b) return nullptr;
    b->width = width;
    b->height = height;
    try {
        host().bitmaps.live.insert(b.get());
        b->version = NewVersion();
        b->written.reserve(MAX_NOTES);
        b->lastCopy.overwritten.reserve(MAX_NOTES);
        if (!(shared && AttachShared(*b))) {
            b->storage.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
            b->stride = width;
            b->pixels = b->storage.data();
        }
    } catch (const std::bad_alloc &) {
        host().bitmaps.live.erase(b.get());
        return nullptr;
    }
    return b.release();
}

}  // namespace win32

using namespace win32;

HDC WINAPI GetDC(HWND hwnd) {
    if (!hwnd) return Connect() ? reinterpret_cast<HDC>(&host().screenDc) : nullptr;
    Win *w = FindWindow(hwnd);
    return w ? reinterpret_cast<HDC>(&w->dc) : nullptr;
}

int WINAPI ReleaseDC(HWND hwnd, HDC dc) {
    Dc *c = host().dcs.Find(dc);
    if (dc == reinterpret_cast<HDC>(&host().screenDc)) return hwnd ? 0 : 1;
    if (!c || c->kind != Dc::WindowDc || reinterpret_cast<HWND>(c->window) != hwnd) return 0;
    return 1;
}

HDC WINAPI CreateCompatibleDC(HDC dc) try {
    Host &h = host();
    if (dc && !h.dcs.Find(dc) && dc != reinterpret_cast<HDC>(&h.screenDc)) return nullptr;
    auto memory = std::make_unique<Dc>(Dc{Dc::MemoryDc});
    memory->bitmap = &StockBitmap();
    return h.dcs.Add<HDC>(std::move(memory));
} catch (const std::bad_alloc &) {
    return nullptr;
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, int width, int height) {
    Host &h = host();
    Dc *c = dc == reinterpret_cast<HDC>(&h.screenDc) ? &h.screenDc : h.dcs.Find(dc);
    if (!c) return nullptr;
    return reinterpret_cast<HBITMAP>(NewBitmap(width, height, false));
}

HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
    Dc *c = host().dcs.Find(dc);
    Bitmap *b = host().bitmaps.Find(object);
    if (!c || !b || c->kind != Dc::MemoryDc) return nullptr;
    bool stock = b == &StockBitmap();
    if (!stock && b->selectedInto && b->selectedInto != c) return nullptr;  // one context at a time
    Bitmap *previous = c->bitmap;
    if (previous && previous != &StockBitmap()) previous->selectedInto = nullptr;
    c->bitmap = b;
    if (!stock) b->selectedInto = c;
    return previous;
}

BOOL WINAPI BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                   DWORD rop) {
    Dc *d = host().dcs.Find(dest), *s = host().dcs.Find(src);
    if (!d || !s || s->kind != Dc::MemoryDc || !s->bitmap) return FALSE;
    if (rop != SRCCOPY && rop != SRCPAINT) return FALSE;
    Bitmap &from = *s->bitmap;
    Clipped c{x, y, srcX, srcY, width, height};
    if (d->kind == Dc::WindowDc) {
        // A window's pixels live in the server; only copying onto them is supported.
        Win *w = d->window;
        if (!w || rop != SRCCOPY) return FALSE;
        if (!Clip(c, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top, from.width,
                  from.height))
            return TRUE;
        return Present(*w, from, c);
    }
    if (d->kind != Dc::MemoryDc || !d->bitmap) return FALSE;
    Bitmap &to = *d->bitmap;
    if (Clip(c, to.width, to.height, from.width, from.height)) MemoryBlit(to, from, c, rop);
    return TRUE;
}

int WINAPI GetDeviceCaps(HDC dc, int index) {
    Host &h = host();
    if (!h.dcs.Find(dc) && dc != reinterpret_cast<HDC>(&h.screenDc)) return 0;
    if (!Connect()) return 0;
    if (index != HORZRES && index != VERTRES) return 0;
    // In the program's pixels: the desktop's scale is the system's business, as on Windows.
    const RECT primary = PrimaryMonitor();
    return (index == HORZRES ? primary.right - primary.left : primary.bottom - primary.top) /
           h.scale;
}
