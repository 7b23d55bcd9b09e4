// The figures a track's listening is compared by, beside human-made tracker music: how its
// lines are played, how it is shaped, how busy it is and how it fills the stereo field.
#pragma once

#include <cstdint>
#include <vector>

#include "check_hearing.h"
#include "measure.h"

namespace modgen {

struct TrackFigures {
    double holeShare = 0;        // close successions a line falls silent before
    double clicksPerMinute = 0;  // clicks at the rows of melodic notes, in the mix
    double loopMedianMs = 0;     // the track's sample loops: a single cycle is a few ms
    double shortLoopShare = 0;   // loops under 30 ms
    double loudestAt = 0;        // middle of the loudest 10 s, as a share of the length
    bool fadeEnding = false;     // the global volume halves over the last 20 s
    double notesPerSecond = 0;   // note-ons of every channel
    int channelsUsed = 0;        // channels with a note-on
    int chordChannels = 0;       // lines that mostly strike together with two others
    double leadRepeats = 0;      // lead intervals of 0 semitones: singable lines repeat
    double leadLeaps = 0;        // lead intervals of 5 semitones or more
    double centreShare = 0;      // energy in spectral bins where left and right agree
    double correlation = 0;      // left against right over the whole track
};

// From the full render (Render(bytes)) and the hearing of it (Hear(bytes, mix)).
TrackFigures FigureTrack(const Rendered &mix, const Hearing &h);

// The middle value, or the mean of the middle two; 0 for none.
double Median(std::vector<double> v);

}  // namespace modgen
