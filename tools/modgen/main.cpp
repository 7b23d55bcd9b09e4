// modgen: composes the playlist into music/ and checks it by rendering.
//   modgen build <music-dir>            compose all 30 tracks and write them
//   modgen verify <music-dir>           compose again and compare with the files, byte for byte
//   modgen render <slot|file.it> <out.wav> [music-dir]
//   modgen check <music-dir>            render every file: length, peak, loudness, silence,
//                                       stereo balance, names, hanging notes, holes, clicks,
//                                       short loops, hard pans; xmp must agree on the length
//   modgen notes <music-dir>            how each lead moves and agrees with its chords
//   modgen figures <music-dir>          per track and as set medians, the figures listening is
//                                       compared by (see figures.h)
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "byte_files.h"
#include "check_hearing.h"
#include "figures.h"
#include "measure.h"
#include "playlist.h"
#include "score.h"

using namespace modgen;

namespace {

// An unreadable file measures as a file that does not load.
std::vector<uint8_t> BytesOrNothing(const std::string &path) {
    // Whatever ReadBytes had put in the buffer before failing is dropped, so a half-read file is
    // never measured as a shorter track.
    std::vector<uint8_t> bytes;
    return ReadBytes(path, bytes) ? bytes : std::vector<uint8_t>{};
}

// Runs job(slot) for every slot on all cores.
template <class Job>
void ForEachSlot(Job job) {
    // Workers share this counter: the atomic post-increment hands each slot to exactly one of
    // them, and a slow track holds up only its own worker. With 30 slots and 8 workers it ends at
    // 38, as each worker takes one number too many before it stops. The lower bound of the clamp
    // below matters because hardware_concurrency may return 0 when the count is unknown.
    std::atomic<int> next{0};
    // Each worker holds one rendered track (about 60 MB); eight at once is plenty.
    unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    // Jobs run at the same time and in no fixed order, so a job may write only to its own slot's
    // element of a container sized beforehand, and printing waits until ForEachSlot returns.
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < n; ++i)
        workers.emplace_back([&] {
            for (int slot; (slot = next++) < PLAYLIST_SIZE;) job(slot);
        });
    // The threads capture next and job by reference, so they must all end before this function
    // returns.
    for (std::thread &t : workers) t.join();
}

// The track list, which must name PLAYLIST's files in its order.
bool LoadList(const std::string &dir, std::vector<TrackListLine> &lines) {
    // An empty string doubles as the sign that every name matched. Callers index lines by slot
    // afterwards, so the loop relies on ReadTrackList having filled at least PLAYLIST_SIZE of
    // them.
    std::string error;
    if (ReadTrackList(dir + "/tracks.tsv", lines, error)) {
        for (int slot = 0; slot < PLAYLIST_SIZE; ++slot)
            if (lines[slot].file != PLAYLIST[slot].file) {
                error =
                    "line for slot " + std::to_string(slot) + " should name " + PLAYLIST[slot].file;
                break;
            }
        if (error.empty()) return true;
    }
    std::fprintf(stderr, "modgen: %s\n", error.c_str());
    return false;
}

// Both modes compose every track afresh from its plan and its line in the list. They differ only
// in whether the bytes are written or compared, so verify holds only while BuildTrack gives the
// same bytes for the same input.
int Build(const std::string &dir, bool verify) {
    std::vector<TrackListLine> lines;
    if (!LoadList(dir, lines)) return 1;
    // One int per slot and not vector<bool>, whose elements share bytes and could not be written
    // from several threads at once.
    std::vector<int> failed(PLAYLIST_SIZE, 0);
    ForEachSlot([&](int slot) {
        std::vector<uint8_t> bytes = BuildTrack(PLAYLIST[slot].plan, lines[slot]);
        std::string path = dir + "/" + lines[slot].file;
        std::vector<uint8_t> onDisk;
        // When verifying, a file that cannot be read counts as different, and the comparison is
        // then skipped.
        failed[slot] =
            verify ? !ReadBytes(path, onDisk) || onDisk != bytes : !WriteBytes(path, bytes);
    });
    // Reporting waits for all jobs, which keeps the messages in slot order. One bad track does not
    // stop the others from being built or compared.
    int bad = 0;
    for (int slot = 0; slot < PLAYLIST_SIZE; ++slot)
        if (failed[slot]) {
            std::fprintf(stderr, "modgen: %s %s\n", lines[slot].file.c_str(),
                         verify ? "differs from what its seed composes" : "could not be written");
            ++bad;
        }
    if (verify && !bad) std::printf("all %d files match their seeds\n", PLAYLIST_SIZE);
    return bad ? 1 : 0;
}

int RenderOne(const std::string &what, const std::string &out, const std::string &dir) {
    std::string path = what;
    // An argument made of digits alone is a slot number: "7" picks PLAYLIST[7], while "7.it" is
    // taken as a path and leaves dir unused.
    if (!what.empty() && std::all_of(what.begin(), what.end(), ::isdigit)) {
        int slot = std::atoi(what.c_str());
        if (slot >= PLAYLIST_SIZE) return std::fprintf(stderr, "modgen: no slot %d\n", slot), 1;
        path = dir + "/" + PLAYLIST[slot].file;
    }
    // A missing file arrives here as no bytes and is reported by the load check below, so it needs
    // no message of its own.
    Rendered r = Render(BytesOrNothing(path));
    if (!r.loaded) return std::fprintf(stderr, "modgen: cannot load %s\n", path.c_str()), 1;
    if (!WriteWav(out, r)) return std::fprintf(stderr, "modgen: cannot write %s\n", out.c_str()), 1;
    Figures f = Measure(r);
    std::printf("%s: %.2f s, peak %.2f dBFS, %.1f LUFS -> %s\n", path.c_str(), r.duration, f.peakDb,
                f.loudness, out.c_str());
    return 0;
}

// xmp's own reading of the module's length, in seconds, or -1 when it cannot load it.
double XmpSeconds(const std::string &path) {
    // Both output streams are joined so that the duration line is found whichever one xmp prints
    // it on.
    std::string cmd = "xmp --load-only -v '" + path + "' 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char line[512];
    double seconds = -1;
    while (std::fgets(line, sizeof line, p)) {
        int min = 0, sec = 0;
        // Both numbers must be read for the line to count: "Duration : 3min25s" gives 3 * 60 + 25
        // = 205. If no line matches, seconds stays at -1.
        if (std::sscanf(line, "Duration : %dmin%ds", &min, &sec) == 2) seconds = min * 60 + sec;
    }
    pclose(p);
    return seconds;
}

// Works in two passes. The parallel one fills a Row per slot, and the serial one judges the rows
// and prints them in order. The exit code is 1 as soon as one track has a problem.
int Check(const std::string &dir) {
    std::vector<TrackListLine> lines;
    if (!LoadList(dir, lines)) return 1;
    struct Row {
        Rendered r;
        Figures f;
        double xmp;
        size_t bytes;
        Hearing heard;
    };
    std::vector<Row> rows(PLAYLIST_SIZE);
    ForEachSlot([&](int slot) {
        std::string path = dir + "/" + lines[slot].file;
        std::vector<uint8_t> bytes = BytesOrNothing(path);
        Row &row = rows[slot];
        row.bytes = bytes.size();
        row.r = Render(bytes);
        row.f = Measure(row.r);
        row.xmp = XmpSeconds(path);
        row.heard = Hear(bytes, row.r);
        // The samples go only after Measure and Hear have used them; otherwise all the rendered
        // tracks would stay in memory until the report. The title, message and duration are still
        // needed there and remain.
        row.r.left.clear(), row.r.left.shrink_to_fit();
        row.r.right.clear(), row.r.right.shrink_to_fit();
    });
    std::vector<double> loudness;
    for (const Row &row : rows)
        if (row.r.loaded) loudness.push_back(row.f.loudness);
    // Tracks that did not load are left out, as they have no loudness to contribute. With an even
    // count the median is the mean of the two middle values: for 30 tracks, those at indices 14
    // and 15 after sorting.
    std::sort(loudness.begin(), loudness.end());
    double median = loudness.empty() ? 0 : loudness[loudness.size() / 2];
    if (loudness.size() % 2 == 0 && !loudness.empty())
        median = (loudness[loudness.size() / 2 - 1] + loudness[loudness.size() / 2]) / 2;

    int failures = 0;
    std::printf(
        "slot file            title                  style          bpm key    length  peak   LUFS "
        " bal  KB\n");
    for (int slot = 0; slot < PLAYLIST_SIZE; ++slot) {
        const Row &row = rows[slot];
        const TrackPlan &plan = PLAYLIST[slot].plan;
        std::vector<std::string> problems;
        // Collects every problem of a track instead of stopping at the first. The text is copied
        // into problems, which is why buf can be filled again for a later check.
        auto fail = [&](bool bad, const std::string &what) {
            if (bad) problems.push_back(what);
        };
        // An unloadable track gets this single problem, since the figures of an empty render would
        // only add misleading ones.
        if (!row.r.loaded) {
            problems.push_back("libopenmpt cannot load it");
        } else {
            char buf[160];
            fail(row.r.duration < 120 || row.r.duration > 240, "length outside 120-240 s");
            fail(row.f.peakDb > -1, "peak above -1 dBFS");
            std::snprintf(buf, sizeof buf, "loudness %.1f LUFS is more than 1 dB from -16",
                          row.f.loudness);
            // Adding 16 measures the distance from the -16 LUFS target, so -15.2 passes and -17.3
            // fails.
            fail(std::fabs(row.f.loudness + 16) > 1, buf);
            fail(row.f.leadingSilence > 1, "silent start over 1 s");
            fail(row.f.longestSilence > 2, "silence over 2 s in the middle");
            fail(row.f.trailingSilence > 1, "trailing silence over 1 s");
            fail(std::fabs(row.f.balanceDb) > 1.5, "stereo balance off by more than 1.5 dB");
            fail(row.r.title != lines[slot].title, "song name is not the title in tracks.tsv");
            fail(lines[slot].title.size() > 26, "title longer than 26 characters");
            fail(row.r.message.find(lines[slot].credit) == std::string::npos,
                 "message lacks the credit line");
            std::snprintf(buf, sizeof buf, "xmp says %.0f s, libopenmpt %.2f s", row.xmp,
                          row.r.duration);
            // xmp reports whole seconds, so a tolerance of 1 s is needed for the two lengths to
            // agree. The negative case has its own text because -1 marks a failure and is no
            // length.
            fail(row.xmp < 0 || std::fabs(row.xmp - row.r.duration) > 1,
                 row.xmp < 0 ? "xmp cannot load it" : buf);
            for (const std::string &fault : Faults(row.heard)) problems.push_back(fault);
        }
        // Cuts off the fraction, so 205.9 s is shown as 3:25.
        int secs = int(row.r.duration);
        std::printf("%4d %-15s %-22s %-14s %3d %-2s %-5s %2d:%02d %6.2f %6.1f %4.1f %4zu %s\n",
                    slot, lines[slot].file.c_str(), lines[slot].title.c_str(),
                    StyleName(plan.style), plan.bpm, KeyName(plan), plan.minor ? "minor" : "major",
                    secs / 60, secs % 60, row.f.peakDb, row.f.loudness, row.f.balanceDb,
                    row.bytes / 1024, problems.empty() ? "ok" : "FAIL");
        for (const std::string &p : problems)
            std::printf("     %s: %s\n", lines[slot].file.c_str(), p.c_str());
        // Counts tracks and not problems, to match the "of %d tracks" in the closing line.
        failures += problems.empty() ? 0 : 1;
    }
    std::printf("median loudness %.1f LUFS; %d of %d tracks fail\n", median, failures,
                PLAYLIST_SIZE);
    return failures ? 1 : 0;
}

// Reads the files one after another and prints as it goes. File names come from PLAYLIST, so
// tracks.tsv is not needed, and the result is 0 whatever the figures are, as nothing is judged
// here.
int Notes(const std::string &dir) {
    std::printf(
        "slot file            notes range step%% leap%% chord@1,3%% chord@beat%% rhythms "
        "repeated%% drum-bars\n");
    for (int slot = 0; slot < PLAYLIST_SIZE; ++slot) {
        ScoreFigures f = ReadScore(BytesOrNothing(dir + "/" + PLAYLIST[slot].file));
        std::printf("%4d %-15s %5d %5d %5.0f %5.0f %10.0f %11.0f %7d %9.0f %9d\n", slot,
                    PLAYLIST[slot].file, f.leadNotes, f.leadRange, 100 * f.stepwise, 100 * f.leaps,
                    100 * f.onChordStrong, 100 * f.onChordBeats, f.distinctRhythms,
                    100 * f.repeatedRhythms, f.distinctDrumBars);
    }
    return 0;
}

// Computes figures in parallel, then prints a line per track and gathers the same values for the
// medians. An unreadable file does not stop the run.
int PrintFigures(const std::string &dir) {
    std::vector<TrackListLine> lines;
    if (!LoadList(dir, lines)) return 1;
    std::vector<TrackFigures> figures(PLAYLIST_SIZE);
    std::vector<std::vector<double>> loops(PLAYLIST_SIZE);
    ForEachSlot([&](int slot) {
        std::vector<uint8_t> bytes = BytesOrNothing(dir + "/" + lines[slot].file);
        Rendered mix = Render(bytes);
        Hearing heard = Hear(bytes, mix);
        figures[slot] = FigureTrack(mix, heard);
        // Kept beside the per-track figures because the last summary line needs every single loop,
        // not just each track's median.
        loops[slot] = heard.loops;
    });
    std::printf(
        "slot file            holes clicks/min loop ms <30ms loudest fade notes/s chans chords "
        "repeats leaps5 centre  corr\n");
    std::vector<double> column[12], allLoops;
    int lastQuarter = 0, fades = 0;
    for (int slot = 0; slot < PLAYLIST_SIZE; ++slot) {
        const TrackFigures &f = figures[slot];
        std::printf(
            "%4d %-15s %5.2f %10.1f %7.1f %5.2f %7.2f %4s %7.1f %5d %6d %7.2f %6.2f %6.2f %5.2f\n",
            slot, lines[slot].file.c_str(), f.holeShare, f.clicksPerMinute, f.loopMedianMs,
            f.shortLoopShare, f.loudestAt, f.fadeEnding ? "yes" : "no", f.notesPerSecond,
            f.channelsUsed, f.chordChannels, f.leadRepeats, f.leadLeaps, f.centreShare,
            f.correlation);
        // The order here fixes what each column index means: column[k] must match the k-th figure
        // in the medians line below. A new figure needs a place in both, and the 12 in the array
        // size and loop raised. fadeEnding is a yes or no, so it is counted instead.
        const double values[] = {
            f.holeShare,   f.clicksPerMinute, f.loopMedianMs,         f.shortLoopShare,
            f.loudestAt,   f.notesPerSecond,  double(f.channelsUsed), double(f.chordChannels),
            f.leadRepeats, f.leadLeaps,       f.centreShare,          f.correlation};
        for (int k = 0; k < 12; ++k) column[k].push_back(values[k]);
        // Each comparison adds 1 or 0. A loudest stretch at 0.75 of the track or later falls in
        // the last quarter.
        lastQuarter += f.loudestAt >= 0.75, fades += f.fadeEnding;
        // Pooling weighs every loop equally, so a track with many loops counts for more here than
        // in the median of track medians.
        allLoops.insert(allLoops.end(), loops[slot].begin(), loops[slot].end());
    }
    // Loop lengths are in seconds, hence the factor of 1000 when printed. The "30 ms" in the texts
    // is fixed and has to be kept in step with SHORT_LOOP.
    size_t shortLoops = size_t(
        std::count_if(allLoops.begin(), allLoops.end(), [](double s) { return s < SHORT_LOOP; }));
    std::printf(
        "medians over the tracks: holes %.2f, clicks %.1f/min, loop %.1f ms, loops under "
        "30 ms %.2f, loudest 10 s at %.2f, %.1f notes/s, %.0f channels, %.0f of chord "
        "blocks, lead repeats %.2f, leaps of 5+ %.2f, dead centre %.2f, L/R correlation "
        "%.2f\n",
        Median(column[0]), Median(column[1]), Median(column[2]), Median(column[3]),
        Median(column[4]), Median(column[5]), Median(column[6]), Median(column[7]),
        Median(column[8]), Median(column[9]), Median(column[10]), Median(column[11]));
    std::printf(
        "the set's %zu loops: median %.1f ms, %zu under 30 ms; loudest 10 s in the last "
        "quarter in %d of %d tracks; %d end in a global-volume fade\n",
        allLoops.size(), 1000 * Median(allLoops), shortLoops, lastQuarter, PLAYLIST_SIZE, fades);
    return 0;
}

// Returns 2, which lets a script tell a wrong call from a failed command, which returns 1.
int Usage() {
    std::fprintf(stderr,
                 "usage: modgen build|verify|check|notes|figures <music-dir>\n"
                 "       modgen render <slot|file.it> <out.wav> [music-dir]\n");
    return 2;
}

}  // namespace

// Every command needs at least one argument after its name. A render without an output path falls
// through to the usage text, and its music directory defaults to "music", which matters only when
// a slot number is given.
int main(int argc, char **argv) {
    if (argc < 3) return Usage();
    std::string cmd = argv[1];
    if (cmd == "build") return Build(argv[2], false);
    if (cmd == "verify") return Build(argv[2], true);
    if (cmd == "check") return Check(argv[2]);
    if (cmd == "notes") return Notes(argv[2]);
    if (cmd == "figures") return PrintFigures(argv[2]);
    if (cmd == "render" && argc >= 4)
        return RenderOne(argv[2], argv[3], argc >= 5 ? argv[4] : "music");
    return Usage();
}
