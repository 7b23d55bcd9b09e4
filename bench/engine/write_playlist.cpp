// Writes a benchmark playlist under the folder given: 30 modules of about 200 KB at the
// track table's paths, slot 0 long enough to play 30 s.
#include <cstdio>
#include <filesystem>

#include "test_modules.h"
#include "track_table.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::filesystem::path root = argv[1];
    std::filesystem::create_directories(root / "music");
    for (int32_t slot = 0; slot < TRACK_COUNT; ++slot)
        if (!modgen::WriteBenchModule((root / TrackTable[slot].modulePath).string(),
                                      slot == 0 ? 45 : 30, 200, slot))
            return 1;
    return 0;
}
