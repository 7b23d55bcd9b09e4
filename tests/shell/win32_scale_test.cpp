// The desktop's scale: how its words become a whole factor, the settings daemon's blob, and
// a window at twice the size whose program still sees 96-dpi pixels.
#include "win32_test.h"

namespace {

TEST(Win32Scale, TheDesktopsWordsBecomeAWholeFactor) {
    const struct {
        const char *what;
        win32::ScaleWords words;
        int scale;
    } cases[] = {
        {"no word at all", {}, 1},
        {"96 dpi", {nullptr, false, 0, 96}, 1},
        {"120 dpi (1.25)", {nullptr, false, 0, 120}, 1},
        {"144 dpi (1.5): halves round down", {nullptr, false, 0, 144}, 1},
        {"168 dpi (1.75)", {nullptr, false, 0, 168}, 2},
        {"192 dpi", {nullptr, false, 0, 192}, 2},
        {"288 dpi", {nullptr, false, 0, 288}, 3},
        {"an absurd dpi stops at 4", {nullptr, false, 0, 9600}, 4},
        {"the daemon's factor over Xft.dpi", {nullptr, true, 2, 96}, 2},
        {"a daemon that says 1 where the compositor scales", {nullptr, true, 1, 192}, 1},
        {"a daemon without the factor leaves Xft.dpi", {nullptr, true, 0, 192}, 2},
        {"GDK_SCALE over the daemon and Xft.dpi", {"2", true, 1, 96}, 2},
        {"GDK_SCALE=0 is no word", {"0", false, 0, 192}, 2},
        {"GDK_SCALE that is no number is no word", {"2x", false, 0, 96}, 1},
        {"an empty GDK_SCALE is no word", {"", true, 3, 96}, 3},
    };
    for (const auto &c : cases) EXPECT_EQ(win32::ChooseScale(c.words), c.scale) << c.what;
}

// An XSETTINGS blob in either byte order, from settings of the three types.
struct Setting {
    int type;  // 0 integer, 1 string, 2 colour
    std::string name;
    int32_t value;
    std::string text;
};

std::vector<unsigned char> Blob(bool msb, const std::vector<Setting> &settings) {
    std::vector<unsigned char> out;
    auto card = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            int shift = msb ? 8 * (bytes - 1 - i) : 8 * i;
            out.push_back(static_cast<unsigned char>(v >> shift));
        }
    };
    auto padded = [&](const std::string &s) {
        out.insert(out.end(), s.begin(), s.end());
        while (out.size() % 4) out.push_back(0);
    };
    out = {static_cast<unsigned char>(msb), 0, 0, 0};
    card(7, 4);  // serial
    card(static_cast<uint32_t>(settings.size()), 4);
    for (const Setting &s : settings) {
        out.push_back(static_cast<unsigned char>(s.type));
        out.push_back(0);
        card(static_cast<uint32_t>(s.name.size()), 2);
        padded(s.name);
        card(3, 4);  // the setting's serial
        if (s.type == 0) card(static_cast<uint32_t>(s.value), 4);
        if (s.type == 1) {
            card(static_cast<uint32_t>(s.text.size()), 4);
            padded(s.text);
        }
        if (s.type == 2) card(0xFFFF, 4), card(0xFFFF, 4);
    }
    return out;
}

TEST(Win32Scale, TheSettingsDaemonsBlobIsReadInEitherByteOrder) {
    const std::vector<Setting> desktop = {
        {1, "Net/ThemeName", 0, "Adwaita"},
        {2, "Gtk/Colour", 0, ""},
        {0, "Gdk/WindowScalingFactor", 2, ""},
        {0, "Xft/DPI", 196608, ""},
    };
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "MSB first" : "LSB first");
        std::vector<unsigned char> blob = Blob(msb, desktop);
        int value = 0;
        EXPECT_TRUE(
            win32::XSettingsInteger(blob.data(), blob.size(), "Gdk/WindowScalingFactor", value));
        EXPECT_EQ(value, 2);
        EXPECT_TRUE(win32::XSettingsInteger(blob.data(), blob.size(), "Xft/DPI", value));
        EXPECT_EQ(value, 196608);
        EXPECT_FALSE(win32::XSettingsInteger(blob.data(), blob.size(), "Gdk/Window", value));
        // A string of that name is no integer.
        EXPECT_FALSE(win32::XSettingsInteger(blob.data(), blob.size(), "Net/ThemeName", value));
        // Cut anywhere before the wanted value ends, the blob says nothing of it (the
        // last setting, Xft/DPI, takes 20 bytes).
        for (size_t cut = 0; cut < blob.size() - 20; ++cut)
            ASSERT_FALSE(
                win32::XSettingsInteger(blob.data(), cut, "Gdk/WindowScalingFactor", value))
                << cut;
    }
    std::vector<unsigned char> wrongOrder = Blob(false, desktop);
    wrongOrder[0] = 2;
    int value = 0;
    EXPECT_FALSE(win32::XSettingsInteger(wrongOrder.data(), wrongOrder.size(),
                                         "Gdk/WindowScalingFactor", value));
}

// A settings daemon as X clients find one: the owner of the screen's selection, holding
// the blob in a property.
class SettingsDaemon {
   public:
    explicit SettingsDaemon(int scale) {
        x11test::Display *d = Harness();
        owner_ = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
        std::vector<unsigned char> blob = Blob(false, {{0, "Gdk/WindowScalingFactor", scale, ""}});
        Atom settings = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
        XChangeProperty(d, owner_, settings, settings, 8, PropModeReplace, blob.data(),
                        static_cast<int>(blob.size()));
        XSetSelectionOwner(d, XInternAtom(d, "_XSETTINGS_S0", False), owner_, CurrentTime);
        XSync(d, False);
    }
    ~SettingsDaemon() {
        XDestroyWindow(Harness(), owner_);  // the selection goes with it
        XSync(Harness(), False);
    }

   private:
    ::Window owner_;
};

TEST_F(Win32, AWindowTakesTheScaleTheDesktopAsksFor) {
    const struct {
        const char *what;
        int dpi;
        int daemonScale;  // 0: no daemon
        const char *gdkScale;
        int scale;
    } cases[] = {
        {"no word", 0, 0, nullptr, 1},
        {"Xft.dpi 192", 192, 0, nullptr, 2},
        {"Xft.dpi 144", 144, 0, nullptr, 1},
        {"the daemon's 2", 0, 2, nullptr, 2},
        {"the daemon's 1 over Xft.dpi 192", 192, 1, nullptr, 1},
        {"GDK_SCALE=2", 0, 0, "2", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetDesktopDpi(c.dpi);
        std::optional<SettingsDaemon> daemon;
        if (c.daemonScale) daemon.emplace(c.daemonScale);
        if (c.gdkScale) setenv("GDK_SCALE", c.gdkScale, 1);
        HWND w = Make(30, 40, 50, 20, true);
        unsetenv("GDK_SCALE");
        XSync(win32::host().display, False);
        auto g = x11test::GetGeometry(Harness(), XidOf(w));
        ASSERT_TRUE(g);
        EXPECT_EQ((std::vector<int>{g->x, g->y, g->width, g->height}),
                  (std::vector<int>{30 * c.scale, 40 * c.scale, 50 * c.scale, 20 * c.scale}));
        RECT r;
        GetWindowRect(w, &r);
        EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<LONG>{30, 40, 80, 60}));
        DestroyWindow(w);
        windows.pop_back();
    }
    SetDesktopDpi(0);
}

// At 192 dpi the program sees a window, a screen, a region and pointer positions in 96-dpi
// pixels, and the server shows each of its pixels as a 2 x 2 block.
TEST_F(Win32, AtTwiceTheDpiTheProgramSeesItsOwnPixels) {
    SetDesktopDpi(192);
    HWND w = Make(100, 50, 60, 40, true);
    SetDesktopDpi(0);  // read when the window was made; taken away, nothing changes
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 512);
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 384);
    ReleaseDC(nullptr, screen);

    // The region, twice the size on the server.
    ASSERT_TRUE(SetWindowRgn(w, Polygon({{10, 10}, {50, 10}, {50, 30}, {10, 30}}), TRUE));
    XSync(win32::host().display, False);
    int count = 0, ordering = 0;
    XRectangle *rects = XShapeGetRectangles(Harness(), XidOf(w), ShapeBounding, &count, &ordering);
    EXPECT_TRUE(InRects(rects, count, 20, 20));
    EXPECT_TRUE(InRects(rects, count, 99, 59));
    EXPECT_FALSE(InRects(rects, count, 19, 20));
    EXPECT_FALSE(InRects(rects, count, 100, 59));
    XFree(rects);

    // A picture of distinct pixels, each shown as a block.
    HDC windowDc = GetDC(w), dc = CreateCompatibleDC(windowDc);
    HBITMAP picture = CreateCompatibleBitmap(windowDc, 60, 40);
    SelectObject(dc, picture);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            PixelsOf(picture)[y * 60 + x] = uint32_t(y << 16 | x << 8 | 0x80);
    EXPECT_TRUE(BitBlt(windowDc, 0, 0, 60, 40, dc, 0, 0, SRCCOPY));
    XSync(win32::host().display, False);
    for (POINT p : std::vector<POINT>{{10, 10}, {49, 29}, {30, 17}})
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(x11test::ReadPixel(Harness(), 200 + 2 * p.x + k % 2, 100 + 2 * p.y + k / 2),
                      uint32_t(p.y << 16 | p.x << 8 | 0x80))
                << p.x << "," << p.y << " block pixel " << k;

    // A press at the server's (2x + 1, 2y + 1) is the program's (x, y).
    x11test::Click(Harness(), 200 + 2 * 25 + 1, 100 + 2 * 15 + 1);
    ASSERT_TRUE(PumpUntil([] { return Saw(WM_LBUTTONUP); }));
    auto press = std::find_if(seen.begin(), seen.end(),
                              [](const Seen &s) { return s.message == WM_LBUTTONDOWN; });
    ASSERT_NE(press, seen.end());
    EXPECT_EQ(press->lParam, (15 << 16) | 25);

    // Moves in the program's pixels.
    MoveWindow(w, 120, 60, 60, 40, TRUE);
    XSync(win32::host().display, False);
    auto g = x11test::GetGeometry(Harness(), XidOf(w));
    ASSERT_TRUE(g);
    EXPECT_EQ((std::vector<int>{g->x, g->y, g->width, g->height}),
              (std::vector<int>{240, 120, 120, 80}));
    ReleaseDC(w, windowDc);
}

}  // namespace
