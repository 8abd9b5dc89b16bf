/*
 * Computes equal-loudness gains for comparing an original with its master, and the largest sample
 * difference at those gains. It also picks the export sample format and turns float samples into
 * left-justified integer codes, dithered at 16 and 24 bits. maxLevelMatchedDifference reads the
 * gains that computeLevelMatch returns.
 */
#include "engine/LevelMatchAndExport.h"

#include "engine/Loudness.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace quorvel {

namespace {

double largestAbsoluteSample (const Audio& audio)
{
    double peak = 0.0;
    for (const auto& channel : audio.channels)
        for (const float sample : channel)
            peak = std::max (peak, std::abs (static_cast<double> (sample)));
    return peak;
}

} // namespace

LevelMatch computeLevelMatch (const Audio& source, const Audio& master)
{
    const double largestPlaybackPeak = std::pow (10.0, -0.05); // -1 dBFS
    LevelMatch match;
    match.masterLufs = integratedLoudness (master);
    const double sourceLufs = integratedLoudness (source);
    // Brings the source's integrated loudness to the master's: a source at −20 LUFS against a
    // master at −14 LUFS gives 10^(6/20) ≈ 2.0.
    match.originalGain = std::pow (10.0, (match.masterLufs - sourceLufs) / 20.0);

    const double masterPeak = largestAbsoluteSample (master);
    const double sourcePeak = largestAbsoluteSample (source);
    // Example: a master peak of 0.95 and a source peak of 0.5 at gain 2.0 give 1.0, so both gains
    // are scaled by 0.891 / 1.0.
    const double louder = std::max (masterPeak, match.originalGain * sourcePeak);
    if (louder > largestPlaybackPeak)
    {
        const double scale = largestPlaybackPeak / louder;
        match.masterGain = scale * 1.0;
        match.originalGain = scale * match.originalGain;
    }
    return match;
}

double maxLevelMatchedDifference (const Audio& source, const Audio& master, const LevelMatch& match)
{
    const std::size_t n = std::min (sampleCount (source), sampleCount (master));
    const std::size_t c = std::min (source.channels.size(), master.channels.size());
    double largest = 0.0;
    for (std::size_t i = 0; i < c; ++i)
    {
        const auto& a = source.channels[i];
        const auto& b = master.channels[i];
        // Channels may differ in length, so each channel pair is also bounded by its own sizes.
        const std::size_t length = std::min ({ n, a.size(), b.size() });
        for (std::size_t j = 0; j < length; ++j)
        {
            // Each side is rounded to float as it would be played, so the difference is the one
            // between the two float signals.
            const auto x = static_cast<float> (static_cast<double> (a[j]) * match.originalGain);
            const auto y = static_cast<float> (static_cast<double> (b[j]) * match.masterGain);
            const double difference = std::abs (static_cast<double> (x) - static_cast<double> (y));
            if (difference > largest)
                largest = difference;
        }
    }
    return largest;
}

ExportFormat resolveExportFormat (std::int32_t bitsPerSample, bool isFloat)
{
    if (! isFloat && (bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32))
        return { bitsPerSample, false };
    // Float input of any width and other integer widths (8 bits, for example) export as 32-bit
    // float.
    return { 32, true };
}

std::vector<std::vector<std::int32_t>> ditherToInt (const Audio& audio, std::int32_t bitsPerSample, std::uint64_t seed)
{
    // Widths outside 1..32 would shift out of range; they are held to the nearest valid width.
    const std::int32_t bits = std::clamp (bitsPerSample, std::int32_t { 1 }, std::int32_t { 32 });
    // At 16 bits the scale is 32768: codes run from −32768 to 32767, and step is one code,
    // 1/32768.
    const double scale = std::ldexp (1.0, bits - 1);
    const double largestCode = scale - 1.0;
    const double smallestCode = -scale;
    const bool dither = bits == 16 || bits == 24;
    const double step = 1.0 / scale;
    const double unit = std::ldexp (1.0, -53);
    const std::int64_t shift = std::int64_t { 1 } << (32 - bits);

    std::mt19937_64 generator (seed);
    std::vector<std::vector<std::int32_t>> result;
    result.reserve (audio.channels.size());
    for (const auto& channel : audio.channels)
    {
        auto& codes = result.emplace_back (channel.size());
        for (std::size_t i = 0; i < channel.size(); ++i)
        {
            double x = static_cast<double> (channel[i]);
            if (dither)
            {
                // The top 53 bits times 2^−53 give uniforms in [0, 1); their difference is
                // triangular over (−1, 1) codes.
                const double u1 = static_cast<double> (generator() >> 11) * unit;
                const double u2 = static_cast<double> (generator() >> 11) * unit;
                x = x + (u1 - u2) * step;
            }
            double q = std::round (x * scale);
            // A NaN fails both comparisons and reaches the last test, while ±infinity is clamped
            // to the range ends.
            if (q > largestCode)
                q = largestCode;
            else if (q < smallestCode)
                q = smallestCode;
            else if (std::isnan (q))
                q = 0.0; // a NaN sample has no code; silence is the only safe one
            // At 16 bits the shift is 65536, so 32767 becomes 32767·65536; the 64-bit product
            // always fits in int32.
            codes[i] = static_cast<std::int32_t> (static_cast<std::int64_t> (q) * shift);
        }
    }
    return result;
}

} // namespace quorvel
