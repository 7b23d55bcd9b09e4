// musicsurvey: figures for how the playlist sounds as a set, to compare one version of the
// music with another. Renders every track of a music folder (in its track list's order):
//   musicsurvey <music-dir> [<reference-dir>]
//   musicsurvey --arcs
// Per track: hanging notes, stereo correlation, energy above 16 kHz, how loud the first
// 3 s are against the track and how long it takes to come within 10 dB of it. Over the
// set: the nearest-neighbour distance of a feature vector (loudness range, brightness and
// its spread, stereo, high end, low end, onset rate), how alike the tracks' outlines are,
// and how many adjacent slots are among the closest 5 % of all pairs, and the clusters of
// alike tracks. Features are counted
// in units of their spread over the reference folder's tracks (the folder's own without
// one), so two versions of the music are measured alike. --arcs lists the arc the composer
// gives each track of the playlist and the longest run of choruses.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "byte_files.h"
#include "check_hanging.h"
#include "fft.h"
#include "measure.h"
#include "playlist.h"
#include "track_list.h"

using namespace modgen;

namespace {

constexpr int FRAME = 2048, OUTLINE_POINTS = 40;
// Tracks nearer than this (in feature spreads) are alike: sets of human-made game music keep
// their median nearest neighbour at about this distance or farther.
constexpr double ALIKE = 0.74;

// Filled in by Analyse, except for file, which Survey sets first. introReach is in seconds, or -1
// when no full 3 s stretch came within 10 dB of the track. features has the same order and length
// for every track, because main compares it by index.
struct Track {
    std::string file;
    int hanging = 0;
    double correlation = 0, above16k = 0, introDb = 0, introReach = 0;
    std::vector<double> features;
    std::vector<double> outline[3];  // loudness, brightness, onsets over the track's time
};

// The floor turns silence into -200 dB instead of minus infinity, which would spoil every later
// mean and spread.
double Db(double power) { return 10 * std::log10(std::max(power, 1e-20)); }

// Averages v in equal slices of the track's time. With 100 values the slices alternate between 2
// and 3 of them. With fewer than 40 a slice could be empty, so b is pushed to a + 1 and values
// repeat: 10 values each fill four points.
std::vector<double> Resample(const std::vector<double> &v) {
    std::vector<double> out(OUTLINE_POINTS, 0);
    if (v.empty()) return out;
    for (int k = 0; k < OUTLINE_POINTS; ++k) {
        size_t a = v.size() * k / OUTLINE_POINTS, b = v.size() * (k + 1) / OUTLINE_POINTS;
        b = std::max(b, a + 1);
        for (size_t i = a; i < b && i < v.size(); ++i) out[k] += v[i] / double(b - a);
    }
    return out;
}

double Mean(const std::vector<double> &v) {
    return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

// Population standard deviation: it divides by the count, so a single value gives 0 rather than a
// division by zero.
double Spread(const std::vector<double> &v) {
    double m = Mean(v), s = 0;
    for (double x : v) s += (x - m) * (x - m);
    return v.empty() ? 0 : std::sqrt(s / double(v.size()));
}

// Pearson correlation, from -1 to 1. It indexes b by a's length, so b must be at least as long;
// the outlines passed in all have OUTLINE_POINTS values. A flat outline has no shape to compare
// and gives 0.
double Correlation(const std::vector<double> &a, const std::vector<double> &b) {
    double ma = Mean(a), mb = Mean(b), ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i)
        ab += (a[i] - ma) * (b[i] - mb), aa += (a[i] - ma) * (a[i] - ma),
            bb += (b[i] - mb) * (b[i] - mb);
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// Runs on several threads at once, each with its own Track, so it must write nothing but t and its
// locals.
void Analyse(const std::vector<uint8_t> &bytes, Track &t) {
    t.hanging = int(FindHangingNotes(bytes).size());
    Rendered r = Render(bytes);
    const size_t n = r.left.size();
    double lr = 0, ll = 0, rr = 0, total = 0;
    for (size_t i = 0; i < n; ++i)
        lr += r.left[i] * r.right[i], ll += r.left[i] * r.left[i], rr += r.right[i] * r.right[i];
    // The means are not subtracted here, unlike in Correlation. Identical channels give 1,
    // opposite ones -1, and a silent channel 0.
    t.correlation = ll > 0 && rr > 0 ? lr / std::sqrt(ll * rr) : 0;
    total = (ll + rr) / 2 / double(std::max<size_t>(n, 1));

    // Spectra of 2048-frame frames, hop 2048.
    std::vector<double> levels, centroids, flux, hiShare, lowShare;
    std::vector<double> previous(FRAME / 2, 0);
    double high = 0, all = 0;
    // A last stretch shorter than FRAME is dropped, so a track under 2048 frames leaves all the
    // per-frame lists empty.
    for (size_t at = 0; at + FRAME <= n; at += FRAME) {
        std::vector<std::complex<double>> x(FRAME);
        double power = 0;
        for (int i = 0; i < FRAME; ++i) {
            // A Hann window fades both ends of the frame, so a loud bass leaks less into distant
            // bins and does not pass for high end. The level in power is taken from the unwindowed
            // mix.
            double w = 0.5 - 0.5 * std::cos(2 * std::acos(-1.0) * i / FRAME);
            double m = 0.5 * (r.left[at + i] + r.right[at + i]);
            x[i] = m * w, power += m * m;
        }
        Fft(x);
        double sum = 0, weighted = 0, rise = 0, low = 0, hi = 0;
        // Bin 0 is skipped, so a constant offset counts neither as energy nor towards the
        // brightness.
        for (int k = 1; k < FRAME / 2; ++k) {
            double mag = std::abs(x[k]), p = mag * mag, hz = double(k) * RENDER_RATE / FRAME;
            sum += p, weighted += p * hz;
            if (hz >= 16000) hi += p;
            if (hz < 150) low += p;
            // Only bins that grow add to the flux. A note dying away would otherwise look like an
            // onset.
            rise += std::max(0.0, mag - previous[k]);
            previous[k] = mag;
        }
        high += hi, all += sum;
        levels.push_back(Db(power / FRAME));
        // The centre of the spectrum on an octave scale: 1000 Hz gives about 9.97 and 2000 Hz one
        // more. This makes the spread a number of octaves, whatever the register.
        centroids.push_back(sum > 0 ? std::log2(std::max(weighted / sum, 20.0)) : 0);
        flux.push_back(rise);
        // A share per frame, so quiet and loud frames weigh the same in its mean. The energy above
        // 16 kHz is instead summed over the track, where loud frames dominate.
        lowShare.push_back(sum > 0 ? low / sum : 0);
    }
    t.above16k = Db(high) - Db(all);
    // Onsets: frames whose flux stands above the local median by half again.
    std::vector<double> onsets(flux.size(), 0);
    int onsetCount = 0;
    // The first and last frames lack a neighbour on one side and cannot be onsets.
    for (size_t i = 1; i + 1 < flux.size(); ++i) {
        // Up to 16 frames around i, eight before it and seven after, cut short at the track's
        // ends.
        size_t a = i >= 8 ? i - 8 : 0, b = std::min(flux.size(), i + 8);
        std::vector<double> near(flux.begin() + long(a), flux.begin() + long(b));
        std::nth_element(near.begin(), near.begin() + long(near.size() / 2), near.end());
        // A frame must also be a local peak, so a rise spread over several frames is not counted
        // repeatedly. With a median of 10, a peak of 16 counts and one of 15 does not. In silence
        // both sides are 0 and nothing counts.
        if (flux[i] > 1.5 * near[near.size() / 2] && flux[i] >= flux[i - 1] &&
            flux[i] >= flux[i + 1])
            onsets[i] = 1, ++onsetCount;
    }
    double seconds = double(n) / RENDER_RATE;
    // The first 3 s against the whole track, and when a 3 s stretch first comes within 10 dB.
    double trackDb = Db(total);
    // Averages the power of both channels just as total does, so the two levels can be subtracted.
    // A stretch cut off by the track's end is divided by its real length.
    auto stretchDb = [&](size_t from) {
        double s = 0;
        size_t to = std::min(n, from + 3 * RENDER_RATE);
        for (size_t i = from; i < to; ++i)
            s += (r.left[i] * r.left[i] + r.right[i] * r.right[i]) / 2;
        return Db(s / double(std::max<size_t>(to - from, 1)));
    };
    t.introDb = stretchDb(0) - trackDb;
    t.introReach = -1;
    // Moves on a quarter of a second at a time over full stretches only. The time kept is where
    // the stretch starts, so a track loud from the outset gets 0.
    for (size_t from = 0; from + 3 * RENDER_RATE <= n; from += RENDER_RATE / 4)
        if (stretchDb(from) >= trackDb - 10) {
            t.introReach = double(from) / RENDER_RATE;
            break;
        }
    std::vector<double> shortTerm;  // 3 s loudness, for the loudness range
    size_t per = 3 * RENDER_RATE / FRAME;
    // Blocks do not overlap, and frames left over at the end are dropped. Levels go back to power
    // before averaging, since a mean of decibels would give quiet frames too much weight.
    for (size_t i = 0; i + per <= levels.size(); i += per) {
        double s = 0;
        for (size_t k = i; k < i + per; ++k) s += std::pow(10, levels[k] / 10);
        shortTerm.push_back(Db(s / double(per)));
    }
    // Each entry weighs equally in main's distance, so adding, removing or duplicating one shifts
    // every distance printed.
    t.features = {Spread(shortTerm), Mean(centroids), Spread(centroids),   t.correlation,
                  t.above16k,        Mean(lowShare),  onsetCount / seconds};
    t.outline[0] = Resample(levels);
    t.outline[1] = Resample(centroids);
    t.outline[2] = Resample(onsets);
}

// Every track of the folder, analysed; false, with the reason on stderr, when its track
// list or one of its modules cannot be read.
bool Survey(const std::string &dir, std::vector<Track> &tracks) {
    std::vector<TrackListLine> lines;
    std::string error;
    if (!ReadTrackList(dir + "/tracks.tsv", lines, error)) {
        std::fprintf(stderr, "musicsurvey: %s\n", error.c_str());
        return false;
    }
    // The vector gets its full size before any thread starts. Each worker then writes only to the
    // elements whose index it drew, so no lock is needed and nothing moves in memory.
    tracks.assign(lines.size(), {});
    for (size_t i = 0; i < lines.size(); ++i) tracks[i].file = lines[i].file;
    std::atomic<size_t> next{0};
    std::atomic<bool> unread{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w)
        workers.emplace_back([&] {
            // The atomic increment hands each index to one worker, and a worker that drew a short
            // track simply takes the next. Workers beyond the number of tracks draw an index past
            // the end and stop.
            for (size_t i; (i = next++) < tracks.size();) {
                std::vector<uint8_t> bytes;
                if (!ReadBytes(dir + "/" + tracks[i].file, bytes)) {
                    std::fprintf(stderr, "musicsurvey: cannot read %s/%s\n", dir.c_str(),
                                 tracks[i].file.c_str());
                    // The other tracks still run, so one call reports every unreadable module
                    // before Survey returns false.
                    unread = true;
                    continue;
                }
                Analyse(bytes, tracks[i]);
            }
        });
    // The workers hold references to locals of this function, so all must finish before unread is
    // read and those locals go away.
    for (std::thread &t : workers) t.join();
    return !unread;
}

// Only composes and reads the outline that Compose fills in; nothing is rendered, so no music
// folder is needed.
int Arcs() {
    std::printf(
        "slot file            intro          breaks break          build      ending     "
        "longest B run\n");
    double longest = 0;
    for (int slot = 0; slot < PLAYLIST_SIZE; ++slot) {
        PieceOutline o;
        Compose(PLAYLIST[slot].plan, "", "", &o);
        int breaks = 0, builds = 0, runCount = 0, mostInARow = 0;
        double run = 0, longestRun = 0;
        for (const PieceOutline::Span &s : o.sections) {
            breaks += s.part == 'K';
            builds += s.part == 'U';
            // Any part other than 'B' ends the run. Length and count keep separate maxima: B 10 s,
            // B 10 s, K, B 30 s prints 30.0 s and 2 in a row, taken from different runs.
            run = s.part == 'B' ? run + s.seconds : 0;
            runCount = s.part == 'B' ? runCount + 1 : 0;
            longestRun = std::max(longestRun, run);
            mostInARow = std::max(mostInARow, runCount);
        }
        longest = std::max(longest, longestRun);
        std::printf("%4d %-15s %-14s %6d %-14s %-10s %-10s %5.1f s (%d in a row)\n", slot,
                    PLAYLIST[slot].file, o.intro, breaks, breaks ? o.breakdown : "-", o.build,
                    o.ending, longestRun, mostInARow);
    }
    std::printf("longest run of choruses: %.1f s\n", longest);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::string(argv[1]) == "--arcs") return Arcs();
    if (argc != 2 && argc != 3)
        return std::fprintf(stderr, "usage: musicsurvey <music-dir> [<reference-dir>] | --arcs\n"),
               2;
    std::vector<Track> tracks, reference;
    if (!Survey(argv[1], tracks)) return 1;
    if (argc == 3 && !Survey(argv[2], reference)) return 1;
    if (argc == 2) reference = tracks;
    const size_t count = tracks.size(), dims = tracks.empty() ? 0 : tracks[0].features.size();
    std::printf(
        "slot file            hanging  L/R corr  >16kHz dB  first 3 s dB  within 10 dB at\n");
    int hangingTracks = 0, hanging = 0, slowIntros = 0;
    std::vector<double> corr, hf, intro;
    for (size_t i = 0; i < count; ++i) {
        const Track &t = tracks[i];
        std::printf("%4zu %-15s %7d %9.2f %10.1f %13.1f %10.1f s\n", i, t.file.c_str(), t.hanging,
                    t.correlation, t.above16k, t.introDb, t.introReach);
        hanging += t.hanging, hangingTracks += t.hanging > 0, slowIntros += t.introReach > 5;
        corr.push_back(t.correlation), hf.push_back(t.above16k), intro.push_back(t.introDb);
    }
    // Features in units of their spread over the reference.
    std::vector<std::vector<double>> z(count, std::vector<double>(dims));
    for (size_t d = 0; d < dims; ++d) {
        std::vector<double> column;
        for (const Track &t : reference) column.push_back(t.features[d]);
        double m = Mean(column), s = std::max(Spread(column), 1e-9);
        for (size_t i = 0; i < count; ++i) z[i][d] = (tracks[i].features[d] - m) / s;
    }
    auto distance = [&](size_t a, size_t b) {
        double s = 0;
        for (size_t d = 0; d < dims; ++d) s += (z[a][d] - z[b][d]) * (z[a][d] - z[b][d]);
        return std::sqrt(s / double(dims));
    };
    std::vector<double> nearest, pairs, outlines;
    for (size_t a = 0; a < count; ++a) {
        double best = 1e9;
        for (size_t b = 0; b < count; ++b)
            if (a != b) best = std::min(best, distance(a, b));
        nearest.push_back(best);
        for (size_t b = a + 1; b < count; ++b) {
            pairs.push_back(distance(a, b));
            double c = 0;
            for (int k = 0; k < 3; ++k)
                c += Correlation(tracks[a].outline[k], tracks[b].outline[k]);
            outlines.push_back(c / 3);
        }
    }
    auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    std::vector<double> sorted = pairs;
    std::sort(sorted.begin(), sorted.end());
    double closest5 = sorted.empty() ? 0 : sorted[sorted.size() * 5 / 100];
    int closeNeighbours = 0;
    for (size_t i = 0; i < count; ++i)
        if (distance(i, (i + 1) % count) <= closest5) ++closeNeighbours;
    std::printf("closest 5 %% of pairs:");
    for (size_t a = 0; a < count; ++a)
        for (size_t b = a + 1; b < count; ++b)
            if (distance(a, b) <= closest5)
                std::printf(" %s-%s", tracks[a].file.c_str(), tracks[b].file.c_str());
    std::printf("\nfeature spreads against the reference's:");
    for (size_t d = 0; d < dims; ++d) {
        std::vector<double> own, ref;
        for (const Track &t : tracks) own.push_back(t.features[d]);
        for (const Track &t : reference) ref.push_back(t.features[d]);
        std::printf(" %.2f", Spread(own) / std::max(Spread(ref), 1e-9));
    }
    // Clusters: tracks joined, directly or through others, by pairs nearer than ALIKE.
    std::vector<size_t> group(count);
    std::iota(group.begin(), group.end(), size_t(0));
    std::function<size_t(size_t)> root = [&](size_t i) {
        return group[i] == i ? i : group[i] = root(group[i]);
    };
    for (size_t a = 0; a < count; ++a)
        for (size_t b = a + 1; b < count; ++b)
            if (distance(a, b) < ALIKE) group[root(a)] = root(b);
    std::printf("\nclusters of tracks nearer than %.2f to one another:", ALIKE);
    size_t largest = 1;
    for (size_t r = 0; r < count; ++r) {
        std::vector<size_t> members;
        for (size_t i = 0; i < count; ++i)
            if (root(i) == r) members.push_back(i);
        if (members.size() < 2) continue;
        largest = std::max(largest, members.size());
        std::printf(" (");
        for (size_t k = 0; k < members.size(); ++k)
            std::printf("%s%s", k ? " " : "", tracks[members[k]].file.c_str());
        std::printf(")");
    }
    std::printf("; the largest holds %zu\n", largest);
    std::printf("hanging notes: %d in %d tracks\n", hanging, hangingTracks);
    std::printf("nearest-neighbour feature distance: median %.2f\n", median(nearest));
    std::printf("L/R correlation: median %.2f\n", median(corr));
    std::printf("energy above 16 kHz: median %.1f dB of the total\n", median(hf));
    std::printf(
        "first 3 s against the track: median %.1f dB; %d tracks take over 5 s to come "
        "within 10 dB\n",
        median(intro), slowIntros);
    std::printf("outline correlation between tracks: mean %.2f\n", Mean(outlines));
    std::printf("adjacent slots among the closest 5 %% of pairs: %d of %zu\n", closeNeighbours,
                count);
    return 0;
}
