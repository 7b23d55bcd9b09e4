// The saturating mixer: each sounding channel's live module decoded into its history, then
// added under its ramp; and the rewind that takes back what an output dropped, so the
// channel goes on from the frame heard as if a press had come there.
#include "mixer.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>

Mixer &mixer = *new Mixer;

namespace {

constexpr int32_t UNITY_GAIN = 1 << 16;
constexpr int32_t GAIN_STEP = (UNITY_GAIN + ENGINE_RAMP_FRAMES - 1) / ENGINE_RAMP_FRAMES;

bool Sounding(const Channel &ch) {
    return ch.live && !ch.drained && (ch.phase == Phase::Playing || ch.gain > 0);
}

// The gain a run gave its frame k: the ramp moves one step per frame and stops at its target.
int32_t GainAt(const MixedRun &run, uint64_t k) {
    const int32_t moved = int32_t(std::min<uint64_t>(k, ENGINE_RAMP_FRAMES)) * GAIN_STEP;
    return run.target >= run.gain ? std::min(run.gain + moved, run.target)
                                  : std::max(run.gain - moved, run.target);
}

// Timeline position after the channel's last mixed frame; none when nothing mixed is kept.
int64_t MixedUntil(const Channel &ch) {
    const MixedHistory &h = *ch.history;
    if (h.runsTo == h.runsFrom) return INT64_MIN;
    const MixedRun &last = h.runs[(h.runsTo - 1) % HISTORY_RUNS];
    return last.at + int64_t(ch.emitted - last.first);
}

// Decodes up to `frames` new frames into the history after the replayed ones; how many came.
uint32_t Decode(Channel &ch, uint32_t frames) {
    uint32_t got = 0;
    while (got < frames) {
        const uint32_t at = uint32_t((ch.emitted + ch.replay + got) % HISTORY_FRAMES);
        const uint32_t want = std::min(frames - got, HISTORY_FRAMES - at);
        const size_t read = openmpt_module_read_interleaved_stereo(ch.live, mixer.rate, want,
                                                                   ch.history->samples + 2 * at);
        got += uint32_t(read);
        if (read < want) break;
    }
    return got;
}

// The frames mixed next at `at` continue the last run when they follow it on the timeline
// under the same ramp; else they begin a run of their own.
void NoteRun(Channel &ch, int64_t at, int32_t target) {
    MixedHistory &h = *ch.history;
    if (h.runsTo > h.runsFrom) {
        const MixedRun &last = h.runs[(h.runsTo - 1) % HISTORY_RUNS];
        const uint64_t k = ch.emitted - last.first;
        if (last.target == target && last.at + int64_t(k) == at && GainAt(last, k) == ch.gain)
            return;
    }
    h.runs[h.runsTo++ % HISTORY_RUNS] = {at, ch.emitted, ch.gain, target};
    if (h.runsTo - h.runsFrom > HISTORY_RUNS) ++h.runsFrom;
}

// Adds `frames` of the history from frame `from` into the block's sum, moving `gain` toward
// `target` one step per frame; once there, the gain is constant.
void AddFrames(const int16_t *samples, uint64_t from, uint32_t frames, int32_t *out, int32_t &gain,
               int32_t target) {
    for (uint32_t done = 0; done < frames;) {
        const uint32_t at = uint32_t((from + done) % HISTORY_FRAMES);
        const uint32_t span = std::min(frames - done, HISTORY_FRAMES - at);
        const int16_t *in = samples + 2 * at;
        int32_t *sum = out + 2 * done;
        uint32_t i = 0;
        for (; i < span && gain != target; ++i) {
            sum[2 * i] += (in[2 * i] * gain) >> 16;
            sum[2 * i + 1] += (in[2 * i + 1] * gain) >> 16;
            gain = gain < target ? std::min(gain + GAIN_STEP, target)
                                 : std::max(gain - GAIN_STEP, target);
        }
        const int32_t steady = gain;
        for (; i < span; ++i) {
            sum[2 * i] += (in[2 * i] * steady) >> 16;
            sum[2 * i + 1] += (in[2 * i + 1] * steady) >> 16;
        }
        done += span;
    }
}

// One channel's contribution to a block that starts at timeline position `at`. A fading-out
// channel renders only up to the frame where its gain reaches 0, so a paused module resumes
// at the very next sample. Frames taken back by a rewind sound again before new ones; new
// ones are decoded straight into the history.
void MixChannel(Channel &ch, uint32_t frames, int64_t at) {
    const int32_t target = ch.phase == Phase::Playing ? UNITY_GAIN : 0;
    if (target == 0) {
        uint32_t fadeFrames = static_cast<uint32_t>((ch.gain + GAIN_STEP - 1) / GAIN_STEP);
        frames = std::min(frames, fadeFrames);
    }
    const uint32_t again = std::min(ch.replay, frames);
    const uint32_t got = again + (frames > again ? Decode(ch, frames - again) : 0);
    ch.replay -= again;
    if (got > 0) {
        NoteRun(ch, at, target);
        AddFrames(ch.history->samples, ch.emitted, got, mixer.sum.data(), ch.gain, target);
    }
    ch.emitted += got;
    if (got < frames) {  // the module has played to its end
        ch.gain = 0;
        ch.drained = true;
        ch.endAt = at + static_cast<int64_t>(got);
    }
}

// The channel's first frame at or after timeline position `to`, or false when the frames or
// runs it would need are no longer kept.
bool FirstFrameFrom(const Channel &ch, int64_t to, uint64_t &from) {
    const MixedHistory &h = *ch.history;
    from = ch.emitted;
    uint64_t r = h.runsTo;
    for (; r > h.runsFrom; --r) {
        const MixedRun &run = h.runs[(r - 1) % HISTORY_RUNS];
        if (run.at < to) {
            from = std::min(from, run.first + uint64_t(to - run.at));
            break;
        }
        from = run.first;
    }
    // Every kept run lies at or after `to`: a dropped one may have too.
    if (r == h.runsFrom && h.runsFrom > 0) return false;
    const uint64_t kept = std::min<uint64_t>(ch.emitted, HISTORY_FRAMES - ch.replay);
    return from >= ch.emitted - kept;
}

}  // namespace

void ResetMixer(int32_t rate) {
    mixer.rate = rate;
    mixer.sum.assign(2 * MIX_FRAMES, 0);
    mixer.keeper = Keeper::Output;
    mixer.written = mixer.soundUntil = mixer.releasedUntil = 0;
}

void MixBlock(int16_t *out, uint32_t frames) {
    std::fill_n(mixer.sum.begin(), 2 * frames, 0);
    bool sounded = false;
    if (!mixer.halted)
        for (auto &ch : mixer.channels)
            if (Sounding(*ch)) {
                MixChannel(*ch, frames, mixer.written);
                sounded = true;
            }
    for (uint32_t i = 0; i < 2 * frames; ++i)
        out[i] = static_cast<int16_t>(std::clamp(mixer.sum[i], -32768, 32767));
    mixer.written += frames;
    if (sounded) mixer.soundUntil = mixer.written;
}

bool AnySounding() {
    return !mixer.halted && std::any_of(mixer.channels.begin(), mixer.channels.end(),
                                        [](const auto &ch) { return Sounding(*ch); });
}

bool Rewind(int64_t to) {
    if (to >= mixer.written) return true;
    if (to < mixer.releasedUntil) return false;
    uint64_t from;
    for (const auto &ch : mixer.channels)
        if (ch->history && !FirstFrameFrom(*ch, to, from)) return false;
    for (auto &chp : mixer.channels) {
        Channel &ch = *chp;
        if (!ch.history) continue;
        MixedHistory &h = *ch.history;
        FirstFrameFrom(ch, to, from);
        if (from < ch.emitted) {
            while (h.runsTo > h.runsFrom + 1 && h.runs[(h.runsTo - 1) % HISTORY_RUNS].first > from)
                --h.runsTo;
            const MixedRun &run = h.runs[(h.runsTo - 1) % HISTORY_RUNS];
            ch.gain = GainAt(run, from - run.first);
            if (run.first == from) --h.runsTo;
            ch.replay += static_cast<uint32_t>(ch.emitted - from);
            ch.emitted = from;
        }
        if (ch.drained && ch.endAt > to) ch.drained = false;
    }
    mixer.written = to;
    mixer.soundUntil = std::min(mixer.soundUntil, to);
    return true;
}

void Settle(Channel &ch, int64_t heard) {
    if (ch.phase == Phase::Playing && ch.drained && heard >= ch.endAt) {
        ch.phase = Phase::Stopped;
        ch.ended = true;
    }
}

void ReleaseSilentModules(int64_t heard) {
    std::vector<openmpt_module *> released;
    {
        std::lock_guard lock(mixer.lock);
        for (auto &ch : mixer.channels)
            if (ch->live && !Sounding(*ch) && ch->phase == Phase::Stopped &&
                MixedUntil(*ch) <= heard) {
                released.push_back(ch->live);
                mixer.releasedUntil = std::max(mixer.releasedUntil, MixedUntil(*ch));
                ch->live = nullptr;
                ch->history.reset();
            }
    }
    for (openmpt_module *mod : released) openmpt_module_destroy(mod);
}

// Waits at most one block; takes no lock but the mixer's, which no thread holds while it
// could be the one calling exit().
void HaltAtExit() {
    std::lock_guard lock(mixer.lock);
    mixer.halted = true;
}
