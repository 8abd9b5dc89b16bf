#pragma once

// One file's measurements and the findings on the source.

#include "engine/Records.h"

#include <string>
#include <vector>

namespace quorvel {

// x rounded to the given decimals, halves away from zero.
double roundTo (double x, int decimals);

Measurements measureAudio (const Audio& audio);

std::vector<std::string> buildFindings (const Audio& source, const Measurements& measurements,
                                        const Audio* reference);

// printf-style formatting in the POSIX locale, cut at 511 bytes.
std::string formatString (const char* format, ...)
#if defined(__GNUC__)
    __attribute__ ((format (printf, 1, 2)))
#endif
    ;

} // namespace quorvel
