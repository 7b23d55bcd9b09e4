// Press-to-change latency of the Windows program's engine under Wine, at a PulseAudio
// sink's monitor: tests/windows' engine probe plays a steady module through Wine's WASAPI
// while the default source (PULSE_SOURCE: the sink's monitor) is recorded, and each press's
// change is found at the time the sink played it, as for the native engine.
//   wine_press WINE_PRIVATE PREFIX PROBE_EXE   (PULSE_SERVER names the server)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "monitor_timing.h"
#include "presses.h"
#include "test_modules.h"
#include "wine_probe.h"

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s WINE_PRIVATE PREFIX PROBE_EXE\n", argv[0]);
        return 2;
    }
    if (!monitor::Start()) {
        std::printf("wine latency: no sound server to record\n");
        return 1;
    }
    const std::string module =
        (std::filesystem::temp_directory_path() / "lunvark-wine-press.it").string();
    if (!modgen::WriteFixture(module, 120, 0)) return 1;
    int status = 1;
    {
        WineProbe probe;
        std::string h;
        if (probe.Start(argv[1], argv[2], argv[3]) && probe.Call("init -1") == 1) {
            h = std::to_string(probe.Call("load " + WinePath(module)));
            probe.Call("play " + h + " 1");
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
        if (h.empty() || !monitor::Settle()) {
            std::printf("wine latency: the engine's stream never played into the sink\n");
        } else {
            std::printf("wine latency: sink held at %.1f ms, what Wine's stream asks of it\n",
                        monitor::HeldMs());
            monitor::MeasurePresses("wine latency", [&](monitor::Press press) {
                // In the order of monitor::Press.
                static const char *const CALLS[] = {"pause ", "play ", "stop ", "play "};
                static const char *const RESTART[] = {"", " 0", "", " 1"};
                const auto k = static_cast<size_t>(press);
                probe.Call(CALLS[k] + h + RESTART[k]);
            });
            status = 0;
        }
    }
    std::filesystem::remove(module);
    // The recorder's threads still run: no static destructor may go from under them.
    std::fflush(stdout);
    std::_Exit(status);
}
