// Windows only: the program loads DLLs from the system directory alone. By default Windows
// looks beside the program (and for run-time loads in the working directory too) before
// it, so a DLL planted there would run inside the program.
#include <windows.h>

#include <mmsystem.h>

// The loader reads this before it resolves the program's imports. Our linker cannot point
// the image at it: cmake/pe-load-config does that after linking.
static constexpr IMAGE_LOAD_CONFIG_DIRECTORY32 LoadConfiguration() {
    IMAGE_LOAD_CONFIG_DIRECTORY32 record{};
    record.Size = sizeof record;
    record.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32;  // DependentLoadFlags in newer headers
    return record;
}
extern "C" constinit const IMAGE_LOAD_CONFIG_DIRECTORY32 _load_config_used = LoadConfiguration();

// WINMM and VERSION, which SDL uses, are not known DLLs, and the loader honours the record
// above only from Windows 10 on (Wine not at all): they are not imported but bound here at
// start-up, from the system directory. Each slot stands where SDL's objects look for the
// function (its import pointer, or for VERSION the function itself, below).
struct Binding {
    const wchar_t *dll;
    const char *name;
    void **slot;
};

#define SLOT(name, argBytes)                                             \
    extern "C" void *slot_##name __asm__("__imp__" #name "@" #argBytes); \
    void *slot_##name = nullptr;
// clang-format off
#define WINMM_FUNCTIONS(X) \
    X(timeBeginPeriod, 4) \
    X(timeEndPeriod, 4) \
    X(waveInAddBuffer, 12) \
    X(waveInClose, 4) \
    X(waveInGetDevCapsW, 12) \
    X(waveInGetNumDevs, 0) \
    X(waveInOpen, 24) \
    X(waveInPrepareHeader, 12) \
    X(waveInReset, 4) \
    X(waveInStart, 4) \
    X(waveInUnprepareHeader, 12) \
    X(waveOutClose, 4) \
    X(waveOutGetDevCapsW, 12) \
    X(waveOutGetErrorTextW, 12) \
    X(waveOutGetNumDevs, 0) \
    X(waveOutOpen, 24) \
    X(waveOutPrepareHeader, 12) \
    X(waveOutReset, 4) \
    X(waveOutUnprepareHeader, 12) \
    X(waveOutWrite, 12)
#define VERSION_FUNCTIONS(X) \
    X(GetFileVersionInfoA, 16) \
    X(GetFileVersionInfoSizeA, 8) \
    X(VerQueryValueA, 16)
// clang-format on
WINMM_FUNCTIONS(SLOT)
VERSION_FUNCTIONS(SLOT)
#define WINMM_BINDING(name, argBytes) {L"winmm.dll", #name, &slot_##name},
#define VERSION_BINDING(name, argBytes) {L"version.dll", #name, &slot_##name},
static const Binding BINDINGS[] = {WINMM_FUNCTIONS(WINMM_BINDING)
                                       VERSION_FUNCTIONS(VERSION_BINDING)};

extern "C" {
BOOL WINAPI GetFileVersionInfoA(LPCSTR file, DWORD handle, DWORD size, LPVOID data) {
    return reinterpret_cast<decltype(&GetFileVersionInfoA)>(slot_GetFileVersionInfoA)(file, handle,
                                                                                      size, data);
}
DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle) {
    return reinterpret_cast<decltype(&GetFileVersionInfoSizeA)>(slot_GetFileVersionInfoSizeA)(
        file, handle);
}
BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID *buffer, PUINT length) {
    return reinterpret_cast<decltype(&VerQueryValueA)>(slot_VerQueryValueA)(block, subBlock, buffer,
                                                                            length);
}
}

// Run-time loads (SDL's audio back ends load avrt.dll and others) search the same way. This
// runs before wWinMain and before any other static constructor. SetDefaultDllDirectories is
// looked up, since a Windows 7 without its loader update lacks it; the flag to
// LoadLibraryExW is then ignored as unknown, and the DLLs come from the usual search.
__attribute__((constructor(101))) static void SearchOnlyTheSystemDirectory() {
    using SetDirectories = BOOL(WINAPI *)(DWORD);
    auto set = reinterpret_cast<SetDirectories>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
    if (set) set(LOAD_LIBRARY_SEARCH_SYSTEM32);
    for (const Binding &binding : BINDINGS)
        if (HMODULE dll = LoadLibraryExW(binding.dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
            *binding.slot = reinterpret_cast<void *>(GetProcAddress(dll, binding.name));
}
