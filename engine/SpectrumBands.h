#pragma once

// The engine's one way of looking at spectra: 30 log-spaced bands from 40 Hz to 16 kHz (or
// Nyquist), powers from 4096-point transforms of Hann-windowed frames every 1024 samples,
// averaged over the loud frames.

#include "engine/Fft.h"
#include "engine/Records.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel {

struct SpectrumBands
{
    std::vector<double> centresHz;                                 // 30, geometric band centres
    std::vector<double> edgesHz;                                   // 31, ascending
    std::vector<std::pair<std::uint64_t, std::uint64_t>> binRanges; // 30 (first, end), never empty
};

constexpr std::int32_t spectrumFftOrder = 12;
constexpr std::size_t spectrumFftSize = 4096;
constexpr std::size_t spectrumHop = 1024;

SpectrumBands makeSpectrumBands (double sampleRate);

// Periodic Hann window of 4096 points.
std::vector<double> makeHannWindow();

// Frame i is centred on sample i·1024; samples outside the signal read as zeros.
void fillWindowedFrame (const std::vector<float>& samples, std::int64_t frameIndex, const std::vector<double>& window,
                        std::vector<Fft::Complex>& frame);

// One linear power per band, averaged over the frames that pass the loudness gate.
std::vector<double> averageBandSpectrum (const std::vector<float>& mono, const SpectrumBands& bands);

SpectrumSet buildSpectrumSet (const Audio& original, const Audio& master, const MasteringResult& result,
                              const Audio* reference, std::optional<double> referenceLufs);

} // namespace quorvel
