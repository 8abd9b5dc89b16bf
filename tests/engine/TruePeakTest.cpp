/*
 * Checks true-peak measurement. oversamplingFactor picks 4 or 2 from the rate,
 * makeInterpolationKernel and makePolyphaseBranches build the interpolation filter,
 * channelTruePeak scans one channel into a slot held by the caller, truePeakDb reports the loudest
 * channel in dB, and withGainAndTruePeak applies a gain and measures in one pass. The fast channel
 * loop must equal referenceChannelPeak, a direct summation, exactly in double. The one-pass path
 * must equal withGain followed by truePeakDb.
 */
#include "engine/TruePeak.h"

#include "MeasureTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace quorvel {
namespace {

using measuretest::constantAudio;
using measuretest::whiteNoise;

// The interpolation written as its plain formula: value i·L + p sums x[i − m] · h[p + (10 + m)·L]
// from the earliest sample to the latest, zeros outside the channel.
double referenceChannelPeak (const std::vector<float>& x, std::int32_t factor, const std::vector<double>& h)
{
    const auto n = static_cast<long> (x.size());
    const long l = factor;
    double peak = 0.0;
    for (long i = 0; i < n; ++i)
        for (long p = 0; p < l; ++p)
        {
            double sum = 0.0;
            // Phase 0 uses 21 taps, m from 10 down to −10. The other phases use 20, from 9 down,
            // because p + 20 × L would run past the last tap at index 20 × L.
            for (long m = (p == 0 ? 10 : 9); m >= -10; --m)
            {
                const long k = i - m;
                const double sample = (k >= 0 && k < n) ? static_cast<double> (x[static_cast<std::size_t> (k)]) : 0.0;
                // The exact-equality test relies on this summation order, from the earliest sample
                // to the latest.
                sum += sample * h[static_cast<std::size_t> (p + (10 + m) * l)];
            }
            // A NaN sum fails this comparison, so it never becomes the peak.
            if (std::fabs (sum) > peak)
                peak = std::fabs (sum);
        }
    return peak;
}

double singleChannelPeak (const std::vector<float>& x, double rate)
{
    Audio audio;
    audio.sampleRate = rate;
    audio.channels = { x };
    return truePeakDb (audio);
}

TEST (TruePeak, OversamplingFactorByRate)
{
    // The boundary is inclusive at 48000, and 48000.5 already gives 2. Zero and negative rates
    // give 4, while NaN gives 2.
    EXPECT_EQ (oversamplingFactor (44100.0), 4);
    EXPECT_EQ (oversamplingFactor (48000.0), 4);
    EXPECT_EQ (oversamplingFactor (0.0), 4);
    EXPECT_EQ (oversamplingFactor (-1.0), 4);
    EXPECT_EQ (oversamplingFactor (48000.5), 2);
    EXPECT_EQ (oversamplingFactor (88200.0), 2);
    EXPECT_EQ (oversamplingFactor (96000.0), 2);
    EXPECT_EQ (oversamplingFactor (std::nan ("")), 2);
}

TEST (TruePeak, BesselSeries)
{
    // I0 is even, and at zero it is exactly 1.
    EXPECT_EQ (besselI0 (0.0), 1.0);
    EXPECT_NEAR (besselI0 (5.0), 27.239871823604442, 1e-12);
    EXPECT_NEAR (besselI0 (-5.0), besselI0 (5.0), 0.0);
}

TEST (TruePeak, KernelShapeForBothFactors)
{
    struct Case
    {
        std::int32_t factor;
        double centre;
    };
    // These centre taps, about 1.00064 and 1.00052, are the values the single-impulse tests later
    // read back as peaks.
    for (const Case c : { Case { 4, 1.00064 }, Case { 2, 1.00052 } })
    {
        SCOPED_TRACE (c.factor);
        const auto h = makeInterpolationKernel (c.factor);
        // The kernel has 81 taps for factor 4 and 41 for factor 2.
        const std::size_t taps = 20 * static_cast<std::size_t> (c.factor) + 1;
        ASSERT_EQ (h.size(), taps);
        double sum = 0.0;
        for (double tap : h)
            sum += tap;
        // The taps sum to the factor, so the L phases pass a constant at unit gain on average.
        EXPECT_NEAR (sum, c.factor, 1e-12);
        EXPECT_NEAR (h[taps / 2], c.centre, 1e-5);
        EXPECT_LT (std::fabs (h.front()), 1e-15);
        EXPECT_LT (std::fabs (h.back()), 1e-15);
        for (std::size_t n = 0; n < taps; ++n)
            EXPECT_NEAR (h[n], h[taps - 1 - n], 1e-15);

        const auto branches = makePolyphaseBranches (h, c.factor);
        ASSERT_EQ (branches.size(), static_cast<std::size_t> (c.factor));
        // Branch 0 holds the 21 taps and the others 20, matching the m ranges of
        // referenceChannelPeak.
        EXPECT_EQ (branches[0].size(), 21u);
        for (std::size_t p = 1; p < branches.size(); ++p)
            EXPECT_EQ (branches[p].size(), 20u);
        // Reversed: branch p starts with its last kernel tap and ends with tap p.
        EXPECT_EQ (branches[0].front(), h.back());
        EXPECT_EQ (branches[1].back(), h[1]);
        EXPECT_EQ (branches[1].front(), h[1 + 19 * static_cast<std::size_t> (c.factor)]);
    }
}

TEST (TruePeak, ChannelPeakEqualsThePlainFormulaExactly)
{
    // Lengths around the vector width and the working chunk, so every path of the loop is met.
    for (const std::int32_t factor : { 4, 2 })
    {
        const auto h = makeInterpolationKernel (factor);
        for (const std::size_t length : { 1u, 2u, 7u, 8u, 9u, 17u, 21u, 4095u, 4096u, 4097u, 8200u, 12289u })
        {
            SCOPED_TRACE (testing::Message() << "factor " << factor << " length " << length);
            const auto x = whiteNoise (1, length, 0.9, length).channels[0];
            double slot = 0.0;
            channelTruePeak (x, factor, h, slot);
            // The comparison is exact, not within a tolerance, so the fast loop must add the same
            // products in the same order.
            EXPECT_EQ (slot, referenceChannelPeak (x, factor, h));
        }
    }
}

TEST (TruePeak, ChannelPeakKeepsALargerSlotValue)
{
    const auto h = makeInterpolationKernel (4);
    // The slot is only ever raised: a larger value already in it survives, and an empty channel
    // leaves it alone.
    double slot = 5.0;
    channelTruePeak (std::vector<float> (100, 0.5f), 4, h, slot);
    EXPECT_EQ (slot, 5.0);
    slot = 0.0;
    channelTruePeak ({}, 4, h, slot);
    EXPECT_EQ (slot, 0.0);
}

TEST (TruePeak, SilenceAndMissingSamplesGiveMinus240)
{
    // No channels, empty channels and all-zero samples all give the same −240 dB floor.
    EXPECT_DOUBLE_EQ (truePeakDb (Audio {}), -240.0);
    Audio empty;
    empty.channels.assign (2, {});
    EXPECT_DOUBLE_EQ (truePeakDb (empty), -240.0);
    EXPECT_DOUBLE_EQ (truePeakDb (constantAudio (2, 1000, 0.0f)), -240.0);
}

TEST (TruePeak, SingleFullScaleSampleReadsTheCentreTap)
{
    std::vector<float> impulse (2000, 0.0f);
    impulse[1000] = 1.0f;
    // A lone 1.0 peaks at the centre tap, about +0.0056 dB at factor 4. A one-sample channel reads
    // the same.
    EXPECT_NEAR (singleChannelPeak (impulse, 44100.0), 20.0 * std::log10 (1.00064), 2e-4);
    EXPECT_NEAR (singleChannelPeak (impulse, 96000.0), 20.0 * std::log10 (1.00052), 2e-4);
    EXPECT_NEAR (singleChannelPeak ({ 1.0f }, 44100.0), 20.0 * std::log10 (1.00064), 2e-4);
}

TEST (TruePeak, ConstantFullScaleOvershootsAtItsEdges)
{
    // Zeros beyond both ends make the interpolation ring where the constant starts and stops,
    // about 1.09 dB above full scale.
    EXPECT_NEAR (truePeakDb (constantAudio (1, 44100, 1.0f)), 1.09, 0.01);
}

TEST (TruePeak, IntersampleOverOfAQuarterRateSine)
{
    // A sine at fs/4 sampled at ±45°: samples at 0.7071, the wave itself peaks at 1.0.
    std::vector<float> x (4000);
    // sin(π/2 · i + π/4) samples only ±0.7071, about −3 dB, while the wave between samples reaches
    // 1.0. The measurement must find that 0 dB peak within 0.2 dB.
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float> (std::sin (1.5707963267948966 * static_cast<double> (i) + 0.7853981633974483));
    EXPECT_NEAR (singleChannelPeak (x, 48000.0), 0.0, 0.2);
}

TEST (TruePeak, LouderRightChannelWinsWithoutMixing)
{
    Audio audio = constantAudio (2, 3000, 0.0f);
    audio.channels[0][100] = 0.5f;
    audio.channels[1][2000] = -0.8f;
    // The result is the largest single channel, 0.8 times the centre tap, not a level from a mix.
    EXPECT_NEAR (truePeakDb (audio), 20.0 * std::log10 (0.8 * 1.00064), 2e-4);

    Audio many = constantAudio (6, 3000, 0.0f);
    many.channels[5][7] = 0.25f;
    EXPECT_NEAR (truePeakDb (many), 20.0 * std::log10 (0.25 * 1.00064), 2e-4);
}

TEST (TruePeak, NotANumberIsNeverAPeakAndInfinityIs)
{
    std::vector<float> x (20000, 0.0f);
    x[0] = std::nanf ("");
    x[10000] = 0.5f;
    EXPECT_NEAR (singleChannelPeak (x, 44100.0), 20.0 * std::log10 (0.5 * 1.00064), 2e-4);
    EXPECT_DOUBLE_EQ (singleChannelPeak (std::vector<float> (50, std::nanf ("")), 44100.0), -240.0);

    x[500] = INFINITY;
    // An infinite sample makes the peak infinite, unlike NaN.
    EXPECT_EQ (singleChannelPeak (x, 44100.0), std::numeric_limits<double>::infinity());

    // 20 × log10(1e30) is 600 dB, so a huge finite sample is measured without saturating.
    EXPECT_GT (singleChannelPeak ({ 0.0f, 1e30f, 0.0f }, 44100.0), 599.0);
}

TEST (TruePeak, OddSampleRatesStillMeasure)
{
    for (double rate : { 0.0, -48000.0, std::nan (""), 1.0, 768000.0 })
    {
        SCOPED_TRACE (rate);
        std::vector<float> impulse (100, 0.0f);
        impulse[50] = 1.0f;
        // Even for zero, negative, NaN, very low and very high rates a factor is still chosen, and
        // an impulse reads close to 0 dB.
        EXPECT_NEAR (singleChannelPeak (impulse, rate), 0.0, 0.01);
    }
}

TEST (TruePeak, FanOutFillsEverySlotAndNeverReadsMissingChannels)
{
    const Audio audio = whiteNoise (3, 500, 0.5, 9);
    const std::int32_t factor = 4;
    const auto kernel = makeInterpolationKernel (factor);
    std::vector<double> results (3, 0.0);
    TruePeakContext context { audio, factor, kernel, results };
    // A count of 7 with three channels must fill the three slots and never touch a fourth channel.
    // A count of 0 must touch no slot.
    forEachChannelTruePeak (7, context); // more than there are channels
    for (std::size_t c = 0; c < 3; ++c)
        EXPECT_EQ (results[c], referenceChannelPeak (audio.channels[c], factor, kernel));

    std::vector<double> untouched (3, 0.0);
    TruePeakContext none { audio, factor, kernel, untouched };
    forEachChannelTruePeak (0, none);
    EXPECT_EQ (untouched, std::vector<double> (3, 0.0));
}

struct GainedCase
{
    const char* name;
    std::size_t channels;
    std::size_t samples;
    double rate;
    // A buffer moved into withGainAndTruePeak. The cases cover none, one of the same shape and one
    // of another shape.
    Audio spare;
    bool poisonFreshMemory;
};

// Two equal neighbours: their intersample peak, about 1.27 times either, is the file's, and its
// interpolation reads both.
Audio noiseWithAdjacentPair (std::size_t channels, std::size_t samples, double rate, std::size_t at)
{
    Audio audio = whiteNoise (channels, samples, 0.1, 3, rate);
    for (auto& channel : audio.channels)
        if (at + 1 < samples)
            channel[at] = channel[at + 1] = 0.7f;
    return audio;
}

TEST (TruePeak, GainedAndMeasuredInOnePassIsWithGainThenTruePeak)
{
    const std::size_t stretch = std::size_t { 1 } << 16; // the one pass's step
    std::vector<GainedCase> cases;
    cases.push_back ({ "empty", 2, 0, 44100.0, Audio {}, false });
    cases.push_back ({ "one sample", 1, 1, 48000.0, Audio {}, false });
    cases.push_back ({ "pair across a step, fresh memory poisoned", 2, 2 * stretch + 5, 44100.0, Audio {}, true });
    cases.push_back ({ "five channels at 96 kHz", 5, stretch + 9, 96000.0, Audio {}, false });
    cases.push_back ({ "into a spare of the same shape", 2, stretch + 3, 44100.0,
                       whiteNoise (2, stretch + 3, 0.5, 8), true });
    cases.push_back ({ "into a spare of another shape", 2, stretch + 3, 44100.0, whiteNoise (3, 17, 0.5, 8), true });

    const FreshMemoryAdvice poison = [] (void* data, std::size_t bytes) { std::memset (data, 0xff, bytes); };
    for (auto& gainedCase : cases)
    {
        SCOPED_TRACE (gainedCase.name);
        // The pair sits at stretch − 1 and stretch, so its interpolation spans the one pass's
        // step. For the empty and one-sample cases no pair is written.
        const Audio audio = noiseWithAdjacentPair (gainedCase.channels, gainedCase.samples, gainedCase.rate, stretch - 1);
        const double gain = 1.7;
        const Audio expected = withGain (audio, gain);
        // The spare is moved out of the case, which is why the loop takes the cases by non-const
        // reference.
        const auto result = withGainAndTruePeak (audio, gain, std::move (gainedCase.spare),
                                                 gainedCase.poisonFreshMemory ? poison : nullptr);
        EXPECT_EQ (result.audio.sampleRate, expected.sampleRate);
        // Samples and peak must match the two-step path exactly, with or without poisoned fresh
        // memory.
        EXPECT_EQ (result.audio.channels, expected.channels);
        EXPECT_EQ (result.truePeakDb, truePeakDb (expected));
    }
}

} // namespace
} // namespace quorvel
