// The cross-built engine probe (tests/windows/engine_probe.cpp) under Wine, driven one call
// a line through pipes: a host test or benchmark puts the Windows program's engine through
// a sound server of its own.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>

// How Wine's side names a host path.
std::string WinePath(const std::filesystem::path &path);

struct WineProbe {
    pid_t pid = -1;
    FILE *in = nullptr;
    int out = -1;
    std::string pending;

    WineProbe() = default;
    ~WineProbe();
    WineProbe(const WineProbe &) = delete;
    WineProbe &operator=(const WineProbe &) = delete;

    // Runs `wine-private PREFIX PROBE`, with the caller's environment (PULSE_SERVER...).
    bool Start(const std::string &winePrivate, const std::string &prefix, const std::string &probe);
    // The call's answer; -1000 when the probe gives none within a generous time.
    long Call(const std::string &line);
};
