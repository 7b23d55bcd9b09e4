// Records the default source (a sound server's monitor of its sink) for the latency probes,
// and says when the sink played each recorded frame.
//
// Times come from the recording's own frame count, not from when a read returned: a reader
// that is late gets its frames late but still places them right. The recording loses no
// frame (the server queues what is not yet read), so frame n was played n / RATE after
// frame 0. Frame 0's time is the earliest any read allows: a fragment cannot arrive before
// the sink plays its first frame, so arrival less position bounds it from above, and the
// smallest such bound over many reads is within a fragment of the truth.
#pragma once
#include <chrono>
#include <cstdint>

namespace monitor {

using Clock = std::chrono::steady_clock;
constexpr uint32_t RATE = 44100;
// 32-frame windows (0.7 ms); the recording asks for 256-frame fragments (5.8 ms), which is
// also the sink's latency while it records.
constexpr uint32_t WINDOW = 32, FRAGMENT = 256;

// Opens the default source and starts recording; false when no server answers.
bool Start();
// Waits until the sink plays in fragments (an idle null sink may first finish up to 2 s it
// rendered before the recording asked for a short latency); false if it never does.
bool Settle();
// Milliseconds from `after` to the time the sink played the first window after it whose
// peak (largest |sample|) `shows(peak)`; -1 when none has been recorded.
template <class Shows>
double MsUntil(Clock::time_point after, Shows shows);

// What MsUntil walks: window `i`'s peak and the time it was played, false past the end.
bool WindowAt(uint64_t i, int &peak, Clock::time_point &played);
uint64_t FirstWindowAfter(Clock::time_point t);

template <class Shows>
double MsUntil(Clock::time_point after, Shows shows) {
    int peak;
    Clock::time_point played;
    for (uint64_t i = FirstWindowAfter(after); WindowAt(i, peak, played); ++i)
        if (shows(peak)) return std::chrono::duration<double, std::milli>(played - after).count();
    return -1;
}

}  // namespace monitor
