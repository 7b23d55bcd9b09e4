# The static libopenmpt and SDL2 that scripts/cross-deps builds for the Windows program;
# the engine links them through this one target.
set(LUNVARK_CROSS_PREFIX "" CACHE PATH "prefix printed by scripts/cross-deps")
if(NOT EXISTS "${LUNVARK_CROSS_PREFIX}/lib/libopenmpt.a")
  message(FATAL_ERROR "LUNVARK_CROSS_PREFIX must name the prefix that scripts/cross-deps "
                      "prints (no libopenmpt.a under '${LUNVARK_CROSS_PREFIX}')")
endif()

add_library(lunvark_cross_audio INTERFACE)
target_include_directories(lunvark_cross_audio SYSTEM INTERFACE
  ${LUNVARK_CROSS_PREFIX}/include ${LUNVARK_CROSS_PREFIX}/include/SDL2)
# SDL must not take over main; the program's entry is wWinMain.
target_compile_definitions(lunvark_cross_audio INTERFACE SDL_MAIN_HANDLED)
target_link_libraries(lunvark_cross_audio INTERFACE
  ${LUNVARK_CROSS_PREFIX}/lib/libSDL2.a
  ${LUNVARK_CROSS_PREFIX}/lib/libopenmpt.a
  imm32 ole32 oleaut32 setupapi uuid gdi32)
