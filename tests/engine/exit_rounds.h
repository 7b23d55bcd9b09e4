// Forty children play and press through the engine until exit() ends them, from the main
// thread or another one at a random moment, with the given sound server; each must end with
// the status it asked for. exit_test.cpp runs it on the silent clock, pulse_test.cpp with
// its own server.
#pragma once
#include <filesystem>
#include <string>

void ExpectCleanExits(const std::filesystem::path &module, const std::string &pulseServer,
                      const char *output);
