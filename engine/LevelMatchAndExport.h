#pragma once

// Around a finished master: equal-loudness A/B gains, the identity test at those gains,
// the export sample format and dithered integer samples for an integer export.

#include "engine/Records.h"

#include <cstdint>
#include <vector>

namespace quorvel {

// The original is matched to the master's loudness; both are turned down together when the
// louder playback peak would pass -1 dBFS.
LevelMatch computeLevelMatch (const Audio& source, const Audio& master);

// Largest |a - b| over the common channels and samples at the matched gains; 0.0 without channels.
double maxLevelMatchedDifference (const Audio& source, const Audio& master, const LevelMatch& match);

// Integer 16/24/32 as decoded, everything else 32-bit float.
ExportFormat resolveExportFormat (std::int32_t bitsPerSample, bool isFloat);

// Left-justified 32-bit codes of the given width (1 to 32), triangular dither at 16 and 24 bits
// from an MT19937-64 seeded with seed; equal arguments give equal output.
std::vector<std::vector<std::int32_t>> ditherToInt (const Audio& audio, std::int32_t bitsPerSample, std::uint64_t seed);

} // namespace quorvel
