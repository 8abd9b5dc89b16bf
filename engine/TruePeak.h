#pragma once

// Oversampled (polyphase, Kaiser-windowed sinc) true-peak measurement.

#include "engine/Records.h"

#include <cstdint>
#include <vector>

namespace quorvel {

// 4 up to 48 kHz, else 2.
std::int32_t oversamplingFactor (double sampleRate);

double besselI0 (double x);

// 20·L + 1 taps summing to L.
std::vector<double> makeInterpolationKernel (std::int32_t factor);

// The L polyphase branches of a kernel, each reversed: branch 0 holds 21 taps, the others 20.
std::vector<std::vector<double>> makePolyphaseBranches (const std::vector<double>& kernel, std::int32_t factor);

// Leaves in slot the larger of its value and the channel's largest absolute oversampled value.
void channelTruePeak (const std::vector<float>& samples, std::int32_t factor, const std::vector<double>& kernel,
                      double& slot);

struct TruePeakContext
{
    const Audio& audio;
    const std::int32_t& factor;
    const std::vector<double>& kernel;
    std::vector<double>& results;
};

void forEachChannelTruePeak (std::int32_t channelCount, TruePeakContext& context);

// dBTP; -240 for silence, empty channels or no channels.
double truePeakDb (const Audio& audio);

} // namespace quorvel
