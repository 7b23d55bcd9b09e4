// The process entry of a wide-character GUI program: the command line as one string
// without the program's name, the default show command, and wWinMain's result as exit code.
// A second jukebox in the session raises the first one's window and ends with 0 instead.
#include <clocale>
#include <cstdlib>
#include <string>

#include "host.h"
#include "session_bus.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);

int main(int argc, char **argv) {
    std::setlocale(LC_CTYPE, "");
    std::wstring line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += L' ';
        std::wstring arg(std::mbstowcs(nullptr, argv[i], 0) + 1, L'\0');
        size_t n = std::mbstowcs(arg.data(), argv[i], arg.size());
        if (n != static_cast<size_t>(-1)) line.append(arg.data(), n);
    }
    if (!win32::JoinSessionBus()) return 0;
    return wWinMain(win32::ModuleInstance(), nullptr, line.data(), SW_SHOWDEFAULT);
}
