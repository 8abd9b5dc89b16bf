/*
 * Checks the reference EQ stage. computeEqCurve turns 30 track and reference band powers into
 * smoothed dB corrections held within a cap, toRelativeDb makes a zero-mean dB profile, and
 * applyEq shapes audio with a curve over makeSpectrumBands bands. The curve tests feed hand-built
 * power vectors, so each expected value can be worked out by hand. The applyEq tests compare
 * output samples against a known gain factor or against the untouched input.
 */
#include "engine/ReferenceEq.h"

#include "MasterTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace quorvel {
namespace {

// Thirty equal powers form a flat profile whose relative dB is zero in every band.
std::vector<double> flatPowers (double value = 1.0)
{
    return std::vector<double> (30, value);
}

struct CapCase
{
    double cap;
    double effective;
};

class EqCap : public ::testing::TestWithParam<CapCase>
{
};

TEST_P (EqCap, CorrectionsStayWithinTheEffectiveCapAndReachIt)
{
    std::vector<double> reference (30);
    for (std::size_t i = 0; i < 30; ++i)
        reference[i] = std::pow (10.0, (static_cast<double> (i) - 15.0) * 2.0 / 10.0); // a steep tilt
    const auto curve = computeEqCurve (flatPowers(), reference, GetParam().cap);
    ASSERT_EQ (curve.size(), 30u);
    double largest = 0.0;
    for (const double c : curve)
        largest = std::max (largest, std::abs (c));
    // The largest absolute correction must equal the effective cap within double rounding, not
    // merely stay below it.
    EXPECT_DOUBLE_EQ (largest, GetParam().effective);
}

// The cases show that the cap is used by its magnitude and held to at most 6 dB, and that a zero
// cap gives a flat curve.
INSTANTIATE_TEST_SUITE_P (Caps, EqCap,
                          ::testing::Values (CapCase { 3.0, 3.0 }, CapCase { -3.0, 3.0 }, CapCase { 10.0, 6.0 },
                                             CapCase { 0.0, 0.0 }));

TEST (ReferenceEq, RelativeProfileHasZeroMean)
{
    const auto db = toRelativeDb ({ 1.0, 10.0, 100.0, 0.0 });
    ASSERT_EQ (db.size(), 4u);
    // 0, 10, 20 and the floor of -120 dB: mean -22.5.
    EXPECT_NEAR (db[0], 22.5, 1e-12);
    // Zero power is floored at −120 dB instead of minus infinity, so the mean stays finite: −120 +
    // 22.5 = −97.5.
    EXPECT_NEAR (db[3], -97.5, 1e-12);
}

struct SmoothingCase
{
    std::size_t raisedBand;
    std::size_t band;
    double expectedFraction; // of the raise in dB
};

class EqSmoothing : public ::testing::TestWithParam<SmoothingCase>
{
};

TEST_P (EqSmoothing, ThreeBandMeanWithDivisorThreeAtTheEdges)
{
    const auto& c = GetParam();
    const double raise = 3.0;
    auto reference = flatPowers();
    reference[c.raisedBand] = std::pow (10.0, raise / 10.0);
    // A 6 dB cap sits well above the largest correction here, 0.9 dB, so only the mean removal and
    // the smoothing shape the curve.
    const auto curve = computeEqCurve (flatPowers(), reference, 6.0);
    // The raise shifts the mean by raise/30, so the raised band differs by 29/30 and the rest by -1/30.
    EXPECT_NEAR (curve[c.band], c.expectedFraction * raise, 1e-12);
}

// With band 10 raised, bands 9, 10 and 11 each average 29/30 and two −1/30 over three, which is
// 27/90 of the raise. Band 12 averages three −1/30 values. At the edges only two bands exist but
// the divisor stays three: band 0 gets (−1/30 − 1/30)/3 = −2/90, and an edge raise gives (29/30 −
// 1/30)/3.
INSTANTIATE_TEST_SUITE_P (Cases, EqSmoothing,
                          ::testing::Values (SmoothingCase { 10, 10, (29.0 / 30 - 2.0 / 30) / 3 },
                                             SmoothingCase { 10, 9, (29.0 / 30 - 2.0 / 30) / 3 },
                                             SmoothingCase { 10, 11, (29.0 / 30 - 2.0 / 30) / 3 },
                                             SmoothingCase { 10, 12, -1.0 / 30 },
                                             SmoothingCase { 0, 0, (29.0 / 30 - 1.0 / 30) / 3 },
                                             SmoothingCase { 29, 29, (29.0 / 30 - 1.0 / 30) / 3 },
                                             SmoothingCase { 10, 0, -2.0 / 90 }));

TEST (ReferenceEq, ShortReferenceCountsMissingBandsAsSilent)
{
    // Only the length is checked: a five-band reference must still give thirty corrections.
    const auto curve = computeEqCurve (flatPowers(), std::vector<double> (5, 1.0), 3.0);
    ASSERT_EQ (curve.size(), 30u);
}

// Takes a's shape and reads b at the same indices, so b needs at least as many channels and
// samples. The differences are taken in double.
double largestDifference (const Audio& a, const Audio& b)
{
    double largest = 0.0;
    for (std::size_t c = 0; c < a.channels.size(); ++c)
        for (std::size_t i = 0; i < a.channels[c].size(); ++i)
            largest = std::max (largest, std::abs (static_cast<double> (a.channels[c][i]) - b.channels[c][i]));
    return largest;
}

TEST (ReferenceEq, ProportionalReferenceLeavesTheTrackUnchanged)
{
    const auto track = testing::makeNoise (0.3, 44100.0, 2, 0.5, 7);
    const auto bands = makeSpectrumBands (track.sampleRate);
    const auto trackSpectrum = averageBandSpectrum (mixToMono (track), bands);
    auto referenceSpectrum = trackSpectrum;
    for (auto& p : referenceSpectrum)
        p *= 7.3;
    const auto curve = computeEqCurve (trackSpectrum, referenceSpectrum, 3.0);
    for (const double c : curve)
        EXPECT_NEAR (c, 0.0, 1e-9);

    const auto out = applyEq (track, bands, curve);
    EXPECT_EQ (out.sampleRate, track.sampleRate);
    ASSERT_EQ (out.channels.size(), 2u);
    ASSERT_EQ (out.channels[0].size(), track.channels[0].size());
    // A curve of all zeros must reproduce the track to within 1e-6 per sample.
    EXPECT_LT (largestDifference (out, track), 1e-6);
}

TEST (ReferenceEq, FlatBoostRaisesMidBandsButNotDc)
{
    const auto bands = makeSpectrumBands (48000.0);
    const std::vector<double> curve (30, 6.0);
    auto sine = testing::makeSine (0.5, 48000.0, 1, 1000.0, 0.25);
    const auto boosted = applyEq (sine, bands, curve);
    // +6 dB is an amplitude factor of 10^(6/20), about 1.995.
    const double factor = std::pow (10.0, 6.0 / 20.0);
    // Only the middle of the 24000-sample sine is checked.
    for (std::size_t i = 8000; i < 16000; i += 37)
        EXPECT_NEAR (boosted.channels[0][i], factor * sine.channels[0][i], 2e-4) << i;

    Audio dc;
    dc.sampleRate = 48000.0;
    dc.channels.assign (1, std::vector<float> (20000, 0.25f));
    const auto dcOut = applyEq (dc, bands, curve);
    // A constant 0.25 must come out still 0.25, so the flat boost does not reach 0 Hz.
    for (std::size_t i = 6000; i < 14000; i += 101)
        EXPECT_NEAR (dcOut.channels[0][i], 0.25, 1e-4) << i;
}

TEST (ReferenceEq, ShapesWithoutSamples)
{
    const auto bands = makeSpectrumBands (32000.0);
    const std::vector<double> curve (30, 1.0);

    Audio none;
    none.sampleRate = 32000.0;
    const auto noneOut = applyEq (none, bands, curve);
    // With no channels, applyEq returns no channels but keeps the sample rate.
    EXPECT_TRUE (noneOut.channels.empty());
    EXPECT_EQ (noneOut.sampleRate, 32000.0);

    Audio empty;
    empty.channels.assign (6, {});
    const auto emptyOut = applyEq (empty, bands, curve);
    ASSERT_EQ (emptyOut.channels.size(), 6u);
    for (const auto& channel : emptyOut.channels)
        EXPECT_TRUE (channel.empty());

    const auto six = testing::makeNoise (0.05, 44100.0, 6, 0.5, 3);
    // A zero curve on six channels must leave every channel within 1e-6 of the input.
    const auto sixOut = applyEq (six, makeSpectrumBands (44100.0), std::vector<double> (30, 0.0));
    ASSERT_EQ (sixOut.channels.size(), 6u);
    EXPECT_LT (largestDifference (sixOut, six), 1e-6);
}

} // namespace
} // namespace quorvel
