// The medallion is modelled as a height field with a metal mask, then lit from the upper
// left; every feature below adds to or replaces the height where it lies. One picture's
// model in one file, longer than most: each feature is a small height function, and
// DrawFace at the end lays them down in order and lights the result.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "artwork.h"
#include "shape.h"

namespace {

constexpr int FACE_WIDTH = 349;
constexpr int FACE_HEIGHT = 367;

struct Relief {
    std::vector<float> height;
    std::vector<float> metal;  // 1 gold, 0 the dark enamel field
    float &h(int x, int y) { return height[static_cast<size_t>(y) * FACE_WIDTH + x]; }
    float &m(int x, int y) { return metal[static_cast<size_t>(y) * FACE_WIDTH + x]; }
};

// Face coordinates: origin between the eyes, u along the eye line (the viewer's right eye
// sits a little higher, so the head leans), v down the face.
constexpr Point EYE_MIDPOINT = {171.0f, 129.0f};
const float TILT_COS = 60.0f / std::sqrt(3636.0f);
const float TILT_SIN = -6.0f / std::sqrt(3636.0f);

Point ToFace(float x, float y) {
    const float dx = x - EYE_MIDPOINT.x, dy = y - EYE_MIDPOINT.y;
    return {dx * TILT_COS + dy * TILT_SIN, -dx * TILT_SIN + dy * TILT_COS};
}

Point FromFace(float u, float v) {
    return {EYE_MIDPOINT.x + u * TILT_COS - v * TILT_SIN,
            EYE_MIDPOINT.y + u * TILT_SIN + v * TILT_COS};
}

float Bump(float u, float v, float cu, float cv, float ru, float rv, float height) {
    const float du = (u - cu) / ru, dv = (v - cv) / rv;
    return height * std::exp(-(du * du + dv * dv));
}

float Dome(float r2) { return r2 >= 1.0f ? 0.0f : std::sqrt(1.0f - r2); }

// The rim: an outer rounded bead, a ring of pearls, then a step down to the field.
float RimHeight(float x, float y, float depth) {
    float h = 0.0f;
    const float angle =
        std::atan2((y - ELLIPSE_CENTRE.y) / ELLIPSE_RY, (x - ELLIPSE_CENTRE.x) / ELLIPSE_RX);
    if (depth < 15.0f) {
        // A twisted rope: strands wound diagonally round the outer bead.
        const float t = (depth - 7.5f) / 7.5f;
        const float twist = std::sin(angle * 150.0f + depth * 0.55f);
        h = std::max(h, 9.0f + 9.0f * Dome(t * t) + 0.9f * twist * Dome(t * t * 0.8f));
    }
    if (depth < 18.0f) h = std::max(h, 9.0f * SmoothStep(18.0f, 14.5f, depth));
    if (depth > 16.5f && depth < 24.0f) {
        constexpr int PEARLS = 128;
        const float slot = angle / (2.0f * 3.14159265f) * PEARLS;
        const float along = (slot - std::round(slot)) * (2.0f * 3.14159265f * 150.0f / PEARLS);
        const float across = depth - 20.2f;
        const float r2 = (along * along + across * across) / (2.9f * 2.9f);
        h = std::max(h, 5.5f + 3.5f * Dome(r2));
    }
    if (depth < 26.0f) h = std::max(h, 5.5f * SmoothStep(26.0f, 23.5f, depth));
    return h;
}

// A ribbon bow over the lower rim. Its lower outline is the window's bow outline; these
// points close it above, around the two loops and the knot that lie over the rim.
constexpr Point BOW_TOP[] = {{236, 306}, {233, 299}, {218, 298}, {196, 310}, {180, 318}, {166, 317},
                             {152, 318}, {136, 309}, {116, 300}, {101, 302}, {98, 311}};

std::vector<Point> BowOutline() {
    std::vector<Point> outline(BOW_POINTS.begin(), BOW_POINTS.end());
    outline.insert(outline.end(), std::begin(BOW_TOP), std::end(BOW_TOP));
    return outline;
}

const std::vector<Point> BOW_OUTLINE = BowOutline();
constexpr Point KNOT = {166.0f, 333.0f};

// A loop of ribbon: a rounded band along a tilted ellipse, its eye sunk behind it.
float LoopHeight(float x, float y, Point centre, float rx, float ry, float tilt, float top) {
    const float c = std::cos(tilt), s = std::sin(tilt);
    const float lx = ((x - centre.x) * c + (y - centre.y) * s) / rx;
    const float ly = (-(x - centre.x) * s + (y - centre.y) * c) / ry;
    const float rho = std::sqrt(lx * lx + ly * ly);
    const float across = (rho - 1.0f) * ry / 6.5f;  // ribbon half width 6.5 px on the short axis
    if (std::abs(across) >= 1.0f) return rho < 1.0f ? top - 11.0f : -1.0f;
    // The band swells where it turns at the loop's far end.
    const float swell = 1.0f + 0.25f * std::max(0.0f, lx * (centre.x < KNOT.x ? -1.0f : 1.0f));
    return top - 4.0f + 4.0f * swell * std::sqrt(1.0f - across * across);
}

float TailHeight(float x, float y, Point from, Point to, float top) {
    const float d = DistanceToSegment(from, to, x, y);
    if (d > 9.0f) return -1.0f;
    // A central fold down the tail.
    return top + 2.0f * std::sqrt(1.0f - (d / 9.0f) * (d / 9.0f)) - 1.2f * std::exp(-d * d / 3.0f);
}

float BowHeight(float x, float y) {
    const int count = static_cast<int>(BOW_OUTLINE.size());
    const bool inside = InsidePolygon(BOW_OUTLINE.data(), count, x, y);
    const float edge = DistanceToPolygonEdge(BOW_OUTLINE.data(), count, x, y);
    // Painted a little past its outline, so no edge pixel of the window shows the field.
    if (!inside && edge > 2.5f) return -1.0f;
    float h = 15.0f;
    h = std::max(h, TailHeight(x, y, {160, 338}, {133, 357}, 17.0f));
    h = std::max(h, TailHeight(x, y, {172, 338}, {197, 357}, 17.5f));
    h = std::max(h, LoopHeight(x, y, {132, 320}, 29.0f, 16.0f, -0.18f, 25.0f));
    h = std::max(h, LoopHeight(x, y, {202, 316}, 30.0f, 16.0f, 0.2f, 25.0f));
    // The outline's edge is rounded off.
    h -= 5.0f * (1.0f - std::sqrt(SmoothStep(-2.5f, 4.0f, inside ? edge : -edge)));
    const float kx = (x - KNOT.x) / 11.0f, ky = (y - KNOT.y) / 10.0f;
    const float knot = kx * kx + ky * ky;
    if (knot < 1.0f)
        h = std::max(
            h, 25.0f + 5.0f * Dome(knot) - 0.7f * std::exp(-std::pow(ky * 3.0f - 1.2f, 2.0f)));
    return h + 0.15f * ValueNoise(x, y, 1.5f, 17);
}

// Hair: locks that leave the hairline and flow outward, the left ones falling down the
// side of the face. Each is a tapering rounded ridge with strands along it.
struct Lock {
    std::vector<Point> path;
    float width;
    float height;
};

// Each lock leaves the hairline, bends one way then the other and curls at its tip.
std::vector<Lock> MakeLocks() {
    std::vector<Lock> locks;
    constexpr int COUNT = 27;
    for (int i = 0; i < COUNT; ++i) {
        const float t = static_cast<float>(i) / (COUNT - 1);
        // Around the hairline from beside the left cheek, over the crown, to the right temple.
        const float phi = (168.0f + t * 160.0f) * 3.14159265f / 180.0f;
        const float wobble = std::sin(i * 2.3f);
        Point p = FromFace(-6.0f + 66.0f * std::cos(phi) * (t < 0.5f ? 1.0f : 0.92f),
                           6.0f + 64.0f * std::sin(phi));
        const float left = SmoothStep(0.45f, 0.0f, t);  // 1 on the left side, 0 from the crown on
        float dir = phi + (-1.05f * left + 0.75f * (1.0f - left)) + 0.08f * wobble;
        const float length =
            58.0f + 78.0f * left + 10.0f * wobble - 18.0f * SmoothStep(0.8f, 1.0f, t);
        const float bend = (left > 0.5f ? -1.0f : 1.0f) * 0.014f;
        std::vector<Point> path = {p};
        constexpr int STEPS = 32;
        for (int k = 1; k <= STEPS; ++k) {
            const float s = static_cast<float>(k) / STEPS;
            const float curve = bend * (s < 0.55f ? 1.0f : -0.8f) +
                                (left > 0.5f ? -1.0f : 1.0f) * 0.07f * SmoothStep(0.72f, 1.0f, s);
            dir += curve * (length / STEPS);
            p = {p.x + std::cos(dir) * length / STEPS, p.y + std::sin(dir) * length / STEPS};
            if (EllipseDepth(p.x, p.y) < 38.0f) break;  // a lock ends before it meets the rim
            path.push_back(p);
        }
        locks.push_back({path, 11.5f + 2.0f * wobble, 10.0f + 1.5f * static_cast<float>(i % 3)});
    }
    return locks;
}

float LockHeight(const Lock &lock, float x, float y) {
    float best = 1e9f, along = 0.0f, side = 0.0f, total = 0.0f, walked = 0.0f;
    for (size_t i = 0; i + 1 < lock.path.size(); ++i)
        total +=
            std::hypot(lock.path[i + 1].x - lock.path[i].x, lock.path[i + 1].y - lock.path[i].y);
    for (size_t i = 0; i + 1 < lock.path.size(); ++i) {
        const Point a = lock.path[i], b = lock.path[i + 1];
        const float dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
        const float t = Clamp01(((x - a.x) * dx + (y - a.y) * dy) / (len * len));
        const float px = a.x + t * dx - x, py = a.y + t * dy - y;
        const float d = std::hypot(px, py);
        if (d < best) {
            best = d;
            along = (walked + t * len) / total;
            side = (dx * (y - a.y) - dy * (x - a.x)) < 0 ? -d : d;
        }
        walked += len;
    }
    const float width = lock.width * (1.0f - 0.85f * std::pow(along, 1.6f)) + 1.0f;
    const float c = side / width;
    if (std::abs(c) >= 1.0f) return -1.0f;
    return lock.height * (1.0f - 0.35f * along) * std::sqrt(1.0f - c * c) +
           0.9f * std::cos(c * 3.14159265f * 2.5f) * (1.0f - c * c);
}

// The head in face coordinates; the viewer's right side is turned away and narrower.
float HeadHeight(float u, float v, float &coverage) {
    const float cu = -6.0f, cv = 8.0f;
    float a = u < cu ? 74.0f : 63.0f;
    const float b = v < cv ? 84.0f : 76.0f;
    if (v > cv) a *= 1.0f - 0.42f * std::pow((v - cv) / b, 2.0f);
    const float du = (u - cu) / a, dv = (v - cv) / b;
    const float r2 = du * du + dv * dv;
    coverage = SmoothStep(1.02f, 0.985f, r2);
    if (r2 >= 1.0f) return 0.0f;
    float h = 15.0f * std::pow(1.0f - r2, 0.42f);
    // Brow ridge and temples, eye sockets, cheeks, chin.
    h += Bump(u, v, -28, -22, 30, 9, 2.0f) + Bump(u, v, 28, -22, 22, 8, 1.6f);
    for (float eu : {-30.15f, 30.15f}) h -= Bump(u, v, eu, 0.5f, 20, 13, 5.5f);
    h += Bump(u, v, -42, 34, 24, 20, 4.5f) + Bump(u, v, 46, 28, 12, 16, 2.5f);
    h += Bump(u, v, 14, 76, 16, 10, 3.0f);
    h -= Bump(u, v, 18, 69, 16, 4, 1.2f);  // the hollow under the lower lip
    return h;
}

// The hair lies on a skull larger and smoother than the face, so its locks run on over
// the face's edge without a step.
float SkullHeight(float u, float v) {
    const float du = (u + 8.0f) / 95.0f, dv = (v + 4.0f) / 100.0f;
    const float r2 = du * du + dv * dv;
    return r2 >= 1.0f ? 0.0f : 15.0f * (1.0f - r2) * (1.0f - r2);
}

// Almond eyes with lids, a carved iris ring and a drilled pupil.
float EyeDetail(float u, float v, float eu, float halfWidth) {
    const float ex = (u - eu) / halfWidth, ey = v - 0.5f;
    if (std::abs(ex) > 1.4f || std::abs(ey) > 14.0f) return 0.0f;
    float h = 0.0f;
    const float open = 7.0f * std::max(0.0f, 1.0f - ex * ex);
    const float upper = -open, lower = open * 0.75f;
    if (std::abs(ex) < 1.0f && ey > upper && ey < lower) {
        const float mid = (upper + lower) * 0.5f, half = (lower - upper) * 0.5f;
        const float q = (ey - mid) / (half + 0.5f);
        h += 3.5f * std::sqrt(std::max(0.0f, 1.0f - ex * ex * 0.8f)) *
             std::sqrt(std::max(0.0f, 1.0f - q * q * 0.6f));
        const float iris = std::hypot((u - eu) * 1.0f, ey - 0.3f);
        h -= 1.2f * std::exp(-std::pow((iris - 5.6f) / 0.9f, 2.0f));
        h -= 6.0f * std::exp(-std::pow(iris / 2.3f, 2.0f));
    }
    const float fade = SmoothStep(1.35f, 0.9f, std::abs(ex));
    h += fade * 2.8f * std::exp(-std::pow((ey - upper + 0.6f) / 1.7f, 2.0f));  // upper lid
    h += fade * 1.6f * std::exp(-std::pow((ey - lower - 0.8f) / 1.5f, 2.0f));  // lower lid
    h += fade * 1.2f * std::exp(-std::pow((ey - upper + 5.0f) / 2.2f, 2.0f));  // crease above
    return h;
}

float BrowDetail(float u, float v) {
    float h = 0.0f;
    struct Brow {
        float from, to, peak, base;
    };
    for (const Brow &brow : {Brow{-52, -10, -25, -15}, Brow{10, 46, -23, -15}}) {
        if (u < brow.from - 4 || u > brow.to + 4) continue;
        const float t = Clamp01((u - brow.from) / (brow.to - brow.from));
        const float centre =
            brow.base +
            (brow.peak - brow.base) * std::sin(t * 3.14159265f * (brow.from < 0 ? 0.85f : 1.0f) +
                                               (brow.from < 0 ? 0.4f : 0.0f));
        const float thick = 3.0f * (1.0f - 0.5f * std::abs(t - 0.35f));
        const float d = (v - centre) / thick;
        const float ends =
            SmoothStep(-4.0f, 2.0f, u - brow.from) * SmoothStep(-4.0f, 2.0f, brow.to - u);
        h += ends * (3.0f + 0.3f * std::sin(u * 1.1f - v * 0.7f)) * std::exp(-d * d);
    }
    return h;
}

float NoseDetail(float u, float v) {
    float h = 0.0f;
    const Point root = {5.0f, -2.0f}, tip = {35.0f, 34.0f};
    const float d = DistanceToSegment(root, tip, u, v);
    const float along =
        Clamp01(((u - root.x) * (tip.x - root.x) + (v - root.y) * (tip.y - root.y)) /
                ((tip.x - root.x) * (tip.x - root.x) + (tip.y - root.y) * (tip.y - root.y)));
    const float width = 5.0f + 4.0f * along;
    h += (0.5f + 9.5f * along * (1.4f - 0.4f * along)) * std::exp(-d * d / (width * width));
    h += Bump(u, v, 36, 35, 8, 7, 6.0f);           // tip
    h += Bump(u, v, 25, 40, 7, 5, 4.0f);           // near wing
    h += Bump(u, v, 47, 39, 4, 4, 2.0f);           // far wing
    h -= Bump(u, v, 29, 43.5f, 3.2f, 1.8f, 6.0f);  // nostrils
    h -= Bump(u, v, 42.5f, 43, 2.6f, 1.6f, 5.0f);
    h -= Bump(u, v, 18, 44, 5, 12, 2.0f);  // shadowed groove beside the near wing
    return h;
}

float MouthDetail(float u, float v) {
    const float mu = u - 20.0f, halfWidth = 17.5f;
    const float s = mu / halfWidth;
    if (std::abs(s) > 1.3f) return 0.0f;
    const float line = 58.0f - 2.0f * s * s;  // corners turn up a little
    const float fade = SmoothStep(1.2f, 0.85f, std::abs(s));
    const float w = std::sqrt(std::max(0.0f, 1.0f - s * s));
    auto bell = [](float z) { return z * z >= 1.0f ? 0.0f : std::pow(1.0f - z * z, 1.5f); };
    // Upper lip with a bow in its middle, a fuller lower lip, the parting line between.
    const float bow = 0.9f * std::exp(-mu * mu / 10.0f);
    float h = fade * 3.2f *
              bell((v - (line - 3.0f * w - 0.3f + bow * 0.6f)) / (3.0f * w + 0.8f - bow * 0.4f));
    h += fade * 4.2f * bell((v - (line + 3.8f * w + 0.3f)) / (3.8f * w + 0.9f));
    h -= fade * 3.0f * std::exp(-std::pow((v - line) / 0.9f, 2.0f));
    for (float corner : {-1.0f, 1.0f})
        h -= Bump(u, v, 20 + corner * halfWidth, line - 0.5f, 2.5f, 2.5f, 2.0f);
    h -= Bump(u, v, 20, 50.5f, 2.5f, 3.0f, 1.0f);  // the groove above the upper lip
    return h;
}

// A crescent moon and four-pointed stars struck into the field.
constexpr Point MOON_CENTRE = {266.0f, 236.0f};
constexpr float MOON_RADIUS = 29.0f;
constexpr Point MOON_SHADOW_CENTRE = {281.0f, 224.0f};
constexpr float MOON_SHADOW_RADIUS = 25.0f;

float MoonHeight(float x, float y) {
    const float outer = MOON_RADIUS - std::hypot(x - MOON_CENTRE.x, y - MOON_CENTRE.y);
    const float inner =
        std::hypot(x - MOON_SHADOW_CENTRE.x, y - MOON_SHADOW_CENTRE.y) - MOON_SHADOW_RADIUS;
    const float inside = std::min(outer, inner);
    if (inside < -1.0f) return -1.0f;
    return 1.0f + 8.0f * std::sqrt(SmoothStep(-1.0f, 7.0f, inside));
}

struct Star {
    float x, y, radius;
};
constexpr Star STARS[] = {{258, 60, 12},    {297, 92, 6},     {226, 36, 5.5f}, {311, 196, 7.5f},
                          {314, 268, 5.5f}, {240, 300, 5.5f}, {54, 128, 5.5f}};

float StarHeight(float x, float y) {
    float h = -1.0f;
    for (const Star &star : STARS) {
        const float dx = std::abs(x - star.x) / star.radius,
                    dy = std::abs(y - star.y) / star.radius;
        if (dx > 1.2f || dy > 1.2f) continue;
        // Four concave arms: |x|^p + |y|^p = 1 with p below one.
        const float r = std::pow(std::pow(dx, 0.55f) + std::pow(dy, 0.55f), 1.0f / 0.55f);
        if (r < 1.0f) h = std::max(h, 1.0f + 5.0f * std::pow(1.0f - r, 0.7f));
    }
    return h;
}

// 0 inside the box, else how far outside it in pixels.
float BoxDistance(const Box &box, int x, int y) {
    const float dx = static_cast<float>(std::max({box.left - x, x - box.right, 0}));
    const float dy = static_cast<float>(std::max({box.top - y, y - box.bottom, 0}));
    return std::hypot(dx, dy);
}

bool InBox(const Box &box, int x, int y, int margin) {
    return x >= box.left - margin && x <= box.right + margin && y >= box.top - margin &&
           y <= box.bottom + margin;
}

}  // namespace

Image DrawFace() {
    Relief relief{std::vector<float>(FACE_WIDTH * FACE_HEIGHT, 0.0f),
                  std::vector<float>(FACE_WIDTH * FACE_HEIGHT, 0.0f)};
    const std::vector<Lock> locks = MakeLocks();
    for (int y = 0; y < FACE_HEIGHT; ++y)
        for (int x = 0; x < FACE_WIDTH; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            const float depth = EllipseDepth(px, py);
            // The field is struck with a fine stipple and dished slightly toward the middle.
            float h = 1.2f * SmoothStep(150.0f, 26.0f, depth) + 0.35f * HashNoise(x, y, 7) +
                      0.3f * ValueNoise(px, py, 5.0f, 11);
            float metal = 0.0f;
            if (depth < 26.0f) {
                const float rim = RimHeight(px, py, depth);
                metal = SmoothStep(25.5f, 24.5f, depth);
                h = std::max(h, rim);
            }
            const float star = std::max(StarHeight(px, py), MoonHeight(px, py));
            if (star > 0.0f) {
                h = std::max(h, star + 0.6f);
                metal = std::max(metal, SmoothStep(1.0f, 1.6f, star));
            }
            const Point f = ToFace(px, py);
            float head = 0.0f;
            const float headHeight = HeadHeight(f.x, f.y, head);
            if (head > 0.0f) {
                const float detail = EyeDetail(f.x, f.y, -30.15f, 15.0f) +
                                     EyeDetail(f.x, f.y, 30.15f, 12.5f) + BrowDetail(f.x, f.y) +
                                     NoseDetail(f.x, f.y) + MouthDetail(f.x, f.y);
                h = std::max(h, (headHeight + detail) * head + h * (1.0f - head));
                metal = std::max(metal, head);
            }
            float hair = -1.0f;
            for (size_t i = 0; i < locks.size(); ++i) {
                const float lock = LockHeight(locks[i], px, py);
                if (lock > 0.0f)
                    hair = std::max(
                        hair, lock + SkullHeight(f.x, f.y) + 0.15f * static_cast<float>(i % 4));
            }
            // Hair stays off the rim and off the fields the logo and the titles are drawn on.
            const float keep =
                SmoothStep(27.0f, 33.0f, depth) *
                (InBox(LOGO_FIELD, x, y, 3) || InBox(TITLE_BAND, x, y, 3) ? 0.0f : 1.0f);
            if (hair > 0.0f && keep > 0.0f) {
                const float cover = SmoothStep(0.0f, 1.0f, hair) * keep;
                h = Mix(h, std::max(h, hair), cover);
                metal = std::max(metal, cover);
            }
            const float bow = BowHeight(px, py);
            if (bow > 0.0f) {
                h = bow;
                metal = 1.0f;
            }
            h += (0.06f * HashNoise(x, y, 3) + 0.12f * ValueNoise(px, py, 2.0f, 5)) * metal;
            relief.h(x, y) = h;
            relief.m(x, y) = metal;
        }

    // Lighting: one light from the upper left, a broad and a sharp highlight, cast shadows
    // marched through the height field, and darkening in crevices.
    const float lx = -0.52f, ly = -0.62f, lz = 0.59f;
    const float hx = lx, hy = ly, hz = lz + 1.0f;
    const float hl = std::sqrt(hx * hx + hy * hy + hz * hz);
    Image image = MakeImage(FACE_WIDTH, FACE_HEIGHT, OUTSIDE_COLOUR);
    const Color gold = {0.86f, 0.64f, 0.30f};
    const Color goldShine = {1.0f, 0.93f, 0.72f};
    const Color enamel = {0.055f, 0.07f, 0.13f};
    for (int y = 0; y < FACE_HEIGHT; ++y)
        for (int x = 0; x < FACE_WIDTH; ++x) {
            const int xl = std::max(0, x - 1), xr = std::min(FACE_WIDTH - 1, x + 1);
            const int yu = std::max(0, y - 1), yd = std::min(FACE_HEIGHT - 1, y + 1);
            const float gx = (relief.h(xr, y) - relief.h(xl, y)) / (xr - xl);
            const float gy = (relief.h(x, yd) - relief.h(x, yu)) / (yd - yu);
            const float nl = std::sqrt(gx * gx + gy * gy + 1.0f);
            const float nx = -gx / nl, ny = -gy / nl, nz = 1.0f / nl;
            const float diffuse = std::max(0.0f, nx * lx + ny * ly + nz * lz);
            const float nh = std::max(0.0f, (nx * hx + ny * hy + nz * hz) / hl);
            const float h0 = relief.h(x, y);
            float shadow = 1.0f;
            for (int step = 1; step < 40; ++step) {
                const int sx = x + static_cast<int>(std::lround(lx / std::hypot(lx, ly) * step));
                const int sy = y + static_cast<int>(std::lround(ly / std::hypot(lx, ly) * step));
                if (sx < 0 || sy < 0 || sx >= FACE_WIDTH || sy >= FACE_HEIGHT) break;
                const float rise = relief.h(sx, sy) - (h0 + step * lz / std::hypot(lx, ly));
                if (rise > 0.0f) shadow = std::min(shadow, 1.0f - Clamp01(rise / 2.0f) * 0.75f);
            }
            float around = 0.0f;
            for (int dy = -3; dy <= 3; dy += 3)
                for (int dx = -3; dx <= 3; dx += 3)
                    around += relief.h(std::clamp(x + dx, 0, FACE_WIDTH - 1),
                                       std::clamp(y + dy, 0, FACE_HEIGHT - 1));
            const float cavity = Clamp01(1.0f + (h0 - around / 9.0f) * 0.09f);
            const float metal = relief.m(x, y);
            const float light = diffuse * shadow;
            const float broad = std::pow(nh, 10.0f) * shadow, sharp = std::pow(nh, 70.0f) * shadow;
            Color metalColor = {gold.r * (0.16f + 0.95f * light) * cavity +
                                    goldShine.r * (0.35f * broad + 0.75f * sharp),
                                gold.g * (0.16f + 0.95f * light) * cavity +
                                    goldShine.g * (0.35f * broad + 0.75f * sharp),
                                gold.b * (0.16f + 0.95f * light) * cavity +
                                    goldShine.b * (0.35f * broad + 0.75f * sharp)};
            // Antique gold: the recesses keep a darker, warmer tarnish that polishing missed.
            metalColor =
                Mix(metalColor, {0.2f, 0.1f, 0.035f}, 0.7f * Clamp01((1.0f - cavity) * 3.5f));
            Color fieldColor = {enamel.r * (0.5f + 0.8f * light) * cavity + 0.05f * broad,
                                enamel.g * (0.5f + 0.8f * light) * cavity + 0.06f * broad,
                                enamel.b * (0.5f + 0.8f * light) * cavity + 0.08f * broad};
            Color c = Mix(fieldColor, metalColor, metal);
            // The logo and the titles are OR-ed over the rim's edges too: there the metal is
            // dimmed, fading out over a few pixels around the two fields, so light strokes read.
            const float outside =
                std::min(BoxDistance(LOGO_FIELD, x, y), BoxDistance(TITLE_BAND, x, y));
            const float cap = Mix(0.5f, 1.0f, SmoothStep(0.0f, 7.0f, outside));
            const float lum = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
            if (lum > cap) c = {c.r * cap / lum, c.g * cap / lum, c.b * cap / lum};
            image.at(x, y) = c;
        }

    // Outside the shape nothing is seen; a margin of picture is kept against rounding.
    for (int y = 0; y < FACE_HEIGHT; ++y)
        for (int x = 0; x < FACE_WIDTH; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            const bool near = EllipseDepth(px, py) > -3.0f ||
                              InsidePolygon(BOW_POINTS.data(), BOW_POINT_COUNT, px, py) ||
                              DistanceToPolygonEdge(BOW_POINTS.data(), BOW_POINT_COUNT, px, py) < 3.0f;
            if (!near) image.at(x, y) = OUTSIDE_COLOUR;
        }
    return image;
}
