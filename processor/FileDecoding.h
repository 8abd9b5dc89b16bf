#pragma once

// Helpers that go with a decoded file: its name and its waveform overview.

#include "engine/Records.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace quorvel {

// The path text after its last separator (the whole path when it has none).
juce::String nameFromPath (const juce::String& path);

// 1200 bucket peaks of the mono mix, scaled so that the loudest bucket is 1.
std::vector<float> makeWaveformOverview (const Audio& audio);

} // namespace quorvel
