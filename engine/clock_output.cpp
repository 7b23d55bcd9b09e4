// The silent clock: while no output plays the timeline (none opened, the link's server or
// device is lost, or a new one has not played yet), its thread mixes the timeline at the
// output rate and drops it, so tracks still end on time; between ticks it supervises the
// outputs. Idle (no wake-ups) while an output plays, or while nothing sounds and nothing is
// to be retried.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine_core.h"

struct OutputState {
    std::mutex lock;  // the wake-ups
    std::condition_variable wake;
    bool stop = false;
    bool nudged = false;  // a press or a lost output: look again now
    std::thread thread;
    std::vector<int16_t> dropped;  // what it "plays"
};

namespace {

using Steady = std::chrono::steady_clock;

// One clock for the process: a link's thread may nudge it at any moment, also after it closed.
OutputState &ticker = *new OutputState;

// Mixes every block whose time has come; false once the clock has nothing to keep.
bool TickWhenDue(Steady::time_point &due, bool wasTicking, Steady::time_point now) {
    const auto tick =
        std::chrono::nanoseconds(uint64_t(ENGINE_DEVICE_FRAMES) * 1000000000ull / OutputRate());
    if (!wasTicking) due = now;
    while (now >= due) {
        if (!MixForClock(ticker.dropped.data(), ENGINE_DEVICE_FRAMES)) return false;
        due += tick;
    }
    return true;
}

// Until the next tick, the next retry, or a nudge; false once asked to stop.
bool WaitForNext(bool ticking, Steady::time_point due, Steady::time_point retryAt) {
    std::unique_lock lock(ticker.lock);
    const auto woken = [] { return ticker.nudged || ticker.stop; };
    if (ticking)
        ticker.wake.wait_until(lock, std::min(due, retryAt), woken);
    else if (retryAt != Steady::time_point::max())
        ticker.wake.wait_until(lock, retryAt, woken);
    else
        ticker.wake.wait(lock, woken);
    ticker.nudged = false;
    return !ticker.stop;
}

void RunClock() {
    Steady::time_point due;
    bool ticking = false;
    for (;;) {
        const auto now = Steady::now();
        const auto retryAt = SuperviseOutputs(now);
        ticking = TickWhenDue(due, ticking, Steady::now());
        if (!WaitForNext(ticking, due, retryAt)) break;
    }
}

OutputState *OpenClock(int64_t) {
    ticker.dropped.assign(2 * size_t(ENGINE_DEVICE_FRAMES), 0);
    ticker.stop = ticker.nudged = false;
    ticker.thread = std::thread(RunClock);
    return &ticker;
}

void CloseClock(OutputState *) {
    {
        std::lock_guard lock(ticker.lock);
        ticker.stop = true;
    }
    ticker.wake.notify_all();
    ticker.thread.join();
}

void Nudge(OutputState *) { NudgeOutputs(); }

bool NeverLost(const OutputState *) { return false; }

}  // namespace

void NudgeOutputs() {
    {
        std::lock_guard lock(ticker.lock);
        ticker.nudged = true;
    }
    ticker.wake.notify_all();
}

const OutputDriver CLOCK_OUTPUT = {OpenClock, CloseClock, Nudge, NeverLost};
