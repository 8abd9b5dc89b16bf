#pragma once

// The records that cross the engine's boundary. Plain values: copied and moved whole,
// owning nothing but their own vectors and strings.

#include "engine/FreshMemory.h"
#include "engine/Targets.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

struct Audio
{
    std::vector<std::vector<float>> channels; // equal lengths; channel 0's length is the sample count
    double sampleRate = 44100.0;
};

// Channel 0's length, or 0 without channels.
inline std::size_t sampleCount (const Audio& audio)
{
    return audio.channels.empty() ? 0 : audio.channels.front().size();
}

struct MasteringOptions
{
    const Audio* reference = nullptr; // read during the call only
    bool allowLimiter = false;
    bool normalizeToTarget = false;
    double maxCorrectionDb = 0.0;
};

struct Measurements
{
    double durationSeconds = 0.0;
    double sampleRate = 0.0;
    std::int32_t numChannels = 0;
    std::optional<double> integratedLufs;
    std::optional<double> loudnessRangeLu;
    double truePeakDbtp = 0.0;
    double samplePeakDbfs = 0.0;
    double dcOffset = 0.0;
    std::optional<double> correlation;
};

struct EqCurve
{
    std::vector<double> bandFrequenciesHz;
    std::vector<double> correctionsDb;
    double maxAbsCorrectionDb = 0.0;
    bool hitCap = false;
};

struct MasteringResult
{
    std::optional<double> targetLufs;
    double ceilingDbtp = truePeakCeilingDbtp;
    Measurements original;
    Measurements master;
    bool limiterUsed = false;
    double limiterGainReductionDb = 0.0;
    std::optional<EqCurve> eq;
    std::vector<std::string> findings;
    double appliedGainDb = 0.0;
    std::optional<double> targetMissedByLu;
};

struct LevelMatch
{
    double originalGain = 1.0;
    double masterGain = 1.0;
    double masterLufs = 0.0;
};

struct SpectrumSet
{
    std::vector<double> bandFrequenciesHz;
    std::vector<double> original;
    std::vector<double> master;
    std::vector<double> reference;
    double referenceOffsetDb = 0.0;
};

struct ExportFormat
{
    std::int32_t bitsPerSample = 32;
    bool isFloat = true;
};

// Mean of the channels per sample, summed in double in channel order.
std::vector<float> mixToMono (const Audio& audio);

// A copy of the audio with every sample scaled by a linear gain, the product taken in double.
Audio withGain (const Audio& audio, double gain);

// The same, written into the buffers of `spare`, an Audio no longer needed: when its channels
// already have the audio's lengths, nothing is allocated. A channel that needs new memory gets it
// advised first, when advice is given.
Audio withGain (const Audio& audio, double gain, Audio&& spare, FreshMemoryAdvice advise = nullptr);

} // namespace quorvel
