/*
 * Checks the steps that follow mastering: level matching, choosing the export format, and
 * dithering to integer codes. computeLevelMatch takes a source and its master and returns a gain
 * for each. maxLevelMatchedDifference measures how far the two still differ once those gains are
 * applied. resolveExportFormat maps a requested depth to one that is supported. ditherToInt turns
 * float samples into left-justified 32-bit codes at the given width, using a seed it is given.
 */
#include "engine/LevelMatchAndExport.h"

#include "engine/Loudness.h"
#include "MasterTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace quorvel {
namespace {

// Linear gain of -1 dB, 10^(-1/20) ≈ 0.891, which the tests expect as the gain whenever the louder
// of the pair peaks at full scale.
const double minusOneDb = std::pow (10.0, -0.05);

// A 0.5 sine peaks near -6 dBFS, so matching it with itself needs no gain. One sample raised to
// 1.0 brings the peak to 0 dBFS, and both gains drop to -1 dB.
TEST (LevelMatch, MasterEqualToSourceNeedsNoGainUnlessItPeaksOverMinusOne)
{
    const auto quiet = testing::makeSine (1.0, 44100.0, 2, 440.0, 0.5);
    const auto match = computeLevelMatch (quiet, quiet);
    EXPECT_DOUBLE_EQ (match.originalGain, 1.0);
    EXPECT_DOUBLE_EQ (match.masterGain, 1.0);
    EXPECT_DOUBLE_EQ (match.masterLufs, integratedLoudness (quiet));
    EXPECT_EQ (maxLevelMatchedDifference (quiet, quiet, match), 0.0);

    auto full = quiet;
    full.channels[0][100] = 1.0f;
    const auto loudMatch = computeLevelMatch (full, full);
    EXPECT_NEAR (loudMatch.originalGain, minusOneDb, 1e-12);
    EXPECT_NEAR (loudMatch.masterGain, minusOneDb, 1e-12);
    EXPECT_EQ (maxLevelMatchedDifference (full, full, loudMatch), 0.0);
}

TEST (LevelMatch, LouderMasterTurnsBothDown)
{
    const auto source = testing::makeSine (1.0, 44100.0, 1, 440.0, 0.5);
    // Gain of 10^(6/20) ≈ 1.995, so the master peaks near 0.5 · 1.995 ≈ 0.998.
    const auto master = withGain (source, std::pow (10.0, 6.0 / 20.0));
    const auto match = computeLevelMatch (source, master);
    // Reaching -1 dB from that peak needs 0.891 / 0.998 ≈ 0.893. The source is 6 dB quieter, so it
    // gets 0.893 · 1.995 ≈ 1.783 and plays at the same level.
    EXPECT_NEAR (match.masterGain, 0.893, 1e-3);
    EXPECT_NEAR (match.originalGain, 1.783, 2e-3);
    EXPECT_LT (maxLevelMatchedDifference (source, master, match), 1e-6);
}

// Only channels and samples present in both signals are compared, and NaN pairs are skipped.
TEST (LevelMatch, DifferenceUsesCommonChannelsAndSamplesAndIgnoresNan)
{
    Audio a, b;
    a.channels = { { 0.1f, 0.2f, 0.3f }, { 0.0f, 0.0f, 0.0f } };
    // Against `a`, only channel 0 and the first three samples count; the NaN at index 1 and the
    // 0.9 are never compared.
    b.channels = { { 0.1f, std::nanf (""), 0.3f, 0.9f } };
    EXPECT_EQ (maxLevelMatchedDifference (a, b, LevelMatch {}), 0.0);
    b.channels[0][2] = 0.5f;
    // The remaining gap is 0.3 against 0.5 at index 2, i.e. 0.2.
    EXPECT_NEAR (maxLevelMatchedDifference (a, b, LevelMatch {}), 0.2, 1e-7);
    EXPECT_EQ (maxLevelMatchedDifference (Audio {}, b, LevelMatch {}), 0.0);
}

// Requested depth and float flag, paired with the format expected back.
struct FormatCase
{
    std::int32_t bits;
    bool isFloat;
    std::int32_t expectedBits;
    bool expectedFloat;
};

class ExportFormats : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P (ExportFormats, IntegerDepthsKeptEverythingElseFloat)
{
    const auto& c = GetParam();
    const auto format = resolveExportFormat (c.bits, c.isFloat);
    EXPECT_EQ (format.bitsPerSample, c.expectedBits);
    EXPECT_EQ (format.isFloat, c.expectedFloat);
}

// Integer 16, 24 and 32 bits are kept as they are. Any other integer depth (8, 20, 40) and any
// float request resolve to 32-bit float.
INSTANTIATE_TEST_SUITE_P (Cases, ExportFormats,
                          ::testing::Values (FormatCase { 16, false, 16, false }, FormatCase { 24, false, 24, false },
                                             FormatCase { 32, false, 32, false }, FormatCase { 20, false, 32, true },
                                             FormatCase { 8, false, 32, true }, FormatCase { 40, false, 32, true },
                                             FormatCase { 16, true, 32, true }, FormatCase { 32, true, 32, true }));

// At 32 bits the code is the sample times 2^31, so 0.5 gives 2^30. Values at or beyond ±1 clamp to
// the int32 limits.
TEST (Dither, ThirtyTwoBitsIsExactAndClamped)
{
    Audio audio;
    audio.channels = { { 0.5f, 1.0f, -1.0f, 2.0f, -3.0f, 0.0f } };
    const auto codes = ditherToInt (audio, 32, 0);
    const std::vector<std::int32_t> expected { 1073741824, 2147483647, -2147483647 - 1, 2147483647, -2147483647 - 1, 0 };
    EXPECT_EQ (codes[0], expected);
}

// Codes are left-justified, so one 16-bit step is 2^16 = 65536. Dither on silence moves at most
// that one step up or down.
TEST (Dither, SilenceAtSixteenBitsGivesOnlyOneStepEitherWay)
{
    Audio silence;
    silence.channels.assign (2, std::vector<float> (4000, 0.0f));
    std::set<std::int32_t> seen;
    for (const auto& channel : ditherToInt (silence, 16, 0))
        seen.insert (channel.begin(), channel.end());
    EXPECT_EQ (seen, (std::set<std::int32_t> { -65536, 0, 65536 }));
}

struct LimitCase
{
    std::int32_t bits;
    float sample;
    std::int32_t largestCode;
    std::int32_t smallestCode;
};

class DitherLimits : public ::testing::TestWithParam<LimitCase>
{
};

TEST_P (DitherLimits, CodesNeverLeaveTheWidth)
{
    const auto& c = GetParam();
    Audio audio;
    audio.channels = { std::vector<float> (2000, c.sample), std::vector<float> (2000, -c.sample) };
    // Shifting right by 32 - bits recovers the code at the requested width; for 16 bits the shift
    // is 16.
    const std::int32_t shift = 32 - c.bits;
    for (const auto& channel : ditherToInt (audio, c.bits, 3))
        for (const auto value : channel)
        {
            EXPECT_LE (value >> shift, c.largestCode);
            EXPECT_GE (value >> shift, c.smallestCode);
            // The bits below the code must all be zero.
            EXPECT_EQ (value & ((std::int64_t { 1 } << shift) - 1), 0); // left-justified
        }
}

// Full-scale, just-under and over-range inputs, all with dither, must stay within the signed range
// of the width; for example, 1.5 at 8 bits clamps to 127 and -128.
INSTANTIATE_TEST_SUITE_P (Widths, DitherLimits,
                          ::testing::Values (LimitCase { 16, 1.0f, 32767, -32768 }, LimitCase { 24, 1.0f, 8388607, -8388608 },
                                             LimitCase { 16, 0.99999f, 32767, -32768 }, LimitCase { 8, 1.5f, 127, -128 }));

// Output depends only on the audio, width and seed.
TEST (Dither, SameArgumentsSameOutputOtherSeedOtherDither)
{
    const auto audio = testing::makeNoise (0.05, 44100.0, 2, 0.5, 4);
    const auto first = ditherToInt (audio, 16, 0);
    EXPECT_EQ (first, ditherToInt (audio, 16, 0));
    EXPECT_NE (first, ditherToInt (audio, 16, 1));
    // The generator runs on across channels: identical channels get different dither.
    Audio twin;
    twin.channels = { audio.channels[0], audio.channels[0] };
    const auto twins = ditherToInt (twin, 24, 0);
    EXPECT_NE (twins[0], twins[1]);
}

// A NaN sample comes out as code 0, while its neighbour converts normally.
TEST (Dither, NanSampleBecomesSilence)
{
    Audio audio;
    audio.channels = { { std::nanf (""), 0.5f } };
    const auto codes = ditherToInt (audio, 32, 0);
    EXPECT_EQ (codes[0][0], 0);
    EXPECT_EQ (codes[0][1], 1073741824);
}

} // namespace
} // namespace quorvel
