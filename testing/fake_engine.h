// A recording stand-in for the audio engine, for tests of code above audio_engine.h:
// every call is appended to fakeEngineCalls, BASS_MusicLoad answers from fakeLoads and
// BASS_ChannelIsActive from fakeActivity. FakeEngineReset clears all three.
#pragma once
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "audio_engine.h"

struct EngineCall {
    std::string name;  // "Init", "MusicLoad", "Play", "Pause", "Stop", "IsActive", "Free"
    uint32_t handle;   // the handle passed; 0 for Init, MusicLoad and Free
    int32_t restart;   // Play's restart argument; 0 for the others
    bool operator==(const EngineCall &) const = default;
};

extern std::vector<EngineCall> fakeEngineCalls;
extern std::map<std::string, HMUSIC> fakeLoads;    // by path; a path not listed loads as 0
extern std::map<uint32_t, uint32_t> fakeActivity;  // by handle; a handle not listed is stopped

void FakeEngineReset();

// Calls of one name only, e.g. to ignore the queries in a sequence.
std::vector<EngineCall> FakeCallsNamed(const std::string &name);

inline std::ostream &operator<<(std::ostream &os, const EngineCall &c) {
    return os << c.name << "(" << c.handle
              << (c.name == "Play" ? c.restart ? ", TRUE" : ", FALSE" : "") << ")";
}
