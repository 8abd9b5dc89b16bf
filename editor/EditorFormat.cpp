#include "editor/EditorFormat.h"

#include "editor/TextConversion.h"

#include "decoding/DurationText.h"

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
    return formatDuration (seconds);
}

} // namespace quorvel
