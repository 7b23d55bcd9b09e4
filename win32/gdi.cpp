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
#include <limits>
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

// Hands one rectangle of the bitmap to the server. A shared bitmap is read by the server in
// its own time: `notify` asks for the completion notice that a later write waits for, which
// the last rectangle of a blit asks for (the server handles them in order). Nothing is
// flushed: the requests leave with whatever the caller sends next, at the latest when the
// program next looks for input, so a frame's present and its move reach the server together.
void PutRect(Win &w, Bitmap &src, const Clipped &c, bool notify) {
    Host &h = host();
    if (src.shmImage) {
        XShmPutImage(h.display, w.xid, w.gc, src.shmImage, c.srcX, c.srcY, c.destX, c.destY,
                     static_cast<unsigned>(c.width), static_cast<unsigned>(c.height), notify);
        src.shmBusy |= notify;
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
        XPutImage(h.display, w.xid, w.gc, &image, c.srcX, c.srcY, c.destX, c.destY,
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
    XPutImage(h.display, w.xid, w.gc, packed, 0, 0, c.destX, c.destY,
              static_cast<unsigned>(c.width), static_cast<unsigned>(c.height));
    XDestroyImage(packed);
}

Bool IsCompletionOf(Display *, XEvent *e, XPointer bitmap) {
    auto *b = reinterpret_cast<Bitmap *>(bitmap);
    return e->type == host().shmCompletion &&
           reinterpret_cast<XShmCompletionEvent *>(e)->shmseg == b->shm.shmseg;
}

void WaitUntilRead(Bitmap &b) {
    if (!b.shmBusy) return;
    XEvent e;
    XIfEvent(host().display, &e, IsCompletionOf, reinterpret_cast<XPointer>(&b));
    b.shmBusy = false;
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

// Spans in one row this close together go in one rectangle: each rectangle of the clip
// costs the server more than a pixel between them.
constexpr int GAP_PIXELS = 1;
// A rectangle grows by a span while it holds at most this many pixels more than those that
// changed in it, plus a few: the pixels sent stay near those that change, in few rectangles.
constexpr double SENT_PER_CHANGED = 1.1;
constexpr int REQUEST_PIXELS = 8;

// Per row of a bitmap being presented, the spans its notes cover; left empty between calls.
std::vector<Spans> rows;

// Gathers the changed spans, row by row from the top, into few rectangles.
struct RectBuilder {
    struct Part {
        RECT r;
        long changed;
    };
    std::vector<Part> open;
    std::vector<RECT> done;
    void Span(int y, int x0, int x1) {
        for (Part &p : open) {
            RECT &r = p.r;
            if (r.bottom < y || x0 > r.right + GAP_PIXELS || x1 < r.left - GAP_PIXELS) continue;
            const int left = std::min<int>(r.left, x0), right = std::max<int>(r.right, x1);
            const long area = long{right - left} * (y + 1 - r.top);
            const long changed = p.changed + (x1 - x0);
            if (area > SENT_PER_CHANGED * changed + REQUEST_PIXELS) continue;
            r = {left, r.top, right, std::max<LONG>(r.bottom, y + 1)};
            p.changed = changed;
            return;
        }
        open.push_back({{x0, y, x1, y + 1}, x1 - x0});
    }
    // Rectangles that no span of row `next` can reach are finished.
    void EndRow(int next) {
        auto finished = [next](const Part &p) { return p.r.bottom < next; };
        for (const Part &p : open)
            if (finished(p)) done.push_back(p.r);
        std::erase_if(open, finished);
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

Clipped Scaled(const RECT &r, int scale) {
    const int x = r.left * scale, y = r.top * scale;
    return {x, y, x, y, (r.right - r.left) * scale, (r.bottom - r.top) * scale};
}

// Hands the window's rectangles of the mirror to the server. From shared memory the server
// reads only what it draws, so one image of their bounding box clipped to them costs it
// those pixels, in one request where a request each would cost more than the pixels.
void Send(Win &w, Bitmap &mirror, const std::vector<RECT> &rects) {
    if (rects.empty()) return;
    Host &h = host();
    const int s = w.scale;
    RECT box = rects.front();
    for (const RECT &r : rects) {
        box = BoundingBox(box, r);
        h.pixelsSent += static_cast<uint64_t>((r.right - r.left) * s) *
                        static_cast<uint64_t>((r.bottom - r.top) * s);
    }
    if (!mirror.shmImage || rects.size() == 1) {
        for (size_t i = 0; i < rects.size(); ++i)
            PutRect(w, mirror, Scaled(rects[i], s), i + 1 == rects.size());
        return;
    }
    std::vector<XRectangle> clip;
    clip.reserve(rects.size());
    for (const RECT &r : rects)
        clip.push_back({static_cast<short>(r.left), static_cast<short>(r.top),
                        static_cast<unsigned short>(r.right - r.left),
                        static_cast<unsigned short>(r.bottom - r.top)});
    ScaleRectangles(clip, s);
    XSetClipRectangles(h.display, w.gc, 0, 0, clip.data(), static_cast<int>(clip.size()), Unsorted);
    PutRect(w, mirror, Scaled(box, s), true);
    XSetClipMask(h.display, w.gc, None);  // the window's other drawing is not clipped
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
    std::vector<RECT> send;
    if (!same) {
        for (int y = from.top; y < from.bottom; ++y)
            Enlarge(*mirror, s, c.destX, y + dy, c.width,
                    src.pixels + static_cast<ptrdiff_t>(y) * src.stride + c.srcX);
        send.push_back(rect);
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
        RectBuilder builder;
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
                    builder.Span(y + dy, x + dx, end + dx);
                    x = end;
                }
            }
            row.clear();
            builder.EndRow(y + dy + 1);
        }
        builder.EndRow(std::numeric_limits<int>::max());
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

void NoteShmCompletion(const XEvent &e) {
    auto seg = reinterpret_cast<const XShmCompletionEvent &>(e).shmseg;
    for (const void *live : host().windows.live) {
        Bitmap *b = static_cast<const Win *>(live)->mirror;
        if (b && b->shmImage && b->shm.shmseg == seg) b->shmBusy = false;
    }
}

void FreeMirror(Win &w) {
    Bitmap *m = w.mirror;
    if (!m) return;
    w.mirror = nullptr;
    WaitUntilRead(*m);
    if (m->shmImage) {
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
