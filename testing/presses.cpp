/*
 * Times each press from a clock reading taken just before the call to the first recorded window
 * whose peak crosses a threshold, then prints one summary line per kind. Kinds run in table order
 * within a round, so each press acts on the state the previous one left.
 */
#include "presses.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "monitor_timing.h"

namespace monitor {

namespace {

// A peak from 30 to 1500 meets neither test, so a partly faded tone counts as no change yet.
constexpr int LOUD = 1500, QUIET = 30;

struct Kind {
    Press press;
    const char *name;
    bool becomesLoud;
};
constexpr Kind KINDS[] = {
    {Press::Pause, "BASS_ChannelPause", false},
    {Press::Resume, "BASS_ChannelPlay (resume)", true},
    {Press::Stop, "BASS_ChannelStop", false},
    {Press::Restart, "BASS_ChannelPlay (restart)", true},
};

}  // namespace

void MeasurePresses(const char *label, const std::function<void(Press)> &press) {
    std::vector<double> ms[std::size(KINDS)];
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round)
        for (size_t k = 0; k < std::size(KINDS); ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400 + rng() % 400));
            const auto call = Clock::now();
            press(KINDS[k].press);
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            const bool loud = KINDS[k].becomesLoud;
            // Only windows recorded by now are searched, so a change that has not reached the
            // recording within the 700 ms wait yields -1.
            ms[k].push_back(MsUntil(call, [&](int peak) { return loud ? peak > LOUD : peak < QUIET; }));
        }
    for (size_t k = 0; k < std::size(KINDS); ++k) {
        std::vector<double> &m = ms[k];
        const auto missed = std::count(m.begin(), m.end(), -1.0);
        std::sort(m.begin(), m.end());
        std::printf(
            "%s %-28s to the change at the sink's monitor: median %.0f ms, max %.0f ms "
            "(%zu presses, %td without the change)\n",
            label, KINDS[k].name, m[m.size() / 2], m.back(), m.size(), missed);
    }
}

}  // namespace monitor
