#pragma once

// The number texts of every editor label: fixed decimals, signed dB and m:ss.

#include <juce_core/juce_core.h>

#include <optional>

namespace quorvel {

// "—" for an absent value, else the value with exactly `decimals` decimals.
juce::String formatOptional (std::optional<double> value, int decimals);

// Two decimals with an explicit sign; zero and negative zero print "+0.00".
juce::String formatSignedDb (double x);

// Whole seconds as minutes:seconds ("0:00", "1:01", "60:00"); negative and NaN count as 0.
juce::String formatTime (double seconds);

} // namespace quorvel
