#pragma once

// The one "m:ss" text of a duration, for the file's info line and the editor's time labels.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace quorvel {

// Whole minutes, unpadded and unlimited, then two-digit seconds; the fraction is dropped, and
// negatives and NaN give 0:00.
inline juce::String formatDuration (double seconds)
{
    const auto clamped = std::isnan (seconds) ? 0.0 : std::max (seconds, 0.0);
    // No decoded file lasts anywhere near int64's range of seconds; the cap keeps the cast defined.
    const auto whole = static_cast<juce::int64> (std::floor (std::min (clamped, 9.0e15)));
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

} // namespace quorvel
