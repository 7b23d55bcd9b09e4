// Replays fuzz inputs through the fuzzer's entry point, as an ordinary test: the IT
// writer's fixtures and every file of the folders named (the kept crashes, the seeds).
//   fuzz_replay DIR...
//   fuzz_replay --write-fixtures DIR   (the fixtures as files: seeds for the fuzzer)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_modules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fs = std::filesystem;

// Fixtures of the lengths and variants the engine tests use.
constexpr struct {
    double seconds;
    int variant;
} FIXTURES[] = {{0.32, 0}, {0.5, 1}, {1.0, 2}, {2.37, 3}};

int main(int argc, char **argv) {
    if (argc == 3 && std::string(argv[1]) == "--write-fixtures") {
        fs::create_directories(argv[2]);
        for (const auto &fixture : FIXTURES) {
            fs::path file =
                fs::path(argv[2]) / ("fixture-" + std::to_string(fixture.variant) + ".it");
            if (!modgen::WriteFixture(file.string(), fixture.seconds, fixture.variant)) return 1;
        }
        return 0;
    }
    int replayed = 0;
    for (const auto &fixture : FIXTURES) {
        std::vector<uint8_t> bytes = modgen::FixtureModule(fixture.seconds, fixture.variant);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ++replayed;
    }
    for (int i = 1; i < argc; ++i) {
        std::vector<fs::path> files;
        for (const auto &entry : fs::directory_iterator(argv[i]))
            if (entry.is_regular_file()) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path &file : files) {
            std::ifstream in(file, std::ios::binary);
            std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
            std::printf("%s\n", file.c_str());
            std::fflush(stdout);  // names the input that fails
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++replayed;
        }
    }
    std::printf("replayed %d inputs\n", replayed);
    return 0;
}
