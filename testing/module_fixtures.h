// Temporary folders and fixture modules for tests that load real files through the engine.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

// A fresh folder under the system's temporary directory, removed with its contents.
struct TempDir {
    std::filesystem::path path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
};

// Makes `dir` the working directory for its lifetime, so the playlist's relative paths
// resolve there.
struct WorkingDir {
    std::filesystem::path previous;
    explicit WorkingDir(const std::filesystem::path &dir);
    ~WorkingDir();
    WorkingDir(const WorkingDir &) = delete;
    WorkingDir &operator=(const WorkingDir &) = delete;
};

// A module of about `seconds` (rounded to 10 ms, at least 0.32 s) at `path`, making
// folders on the way; different variants sound different. Fails the calling test on error.
void WriteFixtureModule(const std::filesystem::path &path, double seconds, int variant = 0);

// The same, at the track table's path of `slot` under `root`.
void WriteSlotModule(const std::filesystem::path &root, int32_t slot, double seconds,
                     int variant = 0);

// Any bytes at `path`, making folders on the way.
void WriteFileBytes(const std::filesystem::path &path, const std::string &bytes);
