/*
 * Moves one slot number and a playing flag along with the engine, looking the handle up from the
 * slot at each call.
 */
#include "transport.h"

#include "track_table.h"

static HMUSIC CurrentHandle() { return TrackHandles[playerState.currentTrack]; }

void StartPlayback() { BASS_ChannelPlay(CurrentHandle(), FALSE); }

// The new slot plays from its beginning; nothing stops the old one here.
static void StartSlot(int32_t slot) {
    playerState.currentTrack = slot;
    BASS_ChannelPlay(CurrentHandle(), TRUE);
    playerState.playing = 1;
}

void PreviousTrack() {
    BASS_ChannelStop(CurrentHandle());
    StartSlot(PreviousSlot(playerState.currentTrack));
}

void NextTrack() {
    // Must precede StartSlot, which overwrites the slot that leads to the old handle.
    BASS_ChannelStop(CurrentHandle());
    StartSlot(NextSlot(playerState.currentTrack));
}

void TogglePause() {
    if (playerState.playing) {
        BASS_ChannelPause(CurrentHandle());
        playerState.playing = 0;
    } else {
        BASS_ChannelPlay(CurrentHandle(), FALSE);
        playerState.playing = 1;
    }
}

void AdvanceIfStopped() {
    // A paused track answers 3, not 0, so it stays; handle 0 answers stopped and is skipped.
    if (BASS_ChannelIsActive(CurrentHandle()) == BASS_ACTIVE_STOPPED)
        StartSlot(NextSlot(playerState.currentTrack));
}
