#include "check_hearing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "little_endian.h"

namespace modgen {
namespace {

constexpr size_t MS10 = RENDER_RATE / 100;

double Db(double power) { return 10 * std::log10(std::max(power, 1e-20)); }

// Mean power of both sides over [from, to).
double Power(const Rendered &r, size_t from, size_t to) {
    to = std::min(to, r.left.size());
    if (from >= to) return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += 0.5 * (double(r.left[i]) * r.left[i] + double(r.right[i]) * r.right[i]);
    return sum / double(to - from);
}

// Note-ons of one channel, each with the instrument that sounds it (a note without one
// plays the channel's last).
std::vector<Strike> NotesOf(const Rendered &r, int channel) {
    std::vector<Strike> notes;
    int instrument = 0;
    for (const Strike &s : r.strikes) {
        if (s.channel != channel || !s.IsNote()) continue;
        if (s.instrument) instrument = s.instrument;
        notes.push_back(s);
        notes.back().instrument = instrument;
    }
    return notes;
}

// A close succession is a note of a line that starts within a beat of the line's last note:
// closer than that the phrase is still going, so a fall to silence between them is a hole,
// not a rest. The body is the loudest 10 ms of the earlier note; the lull is the quietest
// 10 ms from just before the next note's row to its own loudest moment in its first 100 ms,
// since a cut can fall before the row and a silent first tick after it.
void FindHoles(const Rendered &alone, int channel, const std::set<int> &melodic, Hearing &h) {
    std::vector<Strike> notes = NotesOf(alone, channel);
    auto level = [&](size_t at) { return Db(Power(alone, at, at + MS10)); };
    for (size_t k = 1; k < notes.size(); ++k) {
        const Strike &a = notes[k - 1], &b = notes[k];
        if (!melodic.count(a.instrument) || b.row - a.row > alone.rowsPerBeat) continue;
        if (b.frame < a.frame + READ_FRAMES + 2 * MS10) continue;
        size_t end = b.frame - READ_FRAMES - MS10;
        double body = -200;
        for (size_t at = a.frame; at <= end; at += MS10 / 2) body = std::max(body, level(at));
        if (body < -70) continue;  // a note too quiet to be heard has no hole after it
        size_t until = std::min(k + 1 < notes.size() ? notes[k + 1].frame : alone.left.size(),
                                b.frame + 10 * MS10),
               peak = b.frame;
        for (size_t at = b.frame; at + MS10 <= until; at += MS10 / 2)
            if (level(at) > level(peak)) peak = at;
        double lull = 0;
        for (size_t at = end; at <= peak; at += MS10 / 2) lull = std::min(lull, level(at));
        ++h.closeSuccessions;
        h.holes += lull < body - HOLE_DROP_DB;
    }
}

// Where each note of the channel sits, from its two sides' amplitudes until the channel's
// next event (a second at most); averaged per instrument, weighted by energy.
void FindVoices(const Rendered &alone, int channel, const std::vector<std::string> &names,
                Hearing &h) {
    std::map<int, std::pair<double, double>> weighted;  // instrument: sum of pos * e, sum of e
    std::vector<Strike> notes = NotesOf(alone, channel);
    std::vector<size_t> events;
    for (const Strike &s : alone.strikes)
        if (s.channel == channel) events.push_back(s.frame);
    for (const Strike &n : notes) {
        auto next = std::upper_bound(events.begin(), events.end(), n.frame);
        size_t end =
            std::min(next == events.end() ? alone.left.size() : *next, n.frame + RENDER_RATE);
        double l = 0, r = 0;
        for (size_t i = n.frame; i < std::min(end, alone.left.size()); ++i)
            l += double(alone.left[i]) * alone.left[i],
                r += double(alone.right[i]) * alone.right[i];
        if (end <= n.frame || Db((l + r) / 2 / double(end - n.frame)) < -60) continue;
        double pos = (std::sqrt(r) - std::sqrt(l)) / (std::sqrt(r) + std::sqrt(l));
        auto &[sum, energy] = weighted[n.instrument];
        sum += pos * (l + r), energy += l + r;
    }
    for (auto &[instrument, w] : weighted)
        h.voices.push_back({channel, instrument,
                            instrument >= 1 && size_t(instrument) <= names.size()
                                ? names[instrument - 1]
                                : std::string(),
                            w.first / w.second});
}

// A click is a step: the second difference of the signal (a steep high pass) jumps far
// above its largest value in the 20 ms either side, so a signal's own edges (a saw's
// reset, a snare's noise) and an envelope's steps from tick to tick do not count, and a
// cut or a start at full level does, unless the band around it is as sharp. Heard in
// 1 ms blocks from just before a row to 50 ms after it, where a note's first tick ends.
int ClicksAt(const Rendered &r, size_t frame) {
    constexpr size_t BLOCK = RENDER_RATE / 1000, SIDE = 20, SPAN = 50;
    size_t from = frame > READ_FRAMES + (SIDE + 1) * BLOCK ? frame - READ_FRAMES - SIDE * BLOCK : 0;
    size_t blocks = SPAN + 2 * SIDE + READ_FRAMES / BLOCK + 1;
    if (!from || from + blocks * BLOCK > r.left.size()) return 0;
    std::vector<double> peak(blocks, 0);
    for (const std::vector<float> *x : {&r.left, &r.right})
        for (size_t i = from; i < from + blocks * BLOCK; ++i)
            peak[(i - from) / BLOCK] =
                std::max(peak[(i - from) / BLOCK],
                         std::fabs(double((*x)[i]) - 2 * (*x)[i - 1] + (*x)[i - 2]));
    for (size_t k = SIDE; k + SIDE < blocks; ++k) {
        double around = 0;
        for (size_t j = k - SIDE; j <= k + SIDE; ++j)
            if (j + 1 < k || j > k + 1) around = std::max(around, peak[j]);
        if (peak[k] > 0.001 && peak[k] > 4 * around) return 1;
    }
    return 0;
}

// Clicks in the mix, where the rest of the band masks what it can, at the rows where a
// line (a melodic instrument) starts or ends a note: a drum's attack is no click.
int CountClicks(const Rendered &mix, const std::set<int> &melodic) {
    std::vector<int> instrument(size_t(mix.channels), 0);
    int clicks = 0, lastRow = -1;
    for (const Strike &s : mix.strikes) {
        if (s.IsNote() && s.instrument) instrument[size_t(s.channel)] = s.instrument;
        if (s.row == lastRow || !melodic.count(instrument[size_t(s.channel)])) continue;
        lastRow = s.row;
        clicks += ClicksAt(mix, s.frame);
    }
    return clicks;
}

// The IT file's sample headers: loop flags, loop points and C-5 rates.
std::vector<double> LoopSeconds(const std::vector<uint8_t> &bytes) {
    std::vector<double> loops;
    if (bytes.size() < 0xC0 || !std::equal(bytes.begin(), bytes.begin() + 4, "IMPM")) return loops;
    size_t orders = Le16At(bytes, 0x20), instruments = Le16At(bytes, 0x22),
           samples = Le16At(bytes, 0x24);
    size_t table = 0xC0 + orders + 4 * instruments;
    for (size_t k = 0; k < samples && table + 4 * k + 4 <= bytes.size(); ++k) {
        size_t at = Le32At(bytes, table + 4 * k);
        if (at + 0x50 > bytes.size()) continue;
        uint8_t flags = bytes[at + 0x12];
        uint32_t begin = Le32At(bytes, at + 0x34), end = Le32At(bytes, at + 0x38);
        uint32_t rate = Le32At(bytes, at + 0x3C);
        if (!(flags & 0x10) && (flags & 0x20))
            begin = Le32At(bytes, at + 0x40), end = Le32At(bytes, at + 0x44);
        if ((flags & 0x30) && end > begin && rate) loops.push_back(double(end - begin) / rate);
    }
    return loops;
}

}  // namespace

std::set<int> MelodicInstruments(const Rendered &mix) {
    std::map<int, std::set<int>> pitches;
    for (const Strike &s : mix.strikes)
        if (s.IsNote() && s.instrument) pitches[s.instrument].insert(s.note);
    std::set<int> melodic;
    for (auto &[instrument, notes] : pitches)
        if (notes.size() >= 4) melodic.insert(instrument);
    return melodic;
}

double Hearing::ShortLoopShare() const {
    if (loops.empty()) return 0;
    return double(
               std::count_if(loops.begin(), loops.end(), [](double s) { return s < SHORT_LOOP; })) /
           double(loops.size());
}

Hearing Hear(const std::vector<uint8_t> &bytes, const Rendered &mix) {
    Hearing h;
    if (!mix.loaded) return h;
    h.minutes = double(mix.left.size()) / RENDER_RATE / 60;
    h.loops = LoopSeconds(bytes);
    std::set<int> melodic = MelodicInstruments(mix);
    h.clicks = CountClicks(mix, melodic);
    for (int c = 0; c < mix.channels; ++c) {
        // A channel without a note stays silent alone: nothing to hear.
        if (std::none_of(mix.strikes.begin(), mix.strikes.end(),
                         [&](const Strike &s) { return s.channel == c && s.IsNote(); }))
            continue;
        Rendered alone = Render(bytes, c);
        FindHangingNotes(alone, c, h.hanging);
        FindHoles(alone, c, melodic, h);
        FindVoices(alone, c, mix.instruments, h);
    }
    return h;
}

std::vector<std::string> Faults(const Hearing &h) {
    std::vector<std::string> faults;
    char line[200];
    if (h.HoleShare() > MOST_HOLES) {
        std::snprintf(line, sizeof line,
                      "a line falls %.0f dB before %d of %d close notes (%.0f %%, over %.0f %%)",
                      HOLE_DROP_DB, h.holes, h.closeSuccessions, 100 * h.HoleShare(),
                      100 * MOST_HOLES);
        faults.push_back(line);
    }
    if (h.ClicksPerMinute() > MOST_CLICKS) {
        std::snprintf(line, sizeof line, "%.1f clicks a minute at note rows (over %.0f)",
                      h.ClicksPerMinute(), MOST_CLICKS);
        faults.push_back(line);
    }
    if (h.ShortLoopShare() > MOST_SHORT_LOOPS) {
        std::snprintf(line, sizeof line,
                      "%.0f %% of %zu sample loops are shorter than %.0f ms (over %.0f %%)",
                      100 * h.ShortLoopShare(), h.loops.size(), 1000 * SHORT_LOOP,
                      100 * MOST_SHORT_LOOPS);
        faults.push_back(line);
    }
    for (const Voice &v : h.voices) {
        bool low =
            v.name.find("bass") != std::string::npos || v.name.find("kick") != std::string::npos;
        double limit = low ? CENTRED : HARD_PAN;
        if (std::fabs(v.position) <= limit) continue;
        std::snprintf(line, sizeof line, "channel %d (%s) sits %.0f %% %s (over %.0f %%%s)",
                      v.channel + 1, v.name.c_str(), 100 * std::fabs(v.position),
                      v.position < 0 ? "left" : "right", 100 * limit,
                      low ? ", and it should be centred" : "");
        faults.push_back(line);
    }
    for (const HangingNote &n : h.hanging) faults.push_back(Describe(n));
    return faults;
}

}  // namespace modgen
