/*
 * Sets up the folders and module files that tests load, and undoes folder changes by object
 * lifetime.
 */
#include "module_fixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "byte_files.h"
#include "test_modules.h"
#include "track_table.h"

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "lunvark-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real folder name.
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps a filesystem error from throwing out of the destructor.
    fs::remove_all(path, ignored);
}

// Declared after a TempDir, this object is destroyed first and leaves that folder before it is
// removed.
WorkingDir::WorkingDir(const fs::path &dir) : previous(fs::current_path()) {
    fs::current_path(dir);
}

WorkingDir::~WorkingDir() { fs::current_path(previous); }

void WriteFixtureModule(const fs::path &path, double seconds, int variant) {
    fs::create_directories(path.parent_path());
    // A fatal assertion returns from this function only; the calling test runs on unless it checks
    // for the failure.
    ASSERT_TRUE(modgen::WriteFixture(path.string(), seconds, variant)) << path;
}

void WriteSlotModule(const fs::path &root, int32_t slot, double seconds, int variant) {
    WriteFixtureModule(root / TrackTable[slot].modulePath, seconds, variant);
}

void WriteFileBytes(const fs::path &path, const std::string &bytes) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(WriteBytes(path, {bytes.begin(), bytes.end()})) << path;
}
