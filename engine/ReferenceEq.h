#pragma once

// Tilts a track towards a reference's tonal balance: a capped, three-band-smoothed dB
// correction per band, applied as a zero-phase filter by weighted overlap-add.

#include "engine/Fft.h"
#include "engine/Records.h"
#include "engine/SpectrumBands.h"

#include <cstdint>
#include <vector>

namespace quorvel {

// dB per band (floored at 1e-12 linear) minus their mean.
std::vector<double> toRelativeDb (const std::vector<double>& powers);

// One correction per track band, within ±min(6, |cap|). Bands the reference lacks count as silent.
std::vector<double> computeEqCurve (const std::vector<double>& track, const std::vector<double>& reference, double capDb);

// Same rate, channel count and length as the input. Bands without a curve value get 0 dB.
Audio applyEq (const Audio& audio, const SpectrumBands& bands, const std::vector<double>& curve);

struct EqContext
{
    std::size_t paddedLength;
    std::size_t frameCount;
    const Audio& input;
    const std::vector<double>& window;
    const std::vector<double>& gains;
    Audio& output;
    std::size_t sampleCount;
    const std::vector<double>& windowSquareSums;
};

void applyEqToChannel (const EqContext& context, std::int32_t channel);

} // namespace quorvel
