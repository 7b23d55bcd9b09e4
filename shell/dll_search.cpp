// Windows only: the program loads DLLs from the system directory alone. By default Windows
// looks beside the program (and for run-time loads in the working directory too) before
// it, so a DLL planted there would run inside the program.
#include <windows.h>

#include <mmsystem.h>

// The program imports only known DLLs, which Windows always takes from the system directory
// (tests/windows/planted-dlls-test checks). WINMM and VERSION, which SDL uses, are not: they
// are bound here at start-up from the system directory instead of imported. Each slot
// stands where SDL's objects look for the function (its import pointer, or for VERSION the
// function itself, below).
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

// Loaded by full path, so even a Windows 7 without SetDefaultDllDirectories looks nowhere else.
static HMODULE LoadSystemDll(const wchar_t *name) {
    wchar_t path[MAX_PATH];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length + 1 + lstrlenW(name) >= MAX_PATH) return nullptr;
    path[length] = L'\\';
    lstrcpyW(path + length + 1, name);
    return LoadLibraryW(path);
}

// Run-time loads (SDL's audio back ends load avrt.dll and others by name) search only the
// system directory too. This runs before wWinMain and before any other static constructor;
// SetDefaultDllDirectories is looked up, since a Windows 7 without its loader update lacks it.
__attribute__((constructor(101))) static void SearchOnlyTheSystemDirectory() {
    using SetDirectories = BOOL(WINAPI *)(DWORD);
    auto set = reinterpret_cast<SetDirectories>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
    if (set) set(LOAD_LIBRARY_SEARCH_SYSTEM32);
    for (const Binding &binding : BINDINGS)
        if (HMODULE dll = LoadSystemDll(binding.dll))
            *binding.slot = reinterpret_cast<void *>(GetProcAddress(dll, binding.name));
}
