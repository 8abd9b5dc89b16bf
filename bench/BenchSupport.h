#pragma once

// What both bench commands share: timing, JSON text, decoding a file and the libebur128 yardstick.

#include "engine/Records.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <optional>
#include <string>

namespace quorvel::bench {

using Clock = std::chrono::steady_clock;

double secondsBetween (Clock::time_point start, Clock::time_point end);

std::string jsonString (const std::string& text);

// JSON knows no infinity or not-a-number; those print as null, as does an absent value.
std::string jsonNumber (double value);
std::string jsonNumber (const std::optional<double>& value);

struct BenchSource
{
    Audio audio;
    ExportFormat exportFormat; // what the processor would pick for this source
};

// The whole file as the processor decodes it, with the export format it would pick; a path is
// taken relative to the working folder.
std::optional<BenchSource> loadBenchSource (juce::AudioFormatManager& formats, const char* path, std::string& error);

// libebur128's integrated loudness, range and true peak of the same samples with its wall time,
// as a JSON object; "null" when the bench was built without it or the audio is empty.
std::string ebur128Fields (const Audio& audio);

} // namespace quorvel::bench
