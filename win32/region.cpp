// Regions as GDI rasterises them: a pixel belongs to a shape when its centre lies inside
// (a centre exactly on a left edge counts, on a right edge it does not), so a polygon
// tracing a rectangle covers the same pixels as that rectangle, right and bottom edges
// excluded. SetWindowRgn hands the pixels to the Shape extension.
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cmath>

#include "host.h"

namespace win32 {
namespace {

constexpr int NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3, REGION_ERROR = 0;
constexpr int ALTERNATE = 1;

int64_t CeilDiv(int64_t n, int64_t d) { return n >= 0 ? (n + d - 1) / d : -((-n) / d); }
int64_t FloorDiv(int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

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

void ApplyShape(const Win &w, const std::vector<XRectangle> &rects) {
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
    // In doubled coordinates the pixel centre (x + 0.5, y + 0.5) is (2x + 1, 2y + 1) and the
    // axes are the box's width and height: inside when (cx/W)^2 + (cy/H)^2 <= 1.
    const __int128 W = right - left, H = bottom - top;
    for (int y = top; y < bottom && W > 0 && H > 0; ++y) {
        __int128 dy = 2 * static_cast<__int128>(y) + 1 - (top + bottom);
        __int128 rest = W * W * H * H - dy * dy * W * W;
        if (rest < 0) continue;
        // The largest k with k^2 H^2 <= rest: the furthest a centre may lie from the axis.
        auto k = static_cast<__int128>(
            std::sqrt(static_cast<long double>(rest) / static_cast<long double>(H * H)));
        while (k > 0 && k * k * H * H > rest) --k;
        while ((k + 1) * (k + 1) * H * H <= rest) ++k;
        int64_t sum = static_cast<int64_t>(left) + right, reach = static_cast<int64_t>(k);
        int64_t x0 = std::max<int64_t>(left, CeilDiv(sum - reach - 1, 2));
        int64_t x1 = std::min<int64_t>(right - 1, FloorDiv(sum + reach - 1, 2));
        if (x0 <= x1) r->rows[y].emplace_back(static_cast<int>(x0), static_cast<int>(x1 + 1));
    }
    return NewRegion(std::move(r));
} catch (const std::bad_alloc &) {
    return nullptr;
}

HRGN WINAPI CreatePolygonRgn(const POINT *points, int count, int fillMode) try {
    if (!points || count < 2 || (fillMode != ALTERNATE && fillMode != WINDING)) return nullptr;
    auto r = std::make_unique<Rgn>();
    int minY = points[0].y, maxY = points[0].y;
    for (int i = 1; i < count; ++i) {
        minY = std::min<int>(minY, points[i].y);
        maxY = std::max<int>(maxY, points[i].y);
    }
    struct Crossing {
        int64_t firstPixel;  // the first pixel whose centre lies right of the edge
        int direction;
    };
    std::vector<Crossing> crossings;
    for (int y = minY; y < maxY; ++y) {
        crossings.clear();
        const int64_t yc2 = 2 * static_cast<int64_t>(y) + 1;
        for (int i = 0; i < count; ++i) {
            const POINT &a = points[i], &b = points[(i + 1) % count];
            if (a.y == b.y || yc2 < 2 * int64_t{std::min(a.y, b.y)} ||
                yc2 > 2 * int64_t{std::max(a.y, b.y)})
                continue;
            int64_t dy = b.y - a.y, dx = b.x - a.x;
            // The crossing at the row's centre is a.x + dx (yc - a.y) / dy; its first pixel
            // is the smallest x with x + 0.5 >= crossing.
            int64_t num = 2 * a.x * dy + dx * (yc2 - 2 * int64_t{a.y}) - dy, den = 2 * dy;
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
    ApplyShape(*w, rects);
    if (redraw && w->visible) w->invalid = true;
    return 1;
} catch (const std::bad_alloc &) {
    return 0;
}
