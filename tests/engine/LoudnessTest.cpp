#include "engine/Loudness.h"

#include "MeasureTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvel {
namespace {

using measuretest::constantAudio;
using measuretest::sineSegments;
using measuretest::whiteNoise;

constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

// A prefix table whose every K-weighted sample squares to 1: each block's mean square is its
// share of the nominal block length.
std::vector<double> unitPrefix (std::size_t samples)
{
    std::vector<double> prefix (samples + 1);
    for (std::size_t k = 0; k <= samples; ++k)
        prefix[k] = static_cast<double> (k);
    return prefix;
}

double meanSquareFor (double lufs)
{
    return std::pow (10.0, (lufs + 0.691) / 10.0);
}

BlockLoudness monoBlocks (const std::vector<double>& lufs)
{
    BlockLoudness blocks;
    blocks.blockLufs = lufs;
    blocks.meanSquare.emplace_back();
    for (double value : lufs)
        blocks.meanSquare[0].push_back (meanSquareFor (value));
    return blocks;
}

TEST (Loudness, SilenceHasNoLoudnessAndNoRange)
{
    const Audio silence = constantAudio (2, 44100 * 5, 0.0f);
    EXPECT_EQ (integratedLoudness (silence), minusInfinity);
    EXPECT_TRUE (std::isnan (loudnessRange (silence)));
    const auto both = integratedLoudnessAndRange (silence);
    EXPECT_EQ (both.integratedLufs, minusInfinity);
    EXPECT_TRUE (std::isnan (both.loudnessRangeLu));
}

TEST (Loudness, SignalsShorterThanOneBlockHaveNoLoudness)
{
    EXPECT_EQ (integratedLoudness (whiteNoise (2, 14994, 0.5, 1)), minusInfinity); // 0.34 s
    EXPECT_TRUE (std::isfinite (integratedLoudness (whiteNoise (2, 15876, 0.5, 1)))); // 0.36 s
}

TEST (Loudness, NoChannelsNoSamplesOrOneSampleGiveTheEmptyValues)
{
    Audio none;
    EXPECT_EQ (integratedLoudness (none), minusInfinity);
    EXPECT_TRUE (std::isnan (loudnessRange (none)));
    EXPECT_TRUE (kWeightedPrefixes (none, 10).empty());

    Audio empty;
    empty.channels.assign (2, {});
    EXPECT_EQ (integratedLoudness (empty), minusInfinity);
    EXPECT_TRUE (std::isnan (loudnessRange (empty)));

    const Audio one = constantAudio (1, 1, 0.5f);
    EXPECT_EQ (integratedLoudness (one), minusInfinity);
    EXPECT_TRUE (std::isnan (loudnessRange (one)));
}

TEST (Loudness, OddSampleRatesGiveDefinedValues)
{
    for (double rate : { 0.0, -44100.0, std::nan (""), std::numeric_limits<double>::infinity(), 1.0, 1e-3 })
    {
        SCOPED_TRACE (rate);
        Audio audio = whiteNoise (2, 2000, 0.5, 3);
        audio.sampleRate = rate;
        const double lufs = integratedLoudness (audio);
        EXPECT_FALSE (std::isnan (lufs));
        (void) loudnessRange (audio);
        (void) integratedLoudnessAndRange (audio);
    }
}

TEST (Loudness, NotANumberAndInfinityPoisonOnlyTheBlocksThatFollow)
{
    // The filter carries a NaN or infinity into every later sample, so every block is undefined.
    for (float bad : { std::nanf (""), INFINITY, -INFINITY })
    {
        Audio audio = whiteNoise (2, 44100 * 4, 0.5, 4);
        audio.channels[1][0] = bad;
        EXPECT_EQ (integratedLoudness (audio), minusInfinity);
        EXPECT_TRUE (std::isnan (loudnessRange (audio)));
    }
    // Late in the signal it spoils only the blocks that reach it.
    Audio late = whiteNoise (2, 44100 * 4, 0.5, 4);
    late.channels[0][44100 * 4 - 10] = std::nanf ("");
    EXPECT_TRUE (std::isfinite (integratedLoudness (late)));

    // Far beyond full scale is measured, not clamped.
    Audio huge = whiteNoise (1, 44100, 1e30, 5);
    EXPECT_GT (integratedLoudness (huge), 500.0);
}

TEST (Loudness, BlockGridFollowsTheHopAndEndsAtTheSignal)
{
    const double fs = 44100.0;
    // 0.4 s: one block over everything.
    const auto one = computeBlockLoudness ({ unitPrefix (17640) }, fs, 0.4, 0.75);
    ASSERT_EQ (one.blockLufs.size(), 1u);
    EXPECT_NEAR (one.meanSquare[0][0], 1.0, 1e-12);

    // 1.0 s: seven full blocks every 0.1 s, for every channel.
    const auto seven = computeBlockLoudness ({ unitPrefix (44100), unitPrefix (44100) }, fs, 0.4, 0.75);
    ASSERT_EQ (seven.blockLufs.size(), 7u);
    ASSERT_EQ (seven.meanSquare.size(), 2u);
    for (std::size_t m = 0; m < 7; ++m)
    {
        EXPECT_NEAR (seven.meanSquare[1][m], 1.0, 1e-12);
        EXPECT_NEAR (seven.blockLufs[m], 10.0 * std::log10 (2.0) - 0.691, 1e-9);
    }

    // 0.34 s: no block at all; no channels: nothing.
    EXPECT_TRUE (computeBlockLoudness ({ unitPrefix (14994) }, fs, 0.4, 0.75).blockLufs.empty());
    EXPECT_TRUE (computeBlockLoudness ({}, fs, 0.4, 0.75).meanSquare.empty());
}

TEST (Loudness, RangeBlocksOfAThreeSecondFileReachIntoTheAppendedSilence)
{
    const Audio audio = sineSegments ({ { -20.0, 3.0 } }, 44100.0);
    const auto prefixes = kWeightedPrefixes (audio, 66150);
    ASSERT_EQ (prefixes[1].size(), 132300u + 66150u + 1u);
    const auto blocks = computeBlockLoudness (prefixes, 44100.0, 3.0, 0.97);
    ASSERT_EQ (blocks.blockLufs.size(), 18u);
    // The later blocks hold less of the tone, and the last one is cut short by the end of the
    // silence but still divided by the nominal length.
    EXPECT_GT (blocks.blockLufs.front(), blocks.blockLufs.back());
    EXPECT_NEAR (blocks.blockLufs.front(), -20.0, 0.2);
}

TEST (Loudness, AShortSteadyToneShowsTheRangeOfItsAppendedSilence)
{
    // About 2.6 LU, as the appended 1.5 s of silence lets the later blocks fade.
    EXPECT_NEAR (loudnessRange (sineSegments ({ { -20.0, 3.0 } }, 48000.0)), 2.6, 0.3);
}

TEST (Loudness, BlockAtExactlyMinus70CountsInTheFirstPassOnly)
{
    // Many blocks at exactly -70 drag the first-pass loudness down, so the relative gate falls
    // low enough to admit the -55 block; the second pass then keeps only -40 and -55.
    std::vector<double> lufs (1000, -70.0);
    lufs.push_back (-40.0);
    lufs.push_back (-55.0);
    const double expected = 10.0 * std::log10 ((meanSquareFor (-40.0) + meanSquareFor (-55.0)) / 2.0) - 0.691;
    EXPECT_NEAR (integratedLoudnessFromBlocks (monoBlocks (lufs)), expected, 1e-9);

    // Without them the gate sits near -50 and only the -40 block is left.
    EXPECT_NEAR (integratedLoudnessFromBlocks (monoBlocks ({ -40.0, -55.0 })), -40.0, 1e-9);

    // Blocks of exactly -70 alone pass the first gate but never the second.
    EXPECT_EQ (integratedLoudnessFromBlocks (monoBlocks ({ -70.0, -70.0 })), minusInfinity);
    EXPECT_EQ (integratedLoudnessFromBlocks (monoBlocks ({ -70.001 })), minusInfinity);
    EXPECT_EQ (integratedLoudnessFromBlocks (BlockLoudness {}), minusInfinity);
}

TEST (Loudness, ChannelsThreeAndFourWeighMore)
{
    const Audio tone = sineSegments ({ { -20.0, 2.0 } }, 48000.0, 1);
    const double mono = integratedLoudness (tone);
    auto onlyChannel = [&] (std::size_t channel)
    {
        Audio five = constantAudio (5, tone.channels[0].size(), 0.0f, 48000.0);
        five.channels[channel] = tone.channels[0];
        return integratedLoudness (five);
    };
    EXPECT_NEAR (onlyChannel (2), mono, 1e-9);
    EXPECT_NEAR (onlyChannel (3) - mono, 10.0 * std::log10 (1.41), 1e-9);
    EXPECT_NEAR (onlyChannel (4) - mono, 10.0 * std::log10 (1.41), 1e-9);
    EXPECT_NEAR (onlyChannel (0), mono, 1e-9);
}

TEST (Loudness, StreamedMeasurementEqualsTheFullPrefixTables)
{
    // A signal with level changes, odd length, three channels.
    Audio audio = sineSegments ({ { -30.0, 2.0 }, { -12.0, 2.5 }, { -45.0, 1.3 } }, 44100.0, 3);
    const Audio noise = whiteNoise (3, audio.channels[0].size(), 0.05, 7);
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t i = 0; i < noise.channels[c].size(); ++i)
            audio.channels[c][i] += noise.channels[c][i];

    const double fs = audio.sampleRate;
    const double integrated =
        integratedLoudnessFromBlocks (computeBlockLoudness (kWeightedPrefixes (audio, 0), fs, 0.4, 0.75));
    const double range =
        loudnessRangeFromBlocks (computeBlockLoudness (kWeightedPrefixes (audio, 66150), fs, 3.0, 0.97));
    ASSERT_TRUE (std::isfinite (integrated));
    ASSERT_TRUE (std::isfinite (range));

    EXPECT_EQ (integratedLoudness (audio), integrated);
    EXPECT_EQ (loudnessRange (audio), range);
    const auto both = integratedLoudnessAndRange (audio);
    EXPECT_EQ (both.integratedLufs, integrated);
    EXPECT_EQ (both.loudnessRangeLu, range);
}

TEST (Loudness, PrefixTableAppendsZerosAndStartsAtZero)
{
    const std::vector<float> samples { 0.5f, -0.25f, 0.125f };
    const auto prefix = kWeightChannelPrefix (samples, 48000.0, 4);
    ASSERT_EQ (prefix.size(), 8u);
    EXPECT_EQ (prefix[0], 0.0);
    for (std::size_t k = 1; k < prefix.size(); ++k)
        EXPECT_GE (prefix[k], prefix[k - 1]);
    // The filter rings on through the appended zeros.
    EXPECT_GT (prefix[7], prefix[3]);

    EXPECT_THROW (kWeightChannelPrefix (samples, 48000.0, std::numeric_limits<std::uint64_t>::max()),
                  std::bad_alloc);
}

TEST (Percentile, InterpolatesBetweenSortedValues)
{
    EXPECT_EQ (percentile ({}, 50.0), 0.0);
    for (double p : { 0.0, 10.0, 50.0, 95.0, 100.0 })
        EXPECT_EQ (percentile ({ -23.5 }, p), -23.5);
    EXPECT_DOUBLE_EQ (percentile ({ 1.0, 3.0 }, 95.0), 2.9);
    EXPECT_DOUBLE_EQ (percentile ({ 3.0, 1.0 }, 95.0), 2.9);
    EXPECT_DOUBLE_EQ (percentile ({ 5.0, 1.0, 4.0, 2.0, 3.0 }, 10.0), 1.4);
    EXPECT_DOUBLE_EQ (percentile ({ 5.0, 1.0, 4.0, 2.0, 3.0 }, 100.0), 5.0);
}

TEST (Percentile, NotANumberSortsLastInsteadOfBreakingTheSort)
{
    const double nan = std::nan ("");
    std::vector<double> values;
    for (int i = 0; i < 100; ++i)
        values.push_back (i % 3 == 0 ? nan : static_cast<double> (i));
    EXPECT_EQ (percentile (values, 0.0), 1.0);
    EXPECT_TRUE (std::isnan (percentile (values, 100.0)));
}

} // namespace
} // namespace quorvel
