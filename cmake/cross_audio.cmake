# filled in by the Windows work: the INTERFACE target lunvark_cross_audio, linking the
# static libopenmpt and SDL2 that scripts/cross-deps builds into LUNVARK_CROSS_PREFIX.
add_library(lunvark_cross_audio INTERFACE)
