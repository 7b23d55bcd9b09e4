/*
 * Runs a PulseAudio server as a child process and learns its state by running pactl against its
 * socket and parsing the text. Start forks the server, then polls StreamCount until pactl
 * succeeds, so a true result means the socket already takes clients. The exit status of pactl, not
 * its output, tells a server with no streams from one that does not answer.
 */
#include "sound_server.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "monitor_recording.h"

namespace {

bool OnPath(const char *tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

bool SoundServerInstalled() { return OnPath("pulseaudio") && OnPath("pactl") && OnPath("parec"); }

SoundServer::SoundServer(std::filesystem::path folder)
    : dir(std::move(folder)), socket(dir / "native") {
    std::filesystem::create_directories(dir);
}

bool SoundServer::Start() {
    std::filesystem::remove(socket);
    const std::string log = (dir / "server.log").string();
    const std::vector<std::string> argv = {
        "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
        "--load=module-null-sink sink_name=lunvark rate=44100",
        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket.string()};
    pid = fork();
    if (pid == 0) {
        // Its own runtime folder and home, so it never meets a server of the user's.
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", (dir / "pulse").c_str(), 1);
        // The server's stdout and stderr go to the log; if it cannot be opened, they stay those of
        // the parent.
        if (FILE *f = std::fopen(log.c_str(), "wb")) {
            dup2(fileno(f), 1);
            dup2(fileno(f), 2);
        }
        // execvp needs a null-terminated array of char pointers; these point into argv, which
        // stays alive until the exec replaces the process.
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when the exec fails; _exit leaves out the exit handlers and buffered output
        // that the fork copied from the parent.
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        // Zero streams is already an answer; only -1 keeps the loop polling.
        if (StreamCount() >= 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void SoundServer::Stop(int signal) { Reap(pid, signal); }

int SoundServer::StreamCount() const {
    const std::string command = "pactl -s " + address() + " list short sink-inputs 2>/dev/null";
    FILE *out = popen(command.c_str(), "r");
    if (!out) return -1;
    int lines = 0;
    for (int c; (c = std::fgetc(out)) != EOF;) lines += c == '\n';
    return pclose(out) == 0 ? lines : -1;
}

std::optional<std::vector<SinkInput>> SoundServer::SinkInputs() const {
    std::vector<SinkInput> inputs;
    FILE *out = popen(("pactl -s " + address() + " list sink-inputs 2>/dev/null").c_str(), "r");
    if (!out) return std::nullopt;
    for (char line[512]; std::fgets(line, sizeof line, out);) {
        std::string l(line);
        // The prefix is 12 characters, so "Sink Input #7" gives index 7. The entry starts as
        // corked until a "Corked: no" line follows.
        if (l.rfind("Sink Input #", 0) == 0)
            inputs.push_back({std::atoi(l.c_str() + 12), true, "", {}});
        else if (inputs.empty())
            continue;
        else if (l.find("Corked: no") != std::string::npos)
            inputs.back().corked = false;
        else if (auto at = l.find("Buffer Latency: "); at != std::string::npos)
            inputs.back().buffered = l.substr(at + 16);
        else if (auto eq = l.find(" = \""); l.rfind("\t\t", 0) == 0 && eq != std::string::npos) {
            // \t\tkey = "value"
            const size_t close = l.rfind('"');
            // For media.name = "x" after two tabs, eq is 12 and close is 17: the key is the 10
            // characters from 2, the value the 1 character from 16. The test rejects a line whose
            // only quote is the opening one.
            if (close > eq + 3)
                inputs.back().properties[l.substr(2, eq - 2)] = l.substr(eq + 4, close - eq - 4);
        }
    }
    if (pclose(out) != 0) return std::nullopt;
    return inputs;
}
