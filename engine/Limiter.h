#pragma once

// Linked true-peak limiter over a whole signal: an oversampled peak detector, the smallest
// needed gain held 60 ms either side, smoothed by a 1.5 ms raised cosine, then a final trim
// when the result still peaks over the ceiling.

#include "engine/FreshMemory.h"
#include "engine/PhaseTimes.h"
#include "engine/Records.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

struct LimiterOutput
{
    Audio audio;
    double maxGainReductionDb = 0.0; // positive dB
};

LimiterOutput limitTruePeak (const Audio& input, double ceilingDbtp);

// The same, taking over the input's buffers for the output instead of copying them.
LimiterOutput limitTruePeak (Audio&& input, double ceilingDbtp);

// The detector's buffers, kept between the calls of one caller: a later call on a signal of the
// same shape refills the memory of the first instead of faulting in fresh pages.
struct LimiterBuffers
{
    std::unique_ptr<float[]> merged;                 // the whole envelope, then gain and held curve
    std::size_t length = 0;                          // values merged holds
    std::vector<std::unique_ptr<float[]>> stretches; // with two channels or more: one stretch's values each
    std::size_t stretchLength = 0;                   // values each stretch holds
    PhaseTimes* times = nullptr;                     // the caller's, when it wants the phases timed
    FreshMemoryAdvice advise = nullptr;              // given the whole envelope before its first touch
};

// outputTruePeakDb receives the output's true peak when the final check measured the output
// itself (no trim followed), and is emptied otherwise.
LimiterOutput limitTruePeak (Audio&& input, double ceilingDbtp, LimiterBuffers& buffers,
                             std::optional<double>& outputTruePeakDb);

// N·L values: the largest absolute oversampled value over all channels at each instant.
std::vector<float> oversampledPeakEnvelope (const Audio& audio, std::int32_t factor);

// One stretch of inputs, first … first + count − 1, of every channel, in one share per channel:
// channel c writes its values of share c straight to their place in merged (when given) and all
// its others to outputs[c], each at its offset from the stretch's start (zeros past the channel's
// end). Every channel's thread thus first-touches its own part of the fresh merged envelope.
struct EnvelopeContext
{
    const std::vector<float*>& outputs;
    float* merged;
    const Audio& audio;
    const std::int32_t& factor;
    const std::vector<double>& kernel;
    std::size_t first;
    std::size_t count;
};

// Offset of share `index` of a stretch of count inputs split among `shares`.
std::size_t envelopeShareStart (std::size_t count, std::size_t shares, std::size_t index);

void envelopeTask (const EnvelopeContext& context, std::int32_t channel);
void forEachChannelEnvelope (std::int32_t channelCount, const EnvelopeContext& context);

// out[i·L + p] = |interpolated value at i + p/L|; out must hold N·L values.
void channelOversampledEnvelope (const std::vector<float>& samples, std::int32_t factor,
                                 const std::vector<double>& kernel, std::vector<float>& out);

// out[k] = min of values within ±radius of k, clipped at the ends.
std::vector<float> slidingMinimum (const std::vector<float>& values, std::uint64_t radius);
void slidingMinimumInPlace (std::vector<float>& values, std::uint64_t radius);

// Kernel-weighted sums centred on every step-th value (zeros outside), by FFT overlap-save.
std::vector<double> smoothAndDecimate (const std::vector<float>& values, const std::vector<double>& kernel,
                                       std::int32_t step);

} // namespace quorvel
