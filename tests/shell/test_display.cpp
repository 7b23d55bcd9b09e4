/*
 * Holds the one server that both accessors dereference, so they are valid only while
 * RunTestsOnXvfb has it running.
 */
#include "test_display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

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
    // Must precede the tests: a connection opened earlier would go to the inherited display.
    setenv("DISPLAY", server->name().c_str(), 1);
    int result = RUN_ALL_TESTS();
    server.reset();
    return result;
}
