/*
 * Checks the true-peak limiter and each of its stages. The bit-exact test spells out the chain. An
 * oversampled peak envelope over all channels becomes a gain curve min(1, ceiling / envelope).
 * slidingMinimum holds each dip across a window. smoothAndDecimate smooths the held curve with a
 * normalised raised-cosine kernel and brings it back to one gain per input sample. The gains are
 * multiplied into every channel. A final trim follows only if the true peak still exceeds the
 * ceiling. The stage tests compare each function with a direct reference computation.
 */
#include "engine/Limiter.h"

#include "engine/TruePeak.h"
#include "MasterTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace quorvel {
namespace {

// Uniform floats in [0, 1) from a seeded mt19937, so each test sees the same values on every run.
std::vector<float> randomValues (std::size_t n, std::uint32_t seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (0.0f, 1.0f);
    std::vector<float> values (n);
    for (auto& v : values)
        v = uniform (generator);
    return values;
}

class SlidingMinimumRadius : public ::testing::TestWithParam<std::uint64_t>
{
};

TEST_P (SlidingMinimumRadius, MatchesTheClippedWindowMinimum)
{
    const auto radius = GetParam();
    auto values = randomValues (97, 5);
    // Two equal neighbours check that ties in the window do not upset the minimum.
    values[40] = values[41] = 0.01f; // equal values side by side
    const auto out = slidingMinimum (values, radius);
    ASSERT_EQ (out.size(), values.size());
    for (std::size_t k = 0; k < values.size(); ++k)
    {
        // Reference window [k - r, k + r], clipped at both ends of the array.
        const std::size_t lo = k > radius ? k - static_cast<std::size_t> (radius) : 0;
        const std::size_t hi = std::min<std::uint64_t> (values.size() - 1, k + radius);
        const float expected = *std::min_element (values.begin() + static_cast<std::ptrdiff_t> (lo),
                                                  values.begin() + static_cast<std::ptrdiff_t> (hi) + 1);
        EXPECT_EQ (out[k], expected) << "k " << k;
    }
}

// Radius 0 must return the input unchanged. At 96 the window from either end reaches the whole
// array of 97 values, and at 500 every output is the global minimum.
INSTANTIATE_TEST_SUITE_P (Radii, SlidingMinimumRadius, ::testing::Values (0u, 1u, 3u, 10u, 96u, 500u));

TEST (Limiter, SlidingMinimumOfNothingIsNothing)
{
    EXPECT_TRUE (slidingMinimum ({}, 5).empty());
}

struct SmoothCase
{
    std::size_t length;
    std::size_t kernelTaps;
    std::int32_t step;
};

class SmoothAndDecimate : public ::testing::TestWithParam<SmoothCase>
{
};

// Reference: out[r] = sum over m of kernel[m] · x[r·step + taps/2 - m], with zero outside the
// signal. This is a centred convolution taken at every step-th position.
TEST_P (SmoothAndDecimate, MatchesDirectConvolutionAcrossBlocks)
{
    const auto& c = GetParam();
    const auto x = randomValues (c.length, 11);
    std::vector<double> kernel (c.kernelTaps);
    for (std::size_t m = 0; m < kernel.size(); ++m)
        kernel[m] = 1.0 + static_cast<double> (m % 3); // asymmetric, so a flipped kernel would show
    const auto out = smoothAndDecimate (x, kernel, c.step);
    const auto l = static_cast<std::size_t> (c.step);
    // One output per started step, ceil(length / step); for example, 301 samples at step 4 give
    // 76.
    ASSERT_EQ (out.size(), (c.length + l - 1) / l);
    const auto half = static_cast<std::int64_t> (c.kernelTaps / 2);
    for (std::size_t r = 0; r < out.size(); ++r)
    {
        double expected = 0.0;
        for (std::size_t m = 0; m < kernel.size(); ++m)
        {
            const std::int64_t index = static_cast<std::int64_t> (r * l) + half - static_cast<std::int64_t> (m);
            if (index >= 0 && index < static_cast<std::int64_t> (x.size()))
                expected += kernel[m] * x[static_cast<std::size_t> (index)];
        }
        // Tolerance grows with the number of taps summed.
        EXPECT_NEAR (out[r], expected, 1e-12 * static_cast<double> (c.kernelTaps) * 4) << "r " << r;
    }
}

// Covers a single tap, a step that leaves a partial last block, a kernel longer than the signal (5
// samples, 33 taps), and an empty input.
INSTANTIATE_TEST_SUITE_P (Cases, SmoothAndDecimate,
                          ::testing::Values (SmoothCase { 300, 1, 1 }, SmoothCase { 300, 9, 1 },
                                             SmoothCase { 301, 9, 4 }, SmoothCase { 1000, 17, 2 },
                                             SmoothCase { 5, 33, 4 }, SmoothCase { 0, 9, 4 }));

TEST (Limiter, EnvelopeIsTheLargestChannelAndMatchesTheTruePeak)
{
    auto audio = testing::makeSine (0.05, 44100.0, 2, 997.0, 0.3);
    // A lone -0.9 in the second channel must show up in the merged envelope, whose values are
    // magnitudes.
    audio.channels[1][500] = -0.9f;
    const auto envelope = oversampledPeakEnvelope (audio, 4);
    ASSERT_EQ (envelope.size(), 4 * audio.channels[0].size());
    const float largest = *std::max_element (envelope.begin(), envelope.end());
    EXPECT_NEAR (20.0 * std::log10 (largest), truePeakDb (audio), 1e-5);
    // Value i·L + 0 is sample i times the centre tap.
    EXPECT_NEAR (envelope[4 * 500], 0.9 * 1.00064, 1e-4);
    // No channels give an empty envelope.
    EXPECT_TRUE (oversampledPeakEnvelope (Audio {}, 4).empty());
}

TEST (Limiter, EnvelopeOfManyStretchesIsEachChannelsMergedInOrder)
{
    // Long enough for several fan-outs, with each channel in turn writing straight into the
    // merged envelope; ends off a stretch. Equal values and NaN show whether the merge keeps
    // channel order: a greater later channel replaces the value, nothing else does.
    const std::size_t length = 2 * (std::size_t { 1 } << 18) + 1237;
    Audio audio;
    audio.sampleRate = 44100.0;
    for (std::uint32_t c = 0; c < 3; ++c)
        audio.channels.push_back (randomValues (length, 40 + c));
    for (const std::size_t at : { std::size_t { 1000 }, std::size_t { 300000 }, length - 30 })
    {
        // Equal values in every channel at three places, one of them near the end.
        audio.channels[0][at] = audio.channels[1][at] = audio.channels[2][at] = 0.5f;
        // NaN only in the middle channel, seven samples after each equal-valued spot.
        audio.channels[1][at + 7] = std::nanf ("");
    }

    const std::int32_t l = 4;
    const auto kernel = makeInterpolationKernel (l);
    std::vector<float> expected (length * l);
    channelOversampledEnvelope (audio.channels[0], l, kernel, expected);
    for (std::size_t c = 1; c < 3; ++c)
    {
        std::vector<float> channel (length * l);
        channelOversampledEnvelope (audio.channels[c], l, kernel, channel);
        // Strict greater-than: an equal value never replaces the earlier channel's, and a NaN
        // comparison is false, so a NaN from a later channel never enters.
        for (std::size_t k = 0; k < expected.size(); ++k)
            if (channel[k] > expected[k])
                expected[k] = channel[k];
    }
    const auto envelope = oversampledPeakEnvelope (audio, l);
    ASSERT_EQ (envelope.size(), expected.size());
    // memcmp compares bits, so NaN and equal values must match exactly, not just compare equal.
    EXPECT_EQ (0, std::memcmp (envelope.data(), expected.data(), expected.size() * sizeof (float)));
}

class EnvelopeFactor : public ::testing::TestWithParam<std::int32_t>
{
};

TEST_P (EnvelopeFactor, EveryValueIsTheSpecifiedSumAcrossChunks)
{
    const std::int32_t l = GetParam();
    const auto kernel = makeInterpolationKernel (l);
    // Both cross a chunk and end off the SIMD width; the second chunk of 29 samples meets the
    // 16-, 8- and one-output paths in turn. Every value is checked: a fault in one path shows
    // only in the few outputs that path computes.
    for (const std::size_t length : { 4096u + 13u, 4096u + 29u })
    {
        SCOPED_TRACE (::testing::Message() << "length " << length);
        const auto x = randomValues (length, 21);
        std::vector<float> out (x.size() * static_cast<std::size_t> (l));
        channelOversampledEnvelope (x, l, kernel, out);
        const auto n = static_cast<std::int64_t> (x.size());
        for (std::int64_t i = 0; i < n; ++i)
            for (std::int32_t p = 0; p < l; ++p)
            {
                double sum = 0.0; // from the earliest sample to the latest
                // Phase 0 takes 21 taps (m from 10 to -10), and other phases take 20 (m from 9).
                // Tap index p + (10 + m)·l walks the polyphase kernel. The sum is exact-compared
                // after conversion to float, so the code under test must give the same float.
                for (std::int64_t m = (p == 0 ? 10 : 9); m >= -10; --m)
                {
                    const std::int64_t index = i - m;
                    const double sample = index >= 0 && index < n ? static_cast<double> (x[static_cast<std::size_t> (index)]) : 0.0;
                    sum += sample * kernel[static_cast<std::size_t> (p + (10 + m) * l)];
                }
                EXPECT_EQ (out[static_cast<std::size_t> (i * l + p)], static_cast<float> (std::abs (sum))) << i << " " << p;
            }
    }
}

// Factors 2 and 4.
INSTANTIATE_TEST_SUITE_P (Factors, EnvelopeFactor, ::testing::Values (2, 4));

struct CeilingCase
{
    double rate;
    std::size_t channels;
    double ceiling;
    double overDb; // how far the loudest clicks go over full scale
};

class LimiterCeiling : public ::testing::TestWithParam<CeilingCase>
{
};

TEST_P (LimiterCeiling, OutputTruePeakNeverAboveTheCeiling)
{
    const auto& c = GetParam();
    // Noise at 0.6 amplitude. The clicks at +click and -click on adjacent samples every 3001
    // samples make the steps that overshoot between samples.
    auto audio = testing::makeNoise (0.4, c.rate, c.channels, 0.6, 9);
    const auto click = static_cast<float> (std::pow (10.0, c.overDb / 20.0));
    testing::addClicks (audio, 1000, 3001, click);
    testing::addClicks (audio, 1001, 3001, -click); // full-scale steps: large intersample overs
    // Ensures the input really is more than 4 dB over the ceiling, so the limiter has work to do.
    ASSERT_GT (truePeakDb (audio), c.ceiling + 4.0);

    const auto limited = limitTruePeak (audio, c.ceiling);
    ASSERT_EQ (limited.audio.channels.size(), audio.channels.size());
    ASSERT_EQ (limited.audio.channels[0].size(), audio.channels[0].size());
    EXPECT_EQ (limited.audio.sampleRate, c.rate);
    // The final trim scales to the ceiling exactly; only float rounding of the samples remains.
    EXPECT_LE (truePeakDb (limited.audio), c.ceiling + 1e-5);
    EXPECT_GE (limited.maxGainReductionDb, 5.9);
}

// Three rates and channel counts, with ceilings of -1 and -2 dB and clicks 1 to 6 dB over full
// scale.
INSTANTIATE_TEST_SUITE_P (Cases, LimiterCeiling,
                          ::testing::Values (CeilingCase { 44100.0, 2, -1.0, 3.0 }, CeilingCase { 48000.0, 1, -2.0, 6.0 },
                                             CeilingCase { 96000.0, 3, -1.0, 1.0 }));

// limitTruePeak fuses its steps (merge with gain curve, gains applied block by block); its result
// must be the step-by-step algorithm's to the last bit.
TEST_P (LimiterCeiling, EqualsTheStepByStepAlgorithmBitForBit)
{
    const auto& c = GetParam();
    auto audio = testing::makeNoise (0.4, c.rate, c.channels, 0.6, 4);
    const auto click = static_cast<float> (std::pow (10.0, c.overDb / 20.0));
    testing::addClicks (audio, 700, 2503, click);
    testing::addClicks (audio, 701, 2503, -click);
    // A negative zero checks that the gain multiply keeps its sign bit, which memcmp would catch.
    audio.channels.back()[audio.channels.back().size() / 2] = -0.0f;

    const std::int32_t l = oversamplingFactor (c.rate);
    const double ceiling = std::pow (10.0, c.ceiling / 20.0);
    auto curve = oversampledPeakEnvelope (audio, l);
    for (auto& e : curve)
        e = static_cast<float> (std::min (1.0, ceiling / std::max (1e-12, static_cast<double> (e))));
    // Attack of 1.5 ms and hold of 60 ms, counted in oversampled values; at 44100 Hz with a factor
    // of 4 these are 264 and 10584. The minimum window uses the larger of the two.
    const auto attack = std::max<std::uint64_t> (1, static_cast<std::uint64_t> ((c.rate * 0.0015) * l));
    const auto hold = static_cast<std::uint64_t> ((c.rate * 0.06) * l);
    const auto held = slidingMinimum (curve, std::max (hold, attack));
    std::vector<double> kernel (2 * attack + 1);
    double sum = 0.0;
    for (std::size_t i = 0; i < kernel.size(); ++i)
    {
        // Raised cosine over 2·attack + 1 taps: zero at both ends and 1 in the middle, then
        // normalised so a constant gain passes unchanged.
        kernel[i] = 0.5 - std::cos ((static_cast<double> (i) * 6.283185307179586) / static_cast<double> (2 * attack)) * 0.5;
        sum += kernel[i];
    }
    for (auto& k : kernel)
        k /= sum;
    // Decimating by the factor leaves one gain per input sample.
    const auto gains = smoothAndDecimate (held, kernel, l);

    Audio expected = audio;
    double smallest = 1.0;
    for (std::size_t i = 0; i < gains.size(); ++i)
    {
        smallest = gains[i] < smallest ? gains[i] : smallest;
        for (auto& channel : expected.channels)
            channel[i] = static_cast<float> (static_cast<double> (channel[i]) * gains[i]);
    }
    // Reported reduction comes from the smallest applied gain.
    double reduction = -20.0 * std::log10 (std::max (1e-12, smallest));
    const double peak = truePeakDb (expected);
    // If smoothing left the true peak above the ceiling, every sample is trimmed by the excess,
    // and that excess is added to the reduction. For example, a peak of -0.7 dB against -1 dB
    // trims by 10^(-0.3/20) ≈ 0.966 and adds 0.3 dB.
    if (peak > c.ceiling)
    {
        const double trim = std::pow (10.0, (c.ceiling - peak) / 20.0);
        for (auto& channel : expected.channels)
            for (auto& sample : channel)
                sample = static_cast<float> (static_cast<double> (sample) * trim);
        reduction = (peak - c.ceiling) + reduction;
    }

    const auto limited = limitTruePeak (audio, c.ceiling);
    // Exact comparison, since the reduction must follow the same arithmetic.
    EXPECT_EQ (limited.maxGainReductionDb, reduction);
    ASSERT_EQ (limited.audio.channels.size(), expected.channels.size());
    for (std::size_t ch = 0; ch < expected.channels.size(); ++ch)
    {
        ASSERT_EQ (limited.audio.channels[ch].size(), expected.channels[ch].size());
        EXPECT_EQ (std::memcmp (limited.audio.channels[ch].data(), expected.channels[ch].data(),
                                expected.channels[ch].size() * sizeof (float)),
                   0)
            << "channel " << ch;
    }
}

TEST (Limiter, ReductionOnlyInTheMiddleStillReportsTheFades)
{
    auto audio = testing::makeSine (0.5, 44100.0, 1, 440.0, 0.5);
    // A single full-scale click at 0.25 s is the only sample above the -1 dB ceiling; the 0.5 sine
    // stays near -6 dB.
    audio.channels[0][11025] = 1.0f;
    const auto limited = limitTruePeak (audio, -1.0);
    // Zero-extended smoothing halves the first and last gains: about 6 dB at the ends.
    EXPECT_NEAR (limited.maxGainReductionDb, 5.99, 0.05);
    EXPECT_LT (std::abs (limited.audio.channels[0][0] - audio.channels[0][0] * 0.5f), 1e-3f);
    // Far from the click and the ends the signal is untouched.
    EXPECT_FLOAT_EQ (limited.audio.channels[0][18000], audio.channels[0][18000]);
}

// Channel count is kept, with every channel empty and no reduction reported.
TEST (Limiter, NoSamplesGiveNoSamplesAndNoReduction)
{
    Audio empty;
    empty.channels.assign (2, {});
    const auto limited = limitTruePeak (empty, -1.0);
    EXPECT_EQ (limited.audio.channels.size(), 2u);
    EXPECT_TRUE (limited.audio.channels[0].empty());
    EXPECT_EQ (limited.maxGainReductionDb, 0.0);
}

} // namespace
} // namespace quorvel
