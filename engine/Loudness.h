#pragma once

// K-weighted, gated loudness: integrated loudness (LUFS) and loudness range (LU).

#include "engine/Records.h"

#include <cstdint>
#include <vector>

namespace quorvel {

struct BlockLoudness
{
    std::vector<std::vector<double>> meanSquare; // per channel, one value per block
    std::vector<double> blockLufs;               // per block, minus infinity when silent
};

// Minus infinity when no block passes the gates.
double integratedLoudness (const Audio& audio);

// Not-a-number when no block passes the gates.
double loudnessRange (const Audio& audio);

struct LoudnessFigures
{
    double integratedLufs = 0.0; // as integratedLoudness
    double loudnessRangeLu = 0.0; // as loudnessRange
};

// Both figures from one K-weighting pass, equal to the two functions above.
LoudnessFigures integratedLoudnessAndRange (const Audio& audio);

// Linear interpolation between the sorted values; 0.0 for an empty vector.
double percentile (std::vector<double> values, double p);

std::vector<std::vector<double>> kWeightedPrefixes (const Audio& audio, std::uint64_t zerosToAppend);
std::vector<double> kWeightChannelPrefix (const std::vector<float>& samples, double sampleRate,
                                          std::uint64_t zerosToAppend);
BlockLoudness computeBlockLoudness (const std::vector<std::vector<double>>& prefixes, double sampleRate,
                                    double blockSeconds, double overlap);

// The gates of integratedLoudness (0.4 s blocks) and loudnessRange (3 s blocks) over given blocks.
double integratedLoudnessFromBlocks (const BlockLoudness& blocks);
double loudnessRangeFromBlocks (const BlockLoudness& blocks);

} // namespace quorvel
