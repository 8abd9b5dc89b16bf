#include "engine/Loudness.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel {

namespace {

constexpr double twoPi = 6.283185307179586;
constexpr double loudnessOffset = -0.691;
constexpr double absoluteGateLufs = -70.0;

struct Biquad
{
    double b0, b1, b2, a1, a2;
};

Biquad highShelf (double fs)
{
    const double a = std::pow (10.0, 0.1);
    const double w = (1500.0 / fs) * twoPi;
    const double c = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * (1.0 / std::sqrt (2.0)));
    const double k = 2.0 * std::sqrt (a) * alpha;
    const double a0 = (a + 1.0) - (a - 1.0) * c + k;
    return { a * ((a + 1.0) + (a - 1.0) * c + k) / a0,
             -2.0 * a * ((a - 1.0) + (a + 1.0) * c) / a0,
             a * ((a + 1.0) + (a - 1.0) * c - k) / a0,
             2.0 * ((a - 1.0) - (a + 1.0) * c) / a0,
             ((a + 1.0) - (a - 1.0) * c - k) / a0 };
}

Biquad highPass (double fs)
{
    const double w = (38.0 / fs) * twoPi;
    const double c = std::cos (w);
    const double alpha = std::sin (w);
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 + c) * 0.5 / a0;
    return { b0, -(1.0 + c) / a0, b0, -2.0 * c / a0, (1.0 - alpha) / a0 };
}

double channelWeight (std::size_t channel)
{
    return (channel == 3 || channel == 4) ? 1.41 : 1.0;
}

double lufsOf (double weightedMeanSquare)
{
    return 10.0 * std::log10 (weightedMeanSquare) + loudnessOffset;
}

// Samples of a prefix table for a block edge: truncated, and never past the table's last entry.
std::size_t blockEdge (double position, std::size_t limit)
{
    if (! (position < static_cast<double> (limit)))
        return limit;
    if (! (position > 0.0))
        return 0;
    return static_cast<std::size_t> (position);
}

std::uint64_t rangeSilenceSamples (double fs)
{
    const double zeros = 1.5 * fs;
    if (! (zeros >= 1.0))
        return 0;
    // Beyond any real rate; keeps the conversion defined for absurd ones.
    return static_cast<std::uint64_t> (std::min (zeros, 4.0e18));
}

// Blocks over the first `length` samples of each prefix table.
BlockLoudness blockLoudnessOver (const std::vector<std::vector<double>>& prefixes, std::size_t length,
                                 double fs, double blockSeconds, double overlap)
{
    BlockLoudness result;
    if (prefixes.empty())
        return result;

    const double hopFraction = 1.0 - overlap;
    const double blocks = std::nearbyint ((static_cast<double> (length) / fs - blockSeconds)
                                          / (hopFraction * blockSeconds))
                          + 1.0;
    // Not finite or not positive: no block. A count far beyond one block per sample only arises
    // from absurd rates and would only exhaust memory, so it also yields none.
    if (! (blocks >= 1.0) || blocks > 16.0 * (static_cast<double> (length) + 1.0) + 64.0)
        return result;
    const auto count = static_cast<std::size_t> (blocks);

    const double reciprocal = 1.0 / (fs * blockSeconds);
    result.meanSquare.assign (prefixes.size(), std::vector<double> (count, 0.0));
    result.blockLufs.resize (count);

    std::vector<double> weighted (count, 0.0);
    for (std::size_t channel = 0; channel < prefixes.size(); ++channel)
    {
        const auto& prefix = prefixes[channel];
        const std::size_t limit = std::min (length, prefix.empty() ? 0 : prefix.size() - 1);
        const double weight = channelWeight (channel);
        auto& meanSquare = result.meanSquare[channel];
        for (std::size_t m = 0; m < count; ++m)
        {
            const double hops = static_cast<double> (m) * hopFraction;
            const std::size_t start = blockEdge (hops * blockSeconds * fs, limit);
            const std::size_t end = blockEdge ((hops + 1.0) * blockSeconds * fs, limit);
            const double value = end > start ? (prefix[end] - prefix[start]) * reciprocal : 0.0;
            meanSquare[m] = value;
            weighted[m] += weight * value;
        }
    }
    for (std::size_t m = 0; m < count; ++m)
        result.blockLufs[m] = lufsOf (weighted[m]);
    return result;
}

// Sum over channels of weight × (mean of the channel's mean squares over the passing blocks).
template <typename Passes>
double gatedLoudness (const BlockLoudness& blocks, const Passes& passes)
{
    double total = 0.0;
    bool anyPassed = false;
    for (std::size_t channel = 0; channel < blocks.meanSquare.size(); ++channel)
    {
        double sum = 0.0;
        std::size_t passed = 0;
        for (std::size_t m = 0; m < blocks.blockLufs.size(); ++m)
        {
            if (passes (blocks.blockLufs[m]))
            {
                sum += blocks.meanSquare[channel][m];
                ++passed;
            }
        }
        if (passed > 0)
        {
            anyPassed = true;
            total += channelWeight (channel) * (sum / static_cast<double> (passed));
        }
    }
    return anyPassed ? lufsOf (total) : -std::numeric_limits<double>::infinity();
}

double integratedFromBlocks (const BlockLoudness& blocks)
{
    const double minusInfinity = -std::numeric_limits<double>::infinity();
    if (blocks.blockLufs.empty())
        return minusInfinity;

    const double firstPass = gatedLoudness (blocks, [] (double lufs) { return lufs >= absoluteGateLufs; });
    if (! std::isfinite (firstPass))
        return minusInfinity;

    const double gate = firstPass - 10.0;
    return gatedLoudness (blocks, [gate] (double lufs) { return lufs > gate && lufs > absoluteGateLufs; });
}

double rangeFromBlocks (const BlockLoudness& blocks)
{
    const double notANumber = std::numeric_limits<double>::quiet_NaN();

    std::vector<double> kept;
    for (double lufs : blocks.blockLufs)
        if (lufs >= absoluteGateLufs)
            kept.push_back (lufs);
    if (kept.empty())
        return notANumber;

    double powerSum = 0.0;
    for (double lufs : kept)
        powerSum += std::pow (10.0, lufs / 10.0);
    const double gate = 10.0 * std::log10 (powerSum / static_cast<double> (kept.size())) - 20.0;

    std::vector<double> gated;
    for (double lufs : kept)
        if (lufs >= gate)
            gated.push_back (lufs);
    if (gated.empty())
        return notANumber;

    return percentile (gated, 95.0) - percentile (gated, 10.0);
}

constexpr double rangeBlockSeconds = 3.0;
constexpr double rangeOverlap = 0.97;
constexpr double integratedBlockSeconds = 0.4;
constexpr double integratedOverlap = 0.75;

} // namespace

std::vector<double> kWeightChannelPrefix (const std::vector<float>& samples, double sampleRate,
                                          std::uint64_t zerosToAppend)
{
    const std::size_t n = samples.size();
    const std::size_t total = n + static_cast<std::size_t> (zerosToAppend);
    std::vector<double> prefix (total + 1);

    const Biquad shelf = highShelf (sampleRate);
    const Biquad pass = highPass (sampleRate);
    double s1 = 0.0, s2 = 0.0, t1 = 0.0, t2 = 0.0;
    double running = 0.0;
    prefix[0] = running;

    // Both filters and the prefix run fused in one pass; each keeps its own order of operations.
    auto step = [&] (double x)
    {
        const double y = shelf.b0 * x + s1;
        s1 = shelf.b1 * x - shelf.a1 * y + s2;
        s2 = shelf.b2 * x - shelf.a2 * y;
        const double z = pass.b0 * y + t1;
        t1 = pass.b1 * y - pass.a1 * z + t2;
        t2 = pass.b2 * y - pass.a2 * z;
        running = running + z * z;
        return running;
    };

    const float* in = samples.data();
    double* out = prefix.data() + 1;
    for (std::size_t i = 0; i < n; ++i)
        out[i] = step (static_cast<double> (in[i]));
    for (std::size_t i = n; i < total; ++i)
        out[i] = step (0.0);
    return prefix;
}

std::vector<std::vector<double>> kWeightedPrefixes (const Audio& audio, std::uint64_t zerosToAppend)
{
    std::vector<std::vector<double>> prefixes;
    prefixes.reserve (audio.channels.size());
    for (const auto& channel : audio.channels)
        prefixes.push_back (kWeightChannelPrefix (channel, audio.sampleRate, zerosToAppend));
    return prefixes;
}

BlockLoudness computeBlockLoudness (const std::vector<std::vector<double>>& prefixes, double sampleRate,
                                    double blockSeconds, double overlap)
{
    if (prefixes.empty() || prefixes.front().empty())
        return {};
    return blockLoudnessOver (prefixes, prefixes.front().size() - 1, sampleRate, blockSeconds, overlap);
}

double integratedLoudness (const Audio& audio)
{
    const auto prefixes = kWeightedPrefixes (audio, 0);
    return integratedFromBlocks (
        computeBlockLoudness (prefixes, audio.sampleRate, integratedBlockSeconds, integratedOverlap));
}

double loudnessRange (const Audio& audio)
{
    const auto prefixes = kWeightedPrefixes (audio, rangeSilenceSamples (audio.sampleRate));
    return rangeFromBlocks (computeBlockLoudness (prefixes, audio.sampleRate, rangeBlockSeconds, rangeOverlap));
}

LoudnessFigures integratedLoudnessAndRange (const Audio& audio)
{
    // The filter runs through the appended silence only after the signal, so the first
    // sampleCount + 1 prefix entries are exactly those of the integrated loudness.
    const auto prefixes = kWeightedPrefixes (audio, rangeSilenceSamples (audio.sampleRate));
    const std::size_t signalLength =
        prefixes.empty() ? 0 : std::min (sampleCount (audio), prefixes.front().size() - 1);
    LoudnessFigures figures;
    figures.integratedLufs = integratedFromBlocks (blockLoudnessOver (
        prefixes, signalLength, audio.sampleRate, integratedBlockSeconds, integratedOverlap));
    figures.loudnessRangeLu =
        rangeFromBlocks (computeBlockLoudness (prefixes, audio.sampleRate, rangeBlockSeconds, rangeOverlap));
    return figures;
}

double percentile (std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;

    // Not-a-number has no place in an ascending order; such values sort last so the sort stays defined.
    const auto numbers = std::partition (values.begin(), values.end(), [] (double v) { return ! std::isnan (v); });
    std::sort (values.begin(), numbers);

    const std::size_t n = values.size();
    const double x = (static_cast<double> (n - 1) * p) / 100.0;
    const double floorX = std::floor (x);
    std::size_t i = 0;
    if (floorX >= static_cast<double> (n - 1))
        i = n - 1;
    else if (floorX > 0.0)
        i = static_cast<std::size_t> (floorX);
    const double lower = values[i];
    const double upper = values[std::min (n - 1, i + 1)];
    return (upper - lower) * (x - floorX) + lower;
}

} // namespace quorvel
