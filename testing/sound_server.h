// A PulseAudio server of the test's own: one null sink, "lunvark" at 44.1 kHz, in a private
// folder, reached through its socket only (the caller points PULSE_SERVER at address()).
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

bool SoundServerInstalled();  // pulseaudio, pactl and parec on PATH

// What the server says of each stream playing into it: its index, whether it is corked, how
// much it holds queued (which changes only while the sink consumes it), and its properties.
struct SinkInput {
    int index = -1;
    bool corked = true;
    std::string buffered;
    std::map<std::string, std::string> properties;  // media.name, application.name...
};

struct SoundServer {
    std::filesystem::path dir;
    std::filesystem::path socket;
    pid_t pid = -1;

    explicit SoundServer(std::filesystem::path folder);
    ~SoundServer() { Stop(); }
    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;

    bool Start();  // false when it does not answer within a generous time
    void Stop(int signal = 9);
    std::string address() const { return "unix:" + socket.string(); }
    int StreamCount() const;  // streams playing into the server now; -1 when it does not answer
    std::optional<std::vector<SinkInput>> SinkInputs() const;  // nothing when it does not answer
};
