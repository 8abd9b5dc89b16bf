/*
 * Checks the band analysis under the EQ and the spectrum display. makeSpectrumBands lays out 30
 * bands from 40 Hz up to a top edge and maps them to FFT bin ranges. makeHannWindow and
 * fillWindowedFrame cut 4096-sample windowed frames at a hop of 1024 samples. averageBandSpectrum
 * averages band power over frames through a gate on how many frames carry power, and
 * buildSpectrumSet gathers the original, master and reference spectra. Expected values are either
 * pinned bin ranges or powers worked out exactly from the window values.
 */
#include "engine/SpectrumBands.h"

#include "MasterTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel {
namespace {

using Range = std::pair<std::uint64_t, std::uint64_t>;

struct BandCase
{
    double rate;
    double topEdgeHz;
    std::size_t band;
    Range expected;
};

class SpectrumBandTable : public ::testing::TestWithParam<BandCase>
{
};

TEST_P (SpectrumBandTable, BandsCoverTheRangeWithTheStatedBins)
{
    const auto& c = GetParam();
    const auto bands = makeSpectrumBands (c.rate);
    ASSERT_EQ (bands.centresHz.size(), 30u);
    // Thirty bands need thirty-one edges, with band b running from edge b to edge b + 1.
    ASSERT_EQ (bands.edgesHz.size(), 31u);
    ASSERT_EQ (bands.binRanges.size(), 30u);
    EXPECT_NEAR (bands.edgesHz.front(), 40.0, 1e-9);
    // The top edge is 16 kHz where the rate allows it. At 22050 Hz it drops to the Nyquist
    // frequency, 11025 Hz.
    EXPECT_NEAR (bands.edgesHz.back(), c.topEdgeHz, 1e-6);
    for (std::size_t b = 0; b < 30; ++b)
    {
        EXPECT_LT (bands.edgesHz[b], bands.edgesHz[b + 1]);
        EXPECT_GT (bands.binRanges[b].second, bands.binRanges[b].first) << "band " << b;
        // Ranges are half-open, and a 4096-point transform has 2049 bins from 0 Hz to Nyquist, so
        // the end index can be at most 2049.
        EXPECT_LE (bands.binRanges[b].second, 2049u);
        // Each centre is the geometric mean of its two edges.
        EXPECT_NEAR (bands.centresHz[b], std::sqrt (bands.edgesHz[b] * bands.edgesHz[b + 1]), 1e-9);
    }
    EXPECT_EQ (bands.binRanges[c.band], c.expected);
}

INSTANTIATE_TEST_SUITE_P (
    Rates, SpectrumBandTable,
    ::testing::Values (BandCase { 44100.0, 16000.0, 0, { 4, 5 } },
                       BandCase { 44100.0, 16000.0, 29, { 1218, 1487 } },
                       BandCase { 48000.0, 16000.0, 0, { 4, 5 } },
                       // Bands narrower than a bin borrow the nearest one, shared with a neighbour.
                       BandCase { 96000.0, 16000.0, 1, { 2, 3 } },
                       BandCase { 96000.0, 16000.0, 0, { 2, 3 } },
                       BandCase { 96000.0, 16000.0, 3, { 3, 4 } },
                       BandCase { 96000.0, 16000.0, 2, { 3, 4 } },
                       BandCase { 22050.0, 11025.0, 29, { 1699, 2049 } }));

TEST (SpectrumBands, HannWindowIsPeriodic)
{
    const auto w = makeHannWindow();
    ASSERT_EQ (w.size(), 4096u);
    // The periodic form divides by 4096 rather than 4095, so w[2048] peaks at exactly 1, w[1024]
    // is 0.5, and the last value stays above zero instead of returning to 0.
    EXPECT_EQ (w[0], 0.0);
    EXPECT_EQ (w[2048], 1.0);
    EXPECT_GT (w[4095], 0.0);
    EXPECT_NEAR (w[1024], 0.5, 1e-15);
}

TEST (SpectrumBands, FramesReadZerosOutsideTheSignal)
{
    const std::vector<float> x (3000, 1.0f);
    const auto w = makeHannWindow();
    // The frame is prefilled with 9s, so any slot the call fails to overwrite shows up.
    std::vector<Fft::Complex> frame (4096, { 9.0, 9.0 });
    fillWindowedFrame (x, 0, w, frame);
    // Frame 0 starts at sample −2048: its first 2048 slots fall before the signal and are zero,
    // and slot 2048 holds x[0] × w[2048] = 1.
    EXPECT_EQ (frame[2047].re, 0.0);
    EXPECT_EQ (frame[2048].re, 1.0);
    fillWindowedFrame (x, 1, w, frame); // starts at sample -1024
    EXPECT_EQ (frame[1023].re, 0.0);
    EXPECT_EQ (frame[1024].re, w[1024]);
    EXPECT_EQ (frame[1024 + 2999].re, w[1024 + 2999]);
    EXPECT_EQ (frame[1024 + 3000].re, 0.0);
    // Imaginary parts are zeroed, not left at the prefilled 9.
    EXPECT_EQ (frame[4095].im, 0.0);
}

TEST (SpectrumBands, EmptyAndSilentSignalsGiveThirtyZeros)
{
    const auto bands = makeSpectrumBands (44100.0);
    for (const auto& signal : { std::vector<float>(), std::vector<float> (10000, 0.0f) })
    {
        // Neither an empty nor a silent signal may give a NaN from dividing zero power by a frame
        // count.
        const auto powers = averageBandSpectrum (signal, bands);
        ASSERT_EQ (powers.size(), 30u);
        for (const double p : powers)
            EXPECT_EQ (p, 0.0);
    }
}

// An impulse of 1.0 puts w[k]² into every bin of each frame that holds it at offset k, so the
// band power of a frame is w² times the band's bin count and the gate's choice is exact.
struct GateCase
{
    std::vector<std::size_t> impulses;
    std::size_t expectedDivisor;
};

class SpectrumGate : public ::testing::TestWithParam<GateCase>
{
};

TEST_P (SpectrumGate, AveragesOnlyPassingFramesWhenAtLeastEightPass)
{
    const auto& c = GetParam();
    std::vector<float> x (20 * 1024, 0.0f); // 21 frames
    const auto w = makeHannWindow();
    double windowSquares = 0.0;
    for (const auto s : c.impulses)
    {
        x[s] = 1.0f;
        for (std::int64_t frame = 0; frame < 21; ++frame)
        {
            // Frame f starts at f × 1024 − 2048. For s = 10240, frames 9, 10 and 11 put the
            // impulse at offsets 3072, 2048 and 1024, and frame 12 puts it at offset 0, where the
            // window is zero. That gives the three passing frames of the first case.
            const std::int64_t offset = static_cast<std::int64_t> (s) - frame * 1024 + 2048;
            if (offset >= 0 && offset < 4096)
                windowSquares += w[static_cast<std::size_t> (offset)] * w[static_cast<std::size_t> (offset)];
        }
    }
    const auto bands = makeSpectrumBands (44100.0);
    const auto powers = averageBandSpectrum (x, bands);
    for (std::size_t b = 0; b < 30; ++b)
    {
        const auto bins = static_cast<double> (bands.binRanges[b].second - bands.binRanges[b].first);
        // The tolerance grows with the band's bin count, since the expected power does.
        EXPECT_NEAR (powers[b], bins * windowSquares / static_cast<double> (c.expectedDivisor), 1e-9 * bins) << b;
    }
}

// In the second case, the impulse at 4608 reaches non-zero window offsets in frames 3 to 6. The
// rule pinned here is to divide by all 21 frames while fewer than eight carry power, and by the
// passing count once eight or more do.
INSTANTIATE_TEST_SUITE_P (Cases, SpectrumGate,
                          ::testing::Values (GateCase { { 10240 }, 21 },            // 3 frames pass: all used
                                             GateCase { { 4608, 12288 }, 21 },      // 4 + 3 = 7 pass: all used
                                             GateCase { { 4608, 12800 }, 8 },       // 4 + 4 = 8 pass: only those
                                             GateCase { { 4096, 8192, 12288 }, 9 })); // 9 pass

TEST (SpectrumBands, LoudPassageInQuietFileIgnoresTheQuietFrames)
{
    const auto loud = testing::makeSine (1.0, 44100.0, 1, 1000.0, 0.5).channels[0];
    std::vector<float> padded (3 * loud.size(), 0.0f);
    // The sine fills the middle third of the buffer, with silence of the same length on each side.
    std::copy (loud.begin(), loud.end(), padded.begin() + static_cast<std::ptrdiff_t> (loud.size()));
    const auto bands = makeSpectrumBands (44100.0);
    const auto alone = averageBandSpectrum (loud, bands);
    const auto inQuiet = averageBandSpectrum (padded, bands);
    // The peak band comes from the sine measured alone, and that band is then compared in the
    // padded version.
    std::size_t peakBand = 0;
    for (std::size_t b = 0; b < 30; ++b)
        if (alone[b] > alone[peakBand])
            peakBand = b;
    // Averaged over every frame, the quiet two thirds would cut the power to about a third.
    EXPECT_GT (inQuiet[peakBand], 0.85 * alone[peakBand]);
}

TEST (SpectrumBands, SpectrumSetWithAndWithoutReference)
{
    const auto track = testing::makeNoise (0.5, 44100.0, 2, 0.1, 1);
    const auto reference = testing::makeNoise (0.5, 48000.0, 1, 0.2, 2);
    MasteringResult result;
    result.original.integratedLufs = -20.0;

    // The same audio serves as original and master, so their spectra must match. A null reference
    // gives an empty reference spectrum and a zero offset.
    const auto without = buildSpectrumSet (track, track, result, nullptr, -10.0);
    EXPECT_EQ (without.bandFrequenciesHz.size(), 30u);
    EXPECT_EQ (without.original.size(), 30u);
    EXPECT_EQ (without.original, without.master);
    EXPECT_TRUE (without.reference.empty());
    EXPECT_EQ (without.referenceOffsetDb, 0.0);

    const auto with = buildSpectrumSet (track, track, result, &reference, -12.5);
    EXPECT_EQ (with.reference.size(), 30u);
    // The offset is the original's integrated −20 minus the given −12.5, which is −7.5.
    EXPECT_DOUBLE_EQ (with.referenceOffsetDb, -7.5);

    // Without a reference loudness the reference spectrum is still measured, but the offset stays
    // 0.
    const auto unknownLoudness = buildSpectrumSet (track, track, result, &reference, std::nullopt);
    EXPECT_EQ (unknownLoudness.reference.size(), 30u);
    EXPECT_EQ (unknownLoudness.referenceOffsetDb, 0.0);
}

} // namespace
} // namespace quorvel
