#pragma once

// Helpers that go with a decoded file: its name, its depth text and its waveform overview.

#include "engine/Records.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace quorvel {

// The path text after its last separator (the whole path when it has none).
juce::String nameFromPath (const juce::String& path);

// The frames to decode: the reader's length, but for a WAV or AIFF cut short, or streamed with a
// placeholder size, only the whole frames the file holds (the reader would pad the rest with
// silence, and we would allocate for it).
juce::int64 framesToRead (juce::AudioFormatReader& reader);

// Whether the source counts as float for export: anything but integer data in a container whose
// depth the export keeps.
bool countsAsFloat (const juce::File& file, const juce::AudioFormatReader& reader);

// The depth part of the info line ("24-bit", "32-bit float", or the container's name where it
// keeps no integer depth); also says whether the source counts as float for export.
juce::String depthText (const juce::File& file, const juce::AudioFormatReader& reader, bool& isFloat);

// 1200 bucket peaks of the mono mix, scaled so that the loudest bucket is 1.
std::vector<float> makeWaveformOverview (const Audio& audio);

} // namespace quorvel
