/*
 * Replaces the engine's entry points with functions that log the call and answer from what the
 * test has set up. The log and tables are globals that outlive a single test, so a reset is needed
 * between tests to keep calls and answers from carrying over.
 */
#include "fake_engine.h"

std::vector<EngineCall> fakeEngineCalls;
std::map<std::string, HMUSIC> fakeLoads;
std::map<uint32_t, uint32_t> fakeActivity;

void FakeEngineReset() {
    fakeEngineCalls.clear();
    fakeLoads.clear();
    fakeActivity.clear();
}

std::vector<EngineCall> FakeCallsNamed(const std::string &name) {
    std::vector<EngineCall> named;
    for (const EngineCall &c : fakeEngineCalls)
        if (c.name == name) named.push_back(c);
    return named;
}

BOOL BASS_Init(int, uint32_t, uint32_t, void *, const void *) {
    fakeEngineCalls.push_back({"Init", 0, 0});
    return TRUE;
}

HMUSIC BASS_MusicLoad(BOOL, const void *file, QWORD, uint32_t, uint32_t, uint32_t) {
    fakeEngineCalls.push_back({"MusicLoad", 0, 0});
    // The file argument is read as a narrow path string whatever the first argument says, and find
    // leaves an unlisted path out of the map.
    auto found = fakeLoads.find(static_cast<const char *>(file));
    return found == fakeLoads.end() ? 0 : found->second;
}

BOOL BASS_ChannelPlay(uint32_t handle, BOOL restart) {
    fakeEngineCalls.push_back({"Play", handle, restart});
    return handle != 0;
}

BOOL BASS_ChannelPause(uint32_t handle) {
    fakeEngineCalls.push_back({"Pause", handle, 0});
    return handle != 0;
}

BOOL BASS_ChannelStop(uint32_t handle) {
    fakeEngineCalls.push_back({"Stop", handle, 0});
    return handle != 0;
}

// Play, Pause and Stop do not touch fakeActivity, so a state changes only when the test sets it.
uint32_t BASS_ChannelIsActive(uint32_t handle) {
    fakeEngineCalls.push_back({"IsActive", handle, 0});
    auto found = fakeActivity.find(handle);
    return found == fakeActivity.end() ? BASS_ACTIVE_STOPPED : found->second;
}

BOOL BASS_Free() {
    fakeEngineCalls.push_back({"Free", 0, 0});
    return TRUE;
}
