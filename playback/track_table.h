// The fixed playlist: one module and one title rectangle per slot, and the handles that
// loading gives them.
#pragma once
#include <cstdint>

#include "audio_engine.h"

constexpr int32_t TRACK_COUNT = 30;

struct TitleRect {
    int32_t width;
    int32_t height;
    int32_t srcX;
    int32_t srcY;
};

struct TrackEntry {
    const char *modulePath;
    TitleRect titleRect;
};

extern const TrackEntry TrackTable[TRACK_COUNT];
extern HMUSIC TrackHandles[TRACK_COUNT];  // 0 where a load failed

// Backward steps add TRACK_COUNT - 1 so the sum is never negative.
constexpr int32_t NextSlot(int32_t slot) { return (slot + 1) % TRACK_COUNT; }
constexpr int32_t PreviousSlot(int32_t slot) { return (slot + TRACK_COUNT - 1) % TRACK_COUNT; }

void LoadPlaylist();
