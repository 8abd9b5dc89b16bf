#include "editor/EditorFormat.h"

#include "editor/TextConversion.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

juce::String formatOptional (std::optional<double> value, int decimals)
{
    return value.has_value() ? juce::String (*value, decimals) : fromCString ("—");
}

juce::String formatSignedDb (double x)
{
    // Negative zero compares equal to zero, so it takes the "+" branch.
    return x >= 0.0 ? "+" + juce::String (std::abs (x), 2) : juce::String (x, 2);
}

juce::String formatTime (double seconds)
{
    const auto clamped = std::isnan (seconds) ? 0.0 : std::max (seconds, 0.0);
    // Whole seconds beyond the range of int64 cannot occur for a decoded file; cap to stay defined.
    const auto whole = static_cast<juce::int64> (std::floor (std::min (clamped, 9.0e15)));
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

} // namespace quorvel
