// Regions pixel for pixel as GDI makes them (tests/regions holds its masks): ellipses
// walked as midpoint curves, polygons sampled at pixel corners, so a polygon tracing a
// rectangle covers that rectangle, right and bottom edges excluded. SetWindowRgn hands
// the pixels to the Shape extension.
#include <X11/extensions/shape.h>

#include <algorithm>

#include "host.h"

namespace win32 {
namespace {

constexpr int NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3, REGION_ERROR = 0;

int64_t CeilDiv(int64_t n, int64_t d) { return n >= 0 ? (n + d - 1) / d : -((-n) / d); }

// Appends [x0, x1), joining it with the last span when they touch; spans come in order.
void AddSpan(Spans &spans, int x0, int x1) {
    if (x0 >= x1) return;
    if (!spans.empty() && spans.back().second >= x0)
        spans.back().second = std::max(spans.back().second, x1);
    else
        spans.emplace_back(x0, x1);
}

Spans Union(const Spans &a, const Spans &b) {
    Spans all(a);
    all.insert(all.end(), b.begin(), b.end());
    std::sort(all.begin(), all.end());
    Spans out;
    for (auto [x0, x1] : all) AddSpan(out, x0, x1);
    return out;
}

int Complexity(const Rgn &r) {
    if (r.rows.empty()) return NULLREGION;
    const Spans &first = r.rows.begin()->second;
    int expectedY = r.rows.begin()->first;
    for (const auto &[y, spans] : r.rows) {
        if (y != expectedY++ || spans.size() != 1 || spans != first) return COMPLEXREGION;
    }
    return SIMPLEREGION;
}

HRGN NewRegion(std::unique_ptr<Rgn> r) { return host().regions.Add<HRGN>(std::move(r)); }

struct ExposedFrom {
    ::Window xid;
    unsigned long serial;
};

Bool IsExposureFrom(Display *, XEvent *e, XPointer from) {
    const auto *f = reinterpret_cast<const ExposedFrom *>(from);
    return e->type == Expose && e->xexpose.window == f->xid && e->xexpose.serial >= f->serial;
}

// Rows with the same spans become one band of rectangles.
std::vector<XRectangle> Bands(const Rgn &shape) {
    std::vector<XRectangle> rects;
    auto row = shape.rows.begin();
    while (row != shape.rows.end()) {
        auto band = std::next(row);
        int height = 1;
        while (band != shape.rows.end() && band->first == row->first + height &&
               band->second == row->second) {
            ++band;
            ++height;
        }
        for (auto [x0, x1] : row->second)
            rects.push_back({static_cast<short>(x0), static_cast<short>(row->first),
                             static_cast<unsigned short>(x1 - x0),
                             static_cast<unsigned short>(height)});
        row = band;
    }
    return rects;
}

void ApplyShape(const Win &w, std::vector<XRectangle> rects) {
    ScaleRectangles(rects, w.scale);
    Display *d = host().display;
    for (int kind : {ShapeBounding, ShapeInput}) {
        if (w.hasShape)
            XShapeCombineRectangles(d, w.xid, kind, 0, 0, const_cast<XRectangle *>(rects.data()),
                                    static_cast<int>(rects.size()), ShapeSet, YXBanded);
        else
            XShapeCombineMask(d, w.xid, kind, 0, 0, None, ShapeSet);
    }
}

}  // namespace

// XWayland and compositors show the window's whole rectangle, so with an alpha channel the
// pixels outside the shape must be transparent; drawing is clipped to the bounding shape,
// so it is lifted while they are cleared. Needed when the window's pixels are new: shown,
// resized or reshaped.
void ClearOutsideShape(Win &w) try {
    if (!host().alphaMask || !w.hasShape || !w.visible) return;
    const int width = w.rect.right - w.rect.left, height = w.rect.bottom - w.rect.top;
    Rgn outside;
    for (int y = 0; y < height; ++y) {
        Spans &row = outside.rows[y];
        int x = 0;
        auto inside = w.shape.rows.find(y);
        if (inside != w.shape.rows.end())
            for (auto [x0, x1] : inside->second) {
                AddSpan(row, x, std::min(x0, width));
                x = std::max(x, x1);
            }
        AddSpan(row, x, width);
        if (row.empty()) outside.rows.erase(y);
    }
    std::vector<XRectangle> clear = Bands(outside), shape = Bands(w.shape);
    ScaleRectangles(clear, w.scale);
    ScaleRectangles(shape, w.scale);
    Display *d = host().display;
    ExposedFrom from{w.xid, NextRequest(d)};
    XShapeCombineMask(d, w.xid, ShapeBounding, 0, 0, None, ShapeSet);
    XSetForeground(d, w.gc, 0);
    XFillRectangles(d, w.xid, w.gc, clear.data(), static_cast<int>(clear.size()));
    XShapeCombineRectangles(d, w.xid, ShapeBounding, 0, 0, shape.data(),
                            static_cast<int>(shape.size()), ShapeSet, YXBanded);
    // Lifting the shape exposed only what lies outside it, which is never painted.
    XSync(d, False);
    XEvent e;
    while (XCheckIfEvent(d, &e, IsExposureFrom, reinterpret_cast<XPointer>(&from))) {
    }
} catch (const std::bad_alloc &) {
}

void ScaleRectangles(std::vector<XRectangle> &rects, int scale) {
    if (scale == 1) return;
    for (XRectangle &r : rects) {
        r.x = static_cast<short>(r.x * scale);
        r.y = static_cast<short>(r.y * scale);
        r.width = static_cast<unsigned short>(r.width * scale);
        r.height = static_cast<unsigned short>(r.height * scale);
    }
}

bool Rgn::Contains(int x, int y) const {
    auto row = rows.find(y);
    if (row == rows.end()) return false;
    for (auto [x0, x1] : row->second)
        if (x >= x0 && x < x1) return true;
    return false;
}

}  // namespace win32

using namespace win32;

HRGN WINAPI CreateEllipticRgn(int left, int top, int right, int bottom) try {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    auto r = std::make_unique<Rgn>();
    // GDI draws the ellipse in the box less its right column and bottom row, and a box
    // under two pixels across either way is filled as the rectangle it is.
    const int64_t R = int64_t{right} - 1, B = int64_t{bottom} - 1;
    const int64_t W = R - left, H = B - top;
    if (W < 2 || H < 2) {
        const int64_t x0 = std::max<int64_t>(std::min<int64_t>(left, R), INT32_MIN);
        const int64_t y0 = std::max<int64_t>(std::min<int64_t>(top, B), INT32_MIN);
        const int64_t x1 = std::max<int64_t>(left, R), y1 = std::max<int64_t>(top, B);
        for (int64_t y = y0; y < y1 && x0 < x1; ++y)
            r->rows[static_cast<int>(y)].emplace_back(static_cast<int>(x0), static_cast<int>(x1));
        return NewRegion(std::move(r));
    }
    // The outline is walked from the middle row outwards as a midpoint curve through pixel
    // centres: a and b are the diameters between the outermost centres, and f is the
    // ellipse's equation at a centre in doubled coordinates (negative inside). Each step
    // moves inwards, outwards a row, or both, whichever keeps the sum of f over the two
    // candidates on the right side of the curve; a row spans from its first outline pixel.
    const __int128 a = W - 1, b = H - 1;
    auto f = [&](int64_t x, int64_t y) {
        __int128 u = 2 * static_cast<__int128>(x) - (2 * static_cast<__int128>(left) + a);
        __int128 v = 2 * static_cast<__int128>(y) - (2 * static_cast<__int128>(top) + b);
        return b * b * u * u + a * a * v * v - a * a * b * b;
    };
    auto addRow = [&](int64_t x, int64_t y) {
        int64_t x1 = R - (x - left);
        if (x >= x1) return;
        Spans span{{static_cast<int>(x), static_cast<int>(x1)}};
        r->rows[static_cast<int>(y)] = span;
        r->rows[static_cast<int>(2 * int64_t{top} + static_cast<int64_t>(b) - y)] = span;
    };
    int64_t x = left, y = top + H / 2;
    addRow(x, y);
    while (x - left <= W / 2 && y < B) {
        __int128 diagonal = f(x + 1, y + 1);
        bool inwards = diagonal + f(x, y + 1) >= 0, down = diagonal + f(x + 1, y) <= 0;
        if (inwards) ++x;
        if (down) addRow(x, ++y);
    }
    return NewRegion(std::move(r));
} catch (const std::bad_alloc &) {
    return nullptr;
}

// A pixel belongs to a polygon when its top-left corner lies inside (a corner exactly on a
// left edge counts, on a right edge it does not): rows are sampled at their integer y,
// each edge covering the rows from its upper end to just before its lower end.
HRGN WINAPI CreatePolygonRgn(const POINT *points, int count, int fillMode) try {
    if (!points || count < 2 || (fillMode != ALTERNATE && fillMode != WINDING)) return nullptr;
    auto r = std::make_unique<Rgn>();
    int minY = points[0].y, maxY = points[0].y;
    for (int i = 1; i < count; ++i) {
        minY = std::min<int>(minY, points[i].y);
        maxY = std::max<int>(maxY, points[i].y);
    }
    struct Crossing {
        int64_t firstPixel;  // the first pixel whose corner lies on or right of the edge
        int direction;
    };
    std::vector<Crossing> crossings;
    for (int y = minY; y < maxY; ++y) {
        crossings.clear();
        for (int i = 0; i < count; ++i) {
            const POINT &a = points[i], &b = points[(i + 1) % count];
            if (y < std::min(a.y, b.y) || y >= std::max(a.y, b.y)) continue;
            int64_t dy = b.y - a.y, dx = b.x - a.x;
            int64_t num = a.x * dy + dx * (y - int64_t{a.y}), den = dy;
            if (den < 0) {
                num = -num;
                den = -den;
            }
            crossings.push_back({CeilDiv(num, den), dy > 0 ? 1 : -1});
        }
        std::sort(crossings.begin(), crossings.end(),
                  [](const Crossing &p, const Crossing &q) { return p.firstPixel < q.firstPixel; });
        int winding = 0, parity = 0;
        Spans spans;
        for (size_t i = 0; i + 1 < crossings.size(); ++i) {
            winding += crossings[i].direction;
            parity ^= 1;
            bool inside = fillMode == WINDING ? winding != 0 : parity != 0;
            if (inside)
                AddSpan(spans, static_cast<int>(crossings[i].firstPixel),
                        static_cast<int>(crossings[i + 1].firstPixel));
        }
        if (!spans.empty()) r->rows[y] = std::move(spans);
    }
    return NewRegion(std::move(r));
} catch (const std::bad_alloc &) {
    return nullptr;
}

int WINAPI CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) try {
    Rgn *d = host().regions.Find(dest), *a = host().regions.Find(src1),
        *b = host().regions.Find(src2);
    if (!d || !a || !b || mode != RGN_OR) return REGION_ERROR;
    std::map<int, Spans> rows = a->rows;
    for (const auto &[y, spans] : b->rows) rows[y] = Union(rows[y], spans);
    d->rows = std::move(rows);
    return Complexity(*d);
} catch (const std::bad_alloc &) {
    return REGION_ERROR;
}

int WINAPI SetWindowRgn(HWND hwnd, HRGN rgn, BOOL redraw) try {
    Win *w = FindWindow(hwnd);
    Rgn *r = host().regions.Find(rgn);
    if (!w || (rgn && !r)) return 0;
    int event, error;
    if (!XShapeQueryExtension(host().display, &event, &error)) return 0;
    // May fail; nothing has changed yet.
    std::vector<XRectangle> rects = r ? Bands(*r) : std::vector<XRectangle>{};
    // The window owns the region now, as on Windows: its handle is no longer valid.
    w->hasShape = r != nullptr;
    w->shape = r ? std::move(*r) : Rgn{};
    if (r) {
        host().regions.live.erase(r);
        delete r;
    }
    ApplyShape(*w, std::move(rects));
    w->ForgetShown();
    ClearOutsideShape(*w);
    if (redraw && w->visible) w->invalid = true;
    return 1;
} catch (const std::bad_alloc &) {
    return 0;
}
