// Regions as GDI makes them, read back as the server's bounding and input shapes.
#include "win32_test.h"

namespace {

// The region is built by a function, so each case makes a fresh one just before it is handed to
// the window, which then owns it. Points are pixels in the window, and a pixel counts by its
// centre.
struct RegionCase {
    const char *what;
    std::function<HRGN()> make;
    std::vector<POINT> inside, outside;
};

// The first region is both source and destination, so the handle returned is a's own, now covering
// both shapes.
HRGN Union(HRGN a, HRGN b) {
    CombineRgn(a, a, b, RGN_OR);
    return a;
}

TEST_F(Win32, RegionsBecomeTheServersBoundingAndInputShapes) {
    const RegionCase cases[] = {
        {"a polygon tracing a rectangle covers it, right and bottom edges excluded",
         [] {
             // The centre of pixel 19 is at 19.5, short of the edge at 20, so it is in; pixel 20,
             // at 20.5, is out.
             return Polygon({{10, 10}, {20, 10}, {20, 20}, {10, 20}});
         },
         {{10, 10}, {19, 10}, {10, 19}, {19, 19}},
         {{9, 10}, {20, 10}, {10, 9}, {10, 20}, {20, 20}}},
        {"an ellipse stops a column short of its box's right and bottom edges",
         [] { return CreateEllipticRgn(2, 2, 348, 340); },
         {{2, 171}, {346, 171}, {175, 2}, {175, 338}, {175, 171}},
         {{1, 171}, {347, 171}, {175, 1}, {175, 339}, {3, 3}, {345, 337}}},
        {"winding fills the pentagram's centre",
         [] {
             // The outline goes twice round (100, 110), so an even-odd fill would leave a hole
             // there. At x = 100 the two lower edges cross near y = 146, which puts (100, 175) in
             // the notch between the feet.
             return Polygon({{100, 10}, {160, 190}, {10, 80}, {190, 80}, {40, 190}});
         },
         {{100, 110}, {100, 20}, {20, 82}},
         {{20, 20}, {100, 195}, {100, 175}}},
        {"a pixel centre on a diagonal belongs to the shape on its right only (1)",
         [] {
             // Pixel (4, 4) has its centre at (4.5, 4.5), exactly on the diagonal. This triangle
             // lies to the left of it, so the pixel is out.
             return Polygon({{0, 0}, {10, 10}, {0, 10}});
         },
         {{3, 4}, {0, 9}},
         {{4, 4}, {9, 2}}},
        {"a pixel centre on a diagonal belongs to the shape on its right only (2)",
         [] {
             // The other half of the same square: here (4, 4) is in, so triangles sharing a
             // diagonal neither overlap nor leave a gap.
             return Polygon({{0, 0}, {10, 0}, {10, 10}});
         },
         {{4, 4}, {9, 2}},
         {{3, 4}, {0, 9}}},
        {"a union keeps both parts and nothing between them",
         [] {
             return Union(Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}),
                          Polygon({{20, 0}, {30, 0}, {30, 10}, {20, 10}}));
         },
         {{5, 5}, {25, 5}},
         {{15, 5}, {10, 5}, {30, 5}}},
        {"an empty ellipse leaves nothing",
         [] { return CreateEllipticRgn(5, 5, 5, 20); },
         {},
         {{5, 5}, {5, 10}}},
    };
    // One window serves all cases, so each new region must replace the last one's shape. It is
    // larger than every sample point, so its own edges decide none of them.
    HWND w = Make(0, 0, 400, 400, false);
    for (const RegionCase &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(SetWindowRgn(w, c.make(), TRUE));
        // The shapes are read back through Harness(), so the server must first have handled what
        // the host's display sent.
        XSync(win32::host().display, False);
        for (int kind : {ShapeBounding, ShapeInput}) {
            int count = 0, ordering = 0;
            XRectangle *rects = XShapeGetRectangles(Harness(), XidOf(w), kind, &count, &ordering);
            for (POINT p : c.inside)
                EXPECT_TRUE(InRects(rects, count, p.x, p.y))
                    << p.x << "," << p.y << " kind " << kind;
            for (POINT p : c.outside)
                EXPECT_FALSE(InRects(rects, count, p.x, p.y))
                    << p.x << "," << p.y << " kind " << kind;
            XFree(rects);
        }
    }
}

TEST_F(Win32, CombineAnswersTheKindOfRegion) {
    HRGN left = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    HRGN touching = Polygon({{10, 0}, {20, 0}, {20, 10}, {10, 10}});
    HRGN apart = Polygon({{30, 0}, {40, 0}, {40, 10}, {30, 10}});
    // The two squares share the edge x = 10 and merge into one, 0 to 20 across. The result stays
    // in left for the next call.
    EXPECT_EQ(CombineRgn(left, left, touching, RGN_OR), 2);  // one rectangle
    EXPECT_EQ(CombineRgn(left, left, apart, RGN_OR), 3);     // more than one
    EXPECT_EQ(CombineRgn(left, left, nullptr, RGN_OR), 0);
    EXPECT_EQ(CombineRgn(left, left, apart, 5), 0);  // only RGN_OR is offered
    EXPECT_EQ(CreatePolygonRgn(nullptr, 3, WINDING), nullptr);

    // A window given a region owns it: the handle is spent.
    HWND w = Make(0, 0, 50, 50, false);
    ASSERT_TRUE(SetWindowRgn(w, apart, FALSE));
    // A spent handle is refused even as a mere source.
    EXPECT_EQ(CombineRgn(left, left, apart, RGN_OR), 0);
    EXPECT_FALSE(SetWindowRgn(w, apart, FALSE));
}

}  // namespace
