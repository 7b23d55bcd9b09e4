// The WASAPI output: one shared-mode stream on the default render endpoint, fed by a thread
// of the link's own, which is also the only thread that touches COM (multithreaded there,
// so the application thread's COM state stays the shell's).
//
// The queue is long and the thread tops it up on a timed wait, so it wakes a few times a
// second; a press wakes it at once to stop the stream, drop what it holds, rewind the mix
// to the frame heard and start again. While nothing sounds the stream is stopped and the
// thread waits without a timeout. A failing call, a stream that makes no progress for a
// second while it should play, or a new default device loses the link: the clock thread
// closes it and takes the timeline over. The application thread only sets a flag under a
// lock that the thread never holds across a call into the audio system.
#include "engine_core.h"

#include <audioclient.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The stream's buffer; the thread keeps QUEUE_FRAMES (400 ms) in it and tops it up every
// WAKE_PERIOD, so the listener never gets nearer than 200 ms to its end. A top-up's calls
// may each wait on the audio system's own lock too (under Wine its driver's threads take
// it hundreds of times a second), so the period is long.
constexpr REFERENCE_TIME BUFFER_DURATION = 5000000;  // 500 ms, in 100 ns units
constexpr uint32_t QUEUE_FRAMES = 17640;
constexpr auto WAKE_PERIOD = milliseconds(200);
// What the endpoint holds past the stream's position (a period or two; 100 ms at 44100 Hz).
constexpr uint32_t ENDPOINT_FRAMES = 4410;
static_assert(QUEUE_FRAMES + ENDPOINT_FRAMES + MIX_FRAMES <= HISTORY_FRAMES);
constexpr auto OPEN_TIMEOUT = milliseconds(1500);
// A thread still inside the audio system after this is left to finish (and free its link)
// on its own: the clock thread must not stand still behind it.
constexpr auto CLOSE_TIMEOUT = milliseconds(2000);
constexpr auto STALL_TIMEOUT = milliseconds(1000);
// A stream's first frames may wait for a sink that was idle to come round again.
constexpr auto START_TIMEOUT = milliseconds(2500);
// Past the moment the last sound is due at the endpoint, before the stream is stopped.
constexpr int64_t STOP_MARGIN_MS = 50;

// Links whose thread outlived CloseLink; none is opened while one is still stuck.
std::atomic<int> orphans{0};

struct Notifier final : IMMNotificationClient {
    OutputState *link = nullptr;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IMMNotificationClient)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Owned by its link, which unregisters it before it goes.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override;
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override {
        return S_OK;
    }
};

}  // namespace

struct OutputState {
    std::mutex lock;  // the flags up to `pressed`; never held across a call into the audio system
    std::condition_variable wake;  // the thread's, and OpenLink's and CloseLink's waits
    std::thread thread;
    bool opened = false, failed = false;  // how the open ended
    bool stop = false;                    // CloseLink asks the thread to finish
    bool finished = false;                // the thread has let go of everything
    bool orphaned = false;                // CloseLink gave up waiting: the thread frees the link
    bool pressed = false;                 // a take-back waits for the thread
    std::atomic<bool> lost{false};

    // The thread's alone.
    bool running = false;           // the stream is started
    bool moving = false;            // its position has moved since it started
    bool silent = false;            // the last frames queued were silence: the clock keeps time
    int64_t base = 0;               // timeline position of the stream's position 0
    int64_t end = 0;                // timeline position after the last frame queued
    int64_t heardAt = 0;            // the listener's position at heardTime
    int64_t heardTime = 0;          // in 100 ns units, the performance counter's time
    uint64_t lastPosition = 0;      // the stream's, for the stall watch
    Steady::time_point progressed;  // when it last moved
    Steady::duration stallLimit = STALL_TIMEOUT;

    Notifier notifier;
    IMMDeviceEnumerator *enumerator = nullptr;
    IAudioClient *client = nullptr;
    IAudioRenderClient *render = nullptr;
    IAudioClock *clock = nullptr;
    bool registered = false;
    UINT32 bufferFrames = 0;
    UINT64 frequency = 0;
};

namespace {

void MarkLost(OutputState *link) {
    if (!link->lost.exchange(true)) NudgeOutputs();
}

HRESULT STDMETHODCALLTYPE Notifier::OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) {
    // The stream stays on the old endpoint: the retry opens the new default.
    if (flow == eRender && role == eConsole) MarkLost(link);
    return S_OK;
}

int64_t Now100ns() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return int64_t(count.QuadPart / frequency.QuadPart * 10000000 +
                   count.QuadPart % frequency.QuadPart * 10000000 / frequency.QuadPart);
}

// Tells the core where the listener is, as of the last position read. The stream's clock is
// trusted to go on in real time only once it has been seen to move.
void Publish(const OutputState *link) {
    const auto age =
        std::chrono::microseconds(std::max<int64_t>(Now100ns() - link->heardTime, 0) / 10);
    NoteHeard(link->heardAt, Steady::now() - age, link->running && link->moving);
}

int64_t StreamFrames(const OutputState *link, uint64_t position) {
    return int64_t(position * uint64_t(OutputRate()) / link->frequency);
}

template <class T>
void Release(T *&p) {
    if (p) p->Release();
    p = nullptr;
}

// The volume mixer lists the process's session under the program's name and with its icon
// (the executable's icon resource 105). Nothing plays any different where this fails.
void NameSession(IAudioClient *client) {
    IAudioSessionControl *session = nullptr;
    if (FAILED(client->GetService(__uuidof(IAudioSessionControl),
                                  reinterpret_cast<void **>(&session))))
        return;
    session->SetDisplayName(L"Lunvark", nullptr);
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    const wchar_t icon[] = L",-105";
    if (length > 0 && length + std::size(icon) <= path.size()) {
        std::copy(std::begin(icon), std::end(icon), path.begin() + length);
        session->SetIconPath(path.data(), nullptr);
    }
    session->Release();
}

bool Open(OutputState *link) {
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void **>(&link->enumerator))))
        return false;
    IMMDevice *device = nullptr;
    if (FAILED(link->enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device))) return false;
    HRESULT hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                  reinterpret_cast<void **>(&link->client));
    device->Release();
    if (FAILED(hr)) return false;
    // No conversion asked for: an endpoint that will not take the engine's own format is
    // left to SDL, which converts.
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = DWORD(OutputRate());
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = DWORD(OutputRate()) * 4;
    if (FAILED(link->client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, BUFFER_DURATION, 0, &format,
                                        nullptr)) ||
        FAILED(link->client->GetBufferSize(&link->bufferFrames)) ||
        FAILED(link->client->GetService(__uuidof(IAudioRenderClient),
                                        reinterpret_cast<void **>(&link->render))) ||
        FAILED(link->client->GetService(__uuidof(IAudioClock),
                                        reinterpret_cast<void **>(&link->clock))) ||
        FAILED(link->clock->GetFrequency(&link->frequency)) || link->frequency == 0)
        return false;
    NameSession(link->client);
    link->notifier.link = link;
    link->registered =
        SUCCEEDED(link->enumerator->RegisterEndpointNotificationCallback(&link->notifier));
    return link->registered;
}

void Shut(OutputState *link, bool started) {
    if (started) link->client->Stop();
    if (link->registered) link->enumerator->UnregisterEndpointNotificationCallback(&link->notifier);
    link->registered = false;
    Release(link->clock);
    Release(link->render);
    Release(link->client);
    Release(link->enumerator);
}

// Reads the stream's position and what it still holds; false when a call fails. The
// listener is never taken past what the endpoint has taken: what was queued less what is
// still held.
bool ReadPosition(OutputState *link, uint64_t &position, UINT32 &padding) {
    UINT64 pos = 0, time = 0;
    if (FAILED(link->clock->GetPosition(&pos, &time)) ||
        FAILED(link->client->GetCurrentPadding(&padding)))
        return false;
    position = pos;
    link->heardAt = std::min(link->base + StreamFrames(link, pos), link->end - int64_t(padding));
    link->heardTime = time ? int64_t(time) : Now100ns();
    return true;
}

// Tops the queue up to QUEUE_FRAMES, from what it held.
bool Fill(OutputState *link, UINT32 padding) {
    const UINT32 target = std::min(QUEUE_FRAMES, link->bufferFrames);
    if (padding >= target) return true;
    const UINT32 frames = target - padding;
    BYTE *data = nullptr;
    if (FAILED(link->render->GetBuffer(frames, &data))) return false;
    link->silent = !MixForOutput(reinterpret_cast<int16_t *>(data), frames);
    link->end += frames;
    return SUCCEEDED(link->render->ReleaseBuffer(frames, 0));
}

// A press, or taking the timeline over from the clock (`join`): what the stream holds is
// dropped and the mix goes on from the frame heard.
bool TakeBackNow(OutputState *link, bool join) {
    if (!link->running && !OutputSounding()) return true;
    uint64_t position = 0;
    UINT32 padding = 0;
    if (link->running && FAILED(link->client->Stop())) return false;
    link->running = false;
    if (!ReadPosition(link, position, padding)) return false;
    const int64_t heard = link->heardAt;
    UINT64 time = 0;
    if (FAILED(link->client->Reset()) || FAILED(link->clock->GetPosition(&position, &time)))
        return false;
    const int64_t to = join ? JoinTimeline() : TakeBackTo(heard);
    link->base = to - StreamFrames(link, position);
    link->end = link->heardAt = to;
    link->heardTime = Now100ns();
    Publish(link);
    if (!OutputSounding()) return true;
    if (!Fill(link, 0) || FAILED(link->client->Start())) return false;
    link->running = true;
    link->moving = false;
    link->lastPosition = position;
    link->progressed = Steady::now();
    link->stallLimit = START_TIMEOUT;
    return true;
}

// Steady play: watch the stream move, top up its queue, stop it once the last sound is heard.
bool TopUp(OutputState *link, Steady::duration &next) {
    uint64_t position = 0;
    UINT32 padding = 0;
    if (!ReadPosition(link, position, padding)) return false;
    const auto now = Steady::now();
    if (position != link->lastPosition) {
        link->lastPosition = position;
        link->progressed = now;
        link->stallLimit = STALL_TIMEOUT;
        link->moving = true;
    } else if (now - link->progressed > link->stallLimit) {
        return false;
    }
    Publish(link);
    // It has played the silence queued while the clock kept the timeline: the timeline
    // sounds from where it stands.
    if (link->silent && link->moving) return TakeBackNow(link, true);
    if (!Fill(link, padding)) return false;
    int64_t soundUntil = 0;
    if (OutputSounding(&soundUntil)) {
        next = WAKE_PERIOD;
        return true;
    }
    const int64_t late = link->heardAt - soundUntil;
    const int64_t margin = STOP_MARGIN_MS * OutputRate() / 1000;
    if (late >= margin) {
        link->running = false;
        Publish(link);
        return SUCCEEDED(link->client->Stop());
    }
    next = std::min<Steady::duration>(WAKE_PERIOD,
                                      milliseconds((margin - late) * 1000 / OutputRate() + 1));
    return true;
}

// The thread's loop: the lock is taken only to read the flags and to wait.
void Serve(OutputState *link, std::unique_lock<std::mutex> &lock) {
    while (!link->stop) {
        const bool pressed = std::exchange(link->pressed, false);
        lock.unlock();
        Steady::duration next = WAKE_PERIOD;
        if (!link->lost) {
            bool ok = true;
            if (pressed)
                ok = TakeBackNow(link, false);
            else if (link->running)
                ok = TopUp(link, next);
            if (!ok) {
                link->running = false;
                MarkLost(link);
            }
        }
        lock.lock();
        const auto woken = [link] { return link->stop || link->pressed; };
        if (link->running && !link->lost)
            link->wake.wait_for(lock, next, woken);
        else
            link->wake.wait(lock, woken);
    }
}

void Run(OutputState *link) {
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    const bool ok = com && Open(link);
    std::unique_lock lock(link->lock);
    (ok ? link->opened : link->failed) = true;
    link->wake.notify_all();
    if (ok) Serve(link, lock);
    const bool started = link->running;
    link->running = false;
    // Without the lock: CloseLink's wait must be able to give up on a call that blocks.
    lock.unlock();
    Shut(link, started);
    if (com) CoUninitialize();
    lock.lock();
    link->finished = true;
    link->wake.notify_all();
    if (!link->orphaned) return;
    lock.unlock();
    delete link;
    --orphans;
}

void CloseLink(OutputState *link) {
    std::unique_lock lock(link->lock);
    link->stop = true;
    link->wake.notify_all();
    if (!link->wake.wait_for(lock, CLOSE_TIMEOUT, [link] { return link->finished; })) {
        ++orphans;
        link->orphaned = true;
        link->thread.detach();
        return;
    }
    lock.unlock();
    link->thread.join();
    delete link;
}

OutputState *OpenLink(int64_t base) {
    if (orphans > 0) return nullptr;
    auto *link = new (std::nothrow) OutputState;
    if (!link) return nullptr;
    link->base = link->end = link->heardAt = base;
    try {
        link->thread = std::thread(Run, link);
    } catch (...) {
        delete link;
        return nullptr;
    }
    bool opened;
    {
        std::unique_lock lock(link->lock);
        link->wake.wait_for(lock, OPEN_TIMEOUT, [link] { return link->opened || link->failed; });
        opened = link->opened && !link->lost;
    }
    if (opened) return link;
    CloseLink(link);
    return nullptr;
}

// From any thread, at once: the link's thread takes the queue back.
void TakeBack(OutputState *link) {
    {
        std::lock_guard lock(link->lock);
        link->pressed = true;
    }
    link->wake.notify_all();
}

bool LinkLost(const OutputState *link) { return link->lost; }

}  // namespace

const OutputDriver LINK_OUTPUT = {OpenLink, CloseLink, TakeBack, LinkLost};
