// The current track and the pause flag, turned into engine calls by the three controls
// and by the end of a track.
#pragma once
#include <cstdint>

struct PlayerState {
    int32_t currentTrack;
    uint8_t playing;
};

extern PlayerState playerState;  // written only here

void StartPlayback();
void PreviousTrack();
void NextTrack();
void TogglePause();
void AdvanceIfStopped();  // once per frame
