// The module store's files and decoder: modules are read whole from regular files, checked
// by parsing only, and made live (decoding from their start) when a channel plays.
#include <libopenmpt/libopenmpt.h>

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "aside_work.h"
#include "engine_core.h"

namespace {

openmpt_module *CreateModule(const std::vector<uint8_t> &bytes,
                             const openmpt_module_initial_ctl *ctls) {
    return openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent,
                                              nullptr, openmpt_error_func_ignore, nullptr, nullptr,
                                              nullptr, ctls);
}

}  // namespace

// Plays once and ends at the module's own end, without libopenmpt's default fade past it,
// so a track ends when its length says. No dither: its noise is random per module, and a
// restart must sound exactly like the first start.
openmpt_module *CreateLiveModule(const std::vector<uint8_t> &bytes) {
    FinishWarmUp();
    static const openmpt_module_initial_ctl live[] = {
        {"play.at_end", "stop"}, {"dither", "0"}, {nullptr, nullptr}};
    openmpt_module *mod = CreateModule(bytes, live);
    if (mod) openmpt_module_set_repeat_count(mod, 0);
    return mod;
}

namespace {

uint32_t Le16(const std::vector<uint8_t> &b, size_t at) {
    return at + 2 <= b.size() ? uint32_t(b[at] | b[at + 1] << 8) : 0;
}
uint32_t Le32(const std::vector<uint8_t> &b, size_t at) {
    return at + 4 <= b.size() ? Le16(b, at) | Le16(b, at + 2) << 16 : 0;
}

// libopenmpt loads a cut or damaged IT file without a word and then plays minutes of
// silence; such a file is one the engine cannot load. It has sound when some sample header
// points at data inside the file that is not all zero (compressed data counts as sound).
bool ItHasSampleData(const std::vector<uint8_t> &b) {
    constexpr size_t HEADER = 0xC0, SAMPLE_FLAGS = 0x12, SAMPLE_LENGTH = 0x30,
                     SAMPLE_POINTER = 0x48, SAMPLE_HEADER = 0x50;
    constexpr uint8_t HAS_DATA = 1, SIXTEEN_BIT = 2, STEREO = 4, COMPRESSED = 8;
    const size_t table = HEADER + Le16(b, 0x20) + 4 * size_t(Le16(b, 0x22));
    const uint32_t samples = Le16(b, 0x24);
    for (uint32_t s = 0; s < samples; ++s) {
        const size_t header = Le32(b, table + 4 * size_t(s));
        if (header + SAMPLE_HEADER > b.size() || std::memcmp(&b[header], "IMPS", 4) != 0) continue;
        const uint8_t flags = b[header + SAMPLE_FLAGS];
        const uint64_t frames = Le32(b, header + SAMPLE_LENGTH);
        const size_t data = Le32(b, header + SAMPLE_POINTER);
        if (!(flags & HAS_DATA) || frames == 0 || data >= b.size()) continue;
        if (flags & COMPRESSED) return true;
        const uint64_t bytes = frames * (flags & SIXTEEN_BIT ? 2 : 1) * (flags & STEREO ? 2 : 1);
        const auto from = b.begin() + ptrdiff_t(data);
        const auto to = b.begin() + ptrdiff_t(std::min<uint64_t>(b.size(), data + bytes));
        if (std::any_of(from, to, [](uint8_t v) { return v != 0; })) return true;
    }
    return false;
}

bool IsIt(const std::vector<uint8_t> &b) {
    return b.size() >= 4 && std::memcmp(&b[0], "IMPM", 4) == 0;
}

}  // namespace

// Parsing waits for the first play (which parses again anyway), so a load costs reading the
// file and looking at its header; a module that then fails to parse never plays, just as
// one refused here.
bool Accepts(const std::vector<uint8_t> &bytes) {
    const int probe = openmpt_probe_file_header(
        OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, bytes.data(), bytes.size(), bytes.size(),
        openmpt_log_func_silent, nullptr, openmpt_error_func_ignore, nullptr, nullptr, nullptr);
    return probe == OPENMPT_PROBE_FILE_HEADER_RESULT_SUCCESS &&
           (!IsIt(bytes) || ItHasSampleData(bytes));
}

namespace {

// libopenmpt sets itself up on the first module it creates (well over 10 ms): an empty
// module made here moves that cost off the first play.
void WarmUpDecoder() {
    std::vector<uint8_t> empty(194, 0);  // an IT header with an order list of two end marks
    const uint8_t magic[] = {'I', 'M', 'P', 'M'};
    std::copy(std::begin(magic), std::end(magic), empty.begin());
    empty[0x20] = 2;                   // orders
    empty[0x28] = empty[0x2A] = 0x14;  // made with / compatible with 2.14
    empty[0x29] = empty[0x2B] = 0x02;
    empty[0x2C] = 0x09;  // stereo, linear slides
    empty[0x30] = 128, empty[0x31] = 48, empty[0x32] = 6, empty[0x33] = 125, empty[0x34] = 128;
    std::fill_n(empty.begin() + 0x40, 64, 32);  // channel panning
    std::fill_n(empty.begin() + 0x80, 64, 64);  // channel volume
    empty[192] = empty[193] = 255;
    static const openmpt_module_initial_ctl quick[] = {
        {"load.skip_samples", "1"}, {"load.skip_subsongs_init", "1"}, {nullptr, nullptr}};
    if (openmpt_module *mod = CreateModule(empty, quick)) openmpt_module_destroy(mod);
}

// Never destroyed, like the engine.
AsideWork &warmUp = *new AsideWork;

}  // namespace

// Once per process; no other module is made before the set-up ends.
void StartWarmUp() {
    static const bool begun = [] {
        std::atexit(FinishWarmUp);  // a process may end before it ever calls BASS_Init
        if (!warmUp.Begin(WarmUpDecoder)) WarmUpDecoder();  // no thread to be had
        return true;
    }();
    (void)begun;
}

void FinishWarmUp() { warmUp.Wait(); }

#ifndef _WIN32
namespace {

// Here libopenmpt is a shared library, whose own statics are made before the engine's: the
// set-up can begin as the engine is loaded, beside the window, the artwork and the files,
// and the first play finds it over. (Linked statically, its statics have no order relative
// to ours, so on Windows it begins at BASS_Init.)
[[maybe_unused]] const bool warmUpBegun = (StartWarmUp(), true);

}  // namespace
#endif

namespace {

// Far larger than any module of the playlist, and small enough that 30 of them fit in a
// 32-bit process.
constexpr uint64_t MAX_FILE_BYTES = 32u << 20;

// Only a regular file is read: a named pipe would hold the load forever and a device might
// never end. The file is opened without blocking, so a pipe with no writer is turned away.
FILE *OpenRegularFile(const char *path, uint64_t &size) {
#ifdef _WIN32
    FILE *file = std::fopen(path, "rb");
    struct _stat64 info;
    if (file && (_fstat64(_fileno(file), &info) != 0 || !S_ISREG(info.st_mode))) {
        std::fclose(file);
        file = nullptr;
    }
#else
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    FILE *file = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? fdopen(fd, "rb") : nullptr;
    if (!file) close(fd);
#endif
    if (file) size = static_cast<uint64_t>(info.st_size);
    return file;
}

// Memory fresh from the system arrives a page at a time, one fault each, which for the
// playlist's ten megabytes costs as much as reading them: the pages are asked for at once.
void Populate(uint8_t *data, size_t size) {
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto to = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
    if (to > from) madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)data, (void)size;  // an older system faults them in one by one
#endif
}

}  // namespace

// `length` 0 is the rest of the file from `offset`.
bool ReadWholeFile(const char *path, uint64_t offset, uint32_t length,
                   std::vector<uint8_t> &bytes) {
    uint64_t size = 0;
    FILE *file = OpenRegularFile(path, size);
    if (!file) return false;
    const uint64_t rest = offset < size ? size - offset : 0;
    const uint64_t wanted = length ? std::min<uint64_t>(length, rest) : rest;
    bool ok = wanted <= MAX_FILE_BYTES && offset <= 0x7FFFFFFF &&
              std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
    if (ok) {
        bytes.reserve(static_cast<size_t>(wanted));
        Populate(bytes.data(), bytes.capacity());
        bytes.resize(static_cast<size_t>(wanted));
        ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    return ok;
}
