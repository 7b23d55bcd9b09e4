# 32-bit Windows with Debian's mingw-w64. The posix thread model gives the engine
# std::thread and std::mutex; the program runs under Wine for its tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(LUNVARK_MINGW i686-w64-mingw32)
set(CMAKE_C_COMPILER ${LUNVARK_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUNVARK_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${LUNVARK_MINGW}-windres)
set(CMAKE_STRIP ${LUNVARK_MINGW}-strip)

set(CMAKE_FIND_ROOT_PATH /usr/${LUNVARK_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program, the test suites too, is one static file: no mingw DLLs to find under Wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest runs the cross-built programs through Wine, with the prefix the test fixture made.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-run)
