// The harness itself against a real Xvfb: what it reads back and finds must be what a
// plain Xlib client put there, or every window test built on it proves nothing.
#include "x11_test_support.h"

#include <gtest/gtest.h>

#include <thread>
// After gtest: Xlib's macros would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using x11test::Window;

TEST(X11TestSupport, ReadsRootFindsWindowAndDeliversInput) {
    XvfbServer server(640, 480, 0x204080);
    ASSERT_TRUE(server.ok());
    Display *dpy = server.display();
    EXPECT_EQ(ReadPixel(dpy, 5, 5), 0x204080u);

    // A second client, as a program under test would be.
    Display *client = XOpenDisplay(server.name().c_str());
    ASSERT_NE(client, nullptr);
    XSetWindowAttributes attrs{};
    attrs.background_pixel = 0xC03010;  // the default visual of Xvfb's 24-bit screen
    attrs.event_mask = ButtonPressMask;
    Window w = XCreateWindow(client, DefaultRootWindow(client), 100, 60, 50, 40, 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attrs);
    XClassHint hint{const_cast<char *>("probe"), const_cast<char *>("Probe")};
    XSetClassHint(client, w, &hint);
    XStoreName(client, w, "Probe window");
    XMapWindow(client, w);
    XSync(client, False);

    for (const char *key : {"probe", "Probe", "Probe window"}) EXPECT_EQ(FindWindow(dpy, key), w);
    EXPECT_EQ(FindWindow(dpy, "absent"), 0u);
    ASSERT_TRUE(WaitUntil([&] { return ReadPixel(dpy, 120, 80) == 0xC03010u; }));
    std::vector<uint32_t> strip = ReadRect(dpy, 98, 80, 4, 1);
    EXPECT_EQ(strip, (std::vector<uint32_t>{0x204080, 0x204080, 0xC03010, 0xC03010}));

    std::optional<WindowGeometry> g = GetGeometry(dpy, w);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->x, 100);
    EXPECT_EQ(g->y, 60);
    EXPECT_EQ(g->width, 50);
    EXPECT_EQ(g->height, 40);
    EXPECT_TRUE(g->mapped);
    EXPECT_EQ(WindowAt(dpy, 101, 61), w);
    EXPECT_EQ(WindowAt(dpy, 99, 61), 0u);

    Click(dpy, 110, 75);
    XEvent ev;
    ASSERT_TRUE(WaitUntil([&] { return XCheckTypedWindowEvent(client, w, ButtonPress, &ev); }));
    EXPECT_EQ(ev.xbutton.x, 10);
    EXPECT_EQ(ev.xbutton.y, 15);
    XCloseDisplay(client);
}

// A plain window of a second client, mapped and shown.
Window MapProbe(Display *client, int x, int y) {
    XSetWindowAttributes attrs{};
    attrs.background_pixel = 0xC03010;
    Window w = XCreateWindow(client, DefaultRootWindow(client), x, y, 50, 40, 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWBackPixel, &attrs);
    XMapWindow(client, w);
    XSync(client, False);
    return w;
}

TEST(X11TestSupport, AHoldKeepsOtherClientsWindowsWhereTheyAre) {
    XvfbServer server(320, 240);
    ASSERT_TRUE(server.ok());
    Display *dpy = server.display();
    Display *client = XOpenDisplay(server.name().c_str());
    ASSERT_NE(client, nullptr);
    Window w = MapProbe(client, 10, 10);
    {
        ServerHold hold(dpy);
        XMoveWindow(client, w, 60, 70);
        XFlush(client);
        // The move has reached the server, which must leave it until the hold ends.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(GetGeometry(dpy, w)->x, 10);
    }
    EXPECT_TRUE(WaitUntil([&] { return GetGeometry(dpy, w)->x == 60; }));
    XCloseDisplay(client);
}

TEST(X11TestSupport, KeysReachTheFocusOrThePointersWindowBelowIt) {
    XvfbServer server(320, 240);
    ASSERT_TRUE(server.ok());
    Display *dpy = server.display();
    Display *client = XOpenDisplay(server.name().c_str());
    ASSERT_NE(client, nullptr);
    Window w = MapProbe(client, 10, 10), other = MapProbe(client, 200, 150);

    // The server starts with the focus following the pointer.
    MovePointer(dpy, 30, 30);
    EXPECT_TRUE(KeysReach(dpy, w));
    MovePointer(dpy, 150, 100);
    EXPECT_FALSE(KeysReach(dpy, w));

    XSetInputFocus(client, w, RevertToPointerRoot, CurrentTime);
    XSync(client, False);
    EXPECT_TRUE(KeysReach(dpy, w));
    XSetInputFocus(client, other, RevertToPointerRoot, CurrentTime);
    XSync(client, False);
    MovePointer(dpy, 30, 30);
    EXPECT_FALSE(KeysReach(dpy, w));
    XCloseDisplay(client);
}

TEST(X11TestSupport, WaitsForAWindowManager) {
    XvfbServer server(320, 240);
    ASSERT_TRUE(server.ok());
    EXPECT_TRUE(server.StartWindowManager("openbox"));
}

TEST(X11TestSupport, ServersRunSideBySide) {
    XvfbServer a(320, 240, 0x000000), b(320, 240, 0xFFFFFF);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(a.name(), b.name());
    EXPECT_EQ(ReadPixel(a.display(), 0, 0), 0x000000u);
    EXPECT_EQ(ReadPixel(b.display(), 0, 0), 0xFFFFFFu);
}

}  // namespace
