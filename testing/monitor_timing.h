// Records the default source (a sound server's monitor of its sink) for the latency probes,
// and says when the sink played each recorded frame.
//
// The sink is held at the latency that the first stream to play into it asks of it, as a
// device that honours what its streams ask for: an idle PulseAudio null sink renders up to
// 2 s ahead and, when a stream then asks for less, neither takes that back nor lets a later
// rewind reach past the new latency, so the first sound after a quiet spell would wait for
// it (the server asks a sink whose latency goes down to rewind what it holds beyond it; the
// null sink does not). That latency is the server's word (the sink's configured latency
// while the stream plays), so the recorder copies no figure of the player's.
//
// Times come from the recording's own frame count and the server's word on which frame its
// sink plays now (its monitor runs ahead of it by what the sink has rendered), never from
// when a read returned: a reader that is late gets its frames late but still places them
// right. The recording loses no frame (the server queues what is not yet read), so frame n
// was played n / RATE after frame 0.
#pragma once
#include <chrono>
#include <cstdint>

namespace monitor {

using Clock = std::chrono::steady_clock;
constexpr uint32_t RATE = 44100;
// 32-frame windows (0.7 ms) in 256-frame fragments.
constexpr uint32_t WINDOW = 32, FRAGMENT = 256;

// Starts recording, and holding the sink once a stream plays into it; false when no
// server answers.
bool Start();
// Waits until the sink is held and plays in blocks of that latency (it may first finish
// what it rendered before); false if no stream plays within a few seconds or it never does.
bool Settle();
// The latency the sink is held at, in ms; 0 before a stream has played.
double HeldMs();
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
