#pragma once

// One file's measurements and the findings on the source.

#include "engine/Records.h"

#include <string>
#include <vector>

namespace quorvel {

// x rounded to the given decimals, halves away from zero.
double roundTo (double x, int decimals);

Measurements measureAudio (const Audio& audio);

// Unrounded figures of one signal: measureAudio takes those present instead of computing them
// again, and fills in those it computes.
struct SignalFigures
{
    std::optional<double> integratedLufs;  // as integratedLoudness
    std::optional<double> loudnessRangeLu; // as loudnessRange
    std::optional<double> truePeakDb;      // as truePeakDb
};

Measurements measureAudio (const Audio& audio, SignalFigures& figures);

// The figures of audio that measureAudio needs for loudness, all from one K-weighting pass:
// the integrated loudness, and the range too when the audio is long enough to report one.
void measureLoudness (const Audio& audio, SignalFigures& figures);

std::vector<std::string> buildFindings (const Audio& source, const Measurements& measurements,
                                        const Audio* reference);

// printf-style formatting in the POSIX locale, cut at 511 bytes.
std::string formatString (const char* format, ...)
#if defined(__GNUC__)
    __attribute__ ((format (printf, 1, 2)))
#endif
    ;

} // namespace quorvel
