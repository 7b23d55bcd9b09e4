// Device contexts and bitmaps. Every bitmap holds 32-bit pixels in the display's layout,
// so BitBlt between memory contexts is a plain copy or OR of words, and a blit to a window
// hands the rows to the server as they are: from a shared segment when MIT-SHM is offered
// (bitmaps made for a window get one), else through XPutImage.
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
        b.changed.assign(1, {0, 1});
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

// Changed rows this close together go in one rectangle: a request and the server's work
// for it cost more than the few unchanged rows it carries.
constexpr int BAND_GAP_ROWS = 16;

// Where two rows of n pixels that differ somewhere first differ, and one past where they
// last differ; whole runs of pixels are compared at once.
constexpr int RUN = 16;

int FirstDifference(const uint32_t *a, const uint32_t *b, int n) {
    int i = 0;
    while (i + RUN <= n && std::memcmp(a + i, b + i, RUN * sizeof(uint32_t)) == 0) i += RUN;
    while (a[i] == b[i]) ++i;
    return i;
}

int EndOfDifference(const uint32_t *a, const uint32_t *b, int n) {
    int i = n;
    while (i >= RUN && std::memcmp(a + i - RUN, b + i - RUN, RUN * sizeof(uint32_t)) == 0) i -= RUN;
    while (a[i - 1] == b[i - 1]) --i;
    return i;
}

void MarkChanged(Bitmap &b, int y, int x0, int x1) {
    auto &[from, to] = b.changed[static_cast<size_t>(y)];
    if (from >= to) {
        from = x0;
        to = x1;
    } else {
        from = std::min(from, x0);
        to = std::max(to, x1);
    }
}

// Sends the rows of `c` that blits changed since the window was last given the same
// rectangle of the same bitmap, as bands of changed rows, and nothing when none changed: the
// server's work (its copy, and compositing what changed) follows the area sent, and a frame
// mostly repeats the one before. Anything else sends all of `c`.
void Present(Win &w, Bitmap &src, const Clipped &c) {
    const RECT rect = {c.destX, c.destY, c.destX + c.width, c.destY + c.height};
    const bool same = w.shownFrom == &src && src.shownIn == &w && w.shownOrigin.x == c.srcX &&
                      w.shownOrigin.y == c.srcY && w.shownRect.left == rect.left &&
                      w.shownRect.top == rect.top && w.shownRect.right == rect.right &&
                      w.shownRect.bottom == rect.bottom;
    if (!same) {
        PutRect(w, src, c, true);
    } else {
        bool open = false, pending = false;
        Clipped band{}, ready{};  // the band being grown; the last one closed, not yet sent
        auto close = [&] {
            if (pending) PutRect(w, src, ready, false);
            ready = band;
            pending = true;
            open = false;
        };
        for (int y = c.srcY; y < c.srcY + c.height; ++y) {
            auto [x0, x1] = src.changed[static_cast<size_t>(y)];
            x0 = std::max(x0, c.srcX);
            x1 = std::min(x1, c.srcX + c.width);
            if (x0 >= x1) continue;
            if (open && y - (band.srcY + band.height) > BAND_GAP_ROWS) close();
            if (!open) {
                band = {c.destX + x0 - c.srcX, c.destY + y - c.srcY, x0, y, x1 - x0, 1};
                open = true;
                continue;
            }
            const int left = std::min(x0, band.srcX), right = std::max(x1, band.srcX + band.width);
            band.destX = c.destX + left - c.srcX;
            band.srcX = left;
            band.width = right - left;
            band.height = y + 1 - band.srcY;
        }
        if (open) close();
        if (pending) PutRect(w, src, ready, true);
    }
    std::fill(src.changed.begin(), src.changed.end(), std::pair{0, 0});
    src.shownIn = &w;
    w.shownFrom = &src;
    w.shownRect = rect;
    w.shownOrigin = {c.srcX, c.srcY};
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

}  // namespace

void NoteShmCompletion(const XEvent &e) {
    auto seg = reinterpret_cast<const XShmCompletionEvent &>(e).shmseg;
    for (const void *live : host().bitmaps.live) {
        auto *b = static_cast<Bitmap *>(const_cast<void *>(live));
        if (b->shmImage && b->shm.shmseg == seg) b->shmBusy = false;
    }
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
        b->changed.assign(static_cast<size_t>(height), {0, width});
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
    return reinterpret_cast<HBITMAP>(NewBitmap(width, height, c->kind != Dc::MemoryDc));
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
        if (Clip(c, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top, from.width,
                 from.height))
            Present(*w, from, c);
        return TRUE;
    }
    if (d->kind != Dc::MemoryDc || !d->bitmap) return FALSE;
    Bitmap &to = *d->bitmap;
    if (!Clip(c, to.width, to.height, from.width, from.height)) return TRUE;
    WaitUntilRead(to);
    // Rows run bottom-up when a bitmap is copied onto itself further down. Only the pixels
    // that change are written, and where they lie is noted for the bitmap's next present.
    bool upward = &to == &from && c.destY > c.srcY;
    for (int i = 0; i < c.height; ++i) {
        int row = upward ? c.height - 1 - i : i;
        uint32_t *out = to.pixels + static_cast<ptrdiff_t>(c.destY + row) * to.stride + c.destX;
        const uint32_t *in =
            from.pixels + static_cast<ptrdiff_t>(c.srcY + row) * from.stride + c.srcX;
        int first = 0, end = c.width;
        if (rop == SRCCOPY) {
            if (std::memcmp(out, in, static_cast<size_t>(c.width) * sizeof(uint32_t)) == 0)
                continue;
            first = FirstDifference(out, in, c.width);
            end = EndOfDifference(out, in, c.width);
            std::memmove(out + first, in + first,
                         static_cast<size_t>(end - first) * sizeof(uint32_t));
        } else {
            // Whether the row changed, not where: no branch for each pixel.
            uint32_t gained = 0;
            for (int k = 0; k < c.width; ++k) {
                gained |= in[k] & ~out[k];
                out[k] |= in[k];
            }
            if (!gained) continue;
        }
        MarkChanged(to, c.destY + row, c.destX + first, c.destX + end);
    }
    return TRUE;
}

int WINAPI GetDeviceCaps(HDC dc, int index) {
    Host &h = host();
    if (!h.dcs.Find(dc) && dc != reinterpret_cast<HDC>(&h.screenDc)) return 0;
    if (!Connect()) return 0;
    if (index != HORZRES && index != VERTRES) return 0;
    const RECT primary = PrimaryMonitor();
    return index == HORZRES ? primary.right - primary.left : primary.bottom - primary.top;
}
