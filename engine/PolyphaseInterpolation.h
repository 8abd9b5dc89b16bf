#pragma once

// The oversampling of the true-peak meter and the limiter's detector: a Kaiser-windowed sinc
// kernel split into polyphase branches.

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

// Whether kernel has the length makeInterpolationKernel gives for factor; the sums are defined for
// that kernel only, as any other would reach outside the padded channel.
bool fitsInterpolationKernel (std::int32_t factor, const std::vector<double>& kernel);

} // namespace quorvel
