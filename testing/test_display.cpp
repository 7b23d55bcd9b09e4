/*
 * Keeps one Xvfb server for the whole test run: RunTestsOnXvfb creates it before the tests and
 * destroys it after them. TestServer, Harness and SetDesktopDpi dereference it unchecked, so they
 * are valid only in between.
 */
#include "test_display.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {
std::unique_ptr<x11test::XvfbServer> server;
}

x11test::XvfbServer &TestServer() { return *server; }
x11test::Display *Harness() { return server->display(); }

int RunTestsOnXvfb(int argc, char **argv, int width, int height, uint32_t rootColour) {
    testing::InitGoogleTest(&argc, argv);
    server = std::make_unique<x11test::XvfbServer>(width, height, rootColour);
    if (!server->ok()) {
        std::fprintf(stderr, "no Xvfb to test on\n");
        return 1;
    }
    setenv("DISPLAY", server->name().c_str(), 1);
    unsetenv("GDK_SCALE");
    int result = RUN_ALL_TESTS();
    server.reset();
    return result;
}

void SetDesktopDpi(int dpi) {
    x11test::Display *d = Harness();
    if (dpi) {
        // A dpi of 144 gives "Xft.dpi:", a tab, 144 and a newline, stored as 8-bit units without a
        // terminating null.
        std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
        XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(resources.data()),
                        static_cast<int>(resources.size()));
    } else {
        XDeleteProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER);
    }
    // Waits until the server has handled the change, so a client that reads the property next sees
    // it.
    XSync(d, False);
}
