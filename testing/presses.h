// The press-to-change figures of the latency probes, native and under Wine: 20 rounds of
// pause, resume, stop and restart of a steady loud tone at random gaps, each change found at
// the time the sink played it (monitor_timing.h, started and settled by the caller).
#pragma once
#include <functional>

namespace monitor {

enum class Press { Pause, Resume, Stop, Restart };

// `press` makes the call while the tone plays; prints a line per kind, after `label`.
void MeasurePresses(const char *label, const std::function<void(Press)> &press);

}  // namespace monitor
