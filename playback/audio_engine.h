// The only door from the jukebox to sound: the seven engine calls it makes, with the
// names, signatures and activity answers its callers rely on. engine/ implements them.
//
// Threads: all seven calls come from one application thread, never at once. A call holds
// the engine's locks for at most the time it takes to mix one block, except that the
// calls after BASS_Init may wait (up to a second) for the output it began to open, and the
// first play of the first module loaded for that module, made aside. The engine plays on
// threads of its own, which the caller never touches: its output's (the PulseAudio main
// loop or the WASAPI feeder, SDL's audio callback), the opener's, the decoder's one-time
// set-up (begun as the engine is loaded), the maker of the first module loaded, and a
// clock thread that keeps time and retries the default output while none plays. exit()
// may come from any thread at any moment, also without BASS_Free: the engine then mixes
// silence and is not torn down, so nothing is joined or freed under a thread that still
// runs.
#pragma once
#include <cstdint>

typedef uint32_t HMUSIC;  // a music handle; 0 is no music
typedef uint64_t QWORD;
typedef int BOOL;
#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

enum : uint32_t {
    BASS_ACTIVE_STOPPED = 0,
    BASS_ACTIVE_PLAYING = 1,
    BASS_ACTIVE_PAUSED = 3,
};

// device -1 is the default output; freq is the output rate; win and dsguid are unused.
BOOL BASS_Init(int device, uint32_t freq, uint32_t flags, void *win, const void *dsguid);
// Loads a whole module file (mem FALSE, file a path); 0 when it cannot be played.
HMUSIC BASS_MusicLoad(BOOL mem, const void *file, QWORD offset, uint32_t length, uint32_t flags,
                      uint32_t freq);
// restart TRUE plays from the very beginning; FALSE goes on from where the channel stands.
BOOL BASS_ChannelPlay(uint32_t handle, BOOL restart);
BOOL BASS_ChannelPause(uint32_t handle);
BOOL BASS_ChannelStop(uint32_t handle);
// BASS_ACTIVE_STOPPED also for a module that has played to its end, handle 0 and unknown handles.
uint32_t BASS_ChannelIsActive(uint32_t handle);
// Closes the output and frees every module; every handle answers stopped afterwards.
BOOL BASS_Free();
