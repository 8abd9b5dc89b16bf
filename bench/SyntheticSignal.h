#pragma once

// A deterministic, music-like test signal for the bench: the same arguments give the same samples.

#include "engine/Records.h"

#include <optional>

namespace quorvel::bench {

// Noise under a slow loudness envelope, a few tones and regular transients, peaking near -1 dBFS.
// Channels share most of the material, so a stereo signal correlates like a typical mix.
Audio makeSyntheticSignal (double seconds, double sampleRate, int numChannels);

// Reads "--synthetic SECONDS RATE CHANNELS" starting at argv[index]; absent when the arguments
// are missing or out of range (positive seconds, rate 8000 to 768000, 1 to 64 channels).
std::optional<Audio> syntheticFromArguments (int argc, char** argv, int index);

} // namespace quorvel::bench
