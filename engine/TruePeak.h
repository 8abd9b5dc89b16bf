#pragma once

// Oversampled (polyphase, Kaiser-windowed sinc) true-peak measurement.

#include "engine/PolyphaseInterpolation.h"
#include "engine/Records.h"

#include <cstdint>
#include <vector>

namespace quorvel {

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

struct GainedAudio
{
    Audio audio;
    double truePeakDb = 0.0;
};

// withGain (audio, gain, spare, advise) and the truePeakDb of its result, in one pass over each
// channel on the true peak's channel threads: each stretch of gained samples is measured while it
// is still in cache, and each channel's thread first-touches its own fresh memory.
GainedAudio withGainAndTruePeak (const Audio& audio, double gain, Audio&& spare, FreshMemoryAdvice advise);

} // namespace quorvel
