/*
 * Tests the pure spectrum helpers: decibel conversion with a floor, axis label texts, the mapping
 * of frequency and level to plot coordinates, the level range with its grid lines and label
 * stride, and monotone cubic (PCHIP) interpolation with its end slopes. Each function takes plain
 * numbers or vectors and returns values, so every test compares against hand-computed results.
 */
#include "editor/SpectrumMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel {
namespace {

TEST (SpectrumMath, PowerToDbFloorsAtMinus120BeforeTheOffset)
{
    // Ten times log10 of the power, floored at -120 dB, then the offset is added. 1.0 gives 0 − 5
    // = -5 and 0.1 gives -15; zero, negative powers and 1e-13 (which would be -130) all give -120
    // − 5 = -125.
    const auto db = powerToDb ({ 1.0, 0.1, 0.0, -1.0, 1e-13 }, -5.0);
    const std::vector<double> expected { -5.0, -15.0, -125.0, -125.0, -125.0 };
    ASSERT_EQ (db.size(), expected.size());
    for (std::size_t i = 0; i < db.size(); ++i)
        EXPECT_NEAR (db[i], expected[i], 1e-12) << i;
}

TEST (SpectrumMath, FrequencyLabels)
{
    const struct { int hz; const char* label; } cases[] {
        { 50, "50" }, { 500, "500" }, { 999, "999" }, { 1000, "1k" }, { 1999, "1k" }, { 2000, "2k" }, { 10000, "10k" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatFrequencyLabel (c.hz), c.label) << c.hz;
}

TEST (SpectrumMath, LevelLabelsCarryAPlusAboveZero)
{
    EXPECT_EQ (formatLevelLabel (6), "+6");
    EXPECT_EQ (formatLevelLabel (0), "0");
    EXPECT_EQ (formatLevelLabel (-12), "-12");
}

TEST (SpectrumMath, AxesMapTheirEndsToThePlotEdges)
{
    // A 600 by 140 area leaves a 12 px margin at the right and 22 px at the bottom.
    const auto area = SpectrumPlotArea::forSize (600, 140);
    EXPECT_FLOAT_EQ (area.right, 588.0f);
    EXPECT_FLOAT_EQ (area.bottom, 118.0f);

    EXPECT_FLOAT_EQ (logFrequencyToX (40.0, area), 44.0f);
    EXPECT_FLOAT_EQ (logFrequencyToX (16000.0, area), 588.0f);
    // The axis is logarithmic, so the geometric mean of 40 Hz and 16 kHz, 800 Hz, lands halfway
    // between 44 and 588.
    EXPECT_NEAR (logFrequencyToX (std::sqrt (40.0 * 16000.0), area), 316.0f, 1e-3f);

    // The lowest level maps to the bottom edge at 118 and the highest to the top at 12.
    EXPECT_FLOAT_EQ (dbToY (-39.0, -39.0, 3.0, area), 118.0f);
    EXPECT_FLOAT_EQ (dbToY (3.0, -39.0, 3.0, area), 12.0f);
    EXPECT_TRUE (std::isfinite (dbToY (0.0, 0.0, 0.0, area))) << "an empty range must not divide by zero";
}

TEST (SpectrumMath, LevelRangeAndGridOfTheMinus35To0Example)
{
    // The values span -35 to 0. The range extends to -39 below and 3 above, and the grid lines
    // fall on the multiples of 6 inside it.
    const auto range = levelRangeOf ({ { 0.0, -12.0, -35.0 }, { -2.0, -20.0, -30.0 } });
    EXPECT_DOUBLE_EQ (range.lo, -39.0);
    EXPECT_DOUBLE_EQ (range.hi, 3.0);
    EXPECT_EQ (levelGridLines (range), (std::vector<int> { -36, -30, -24, -18, -12, -6, 0 }));
}

TEST (SpectrumMath, PlusSixLineOnlyWhenHiReachesSix)
{
    // With a top value of 3 the range reaches 6 and the +6 line appears; at 2.9 it stays below 6,
    // so the last line is 0.
    EXPECT_EQ (levelGridLines (levelRangeOf ({ { 0.0, -10.0 }, { 3.0 } })).back(), 6);
    EXPECT_EQ (levelGridLines (levelRangeOf ({ { 0.0, -10.0 }, { 2.9 } })).back(), 0);
}

TEST (SpectrumMath, LevelLabelsThinOutOnlyWhenTheirLinesCrowd)
{
    const struct
    {
        float spacing;
        int stride;
    } cases[] = {
        { 30.0f, 1 }, { 12.0f, 1 }, { 11.9f, 2 }, { 6.0f, 2 }, { 5.0f, 3 }, { 0.0f, 1 }, { 1e-9f, 1000 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (levelLabelStride (c.spacing), c.stride) << c.spacing;

    // −120…0 dB in the editor's 140 px plot: lines 5 px apart, labels 15 px apart.
    const auto area = SpectrumPlotArea::forSize (740, 140);
    // The plot runs from 12 to 118, which is 106 px for 127 dB. So 6 dB is about 5 px, and a
    // stride of 3 puts labels about 15 px apart.
    const float spacing = std::abs (dbToY (6.0, -124.0, 3.0, area) - dbToY (0.0, -124.0, 3.0, area));
    EXPECT_GE (spacing * (float) levelLabelStride (spacing), 12.0f);
}

TEST (SpectrumMath, LevelRangeSkipsValuesThatAreNotFinite)
{
    // NaN and both infinities are ignored, so only -6 and 0 count and the range is -10..3. With no
    // finite value at all there are no grid lines.
    const auto range = levelRangeOf ({ { std::nan (""), -6.0, HUGE_VAL }, { -HUGE_VAL, 0.0 } });
    EXPECT_DOUBLE_EQ (range.lo, -10.0);
    EXPECT_DOUBLE_EQ (range.hi, 3.0);

    EXPECT_TRUE (levelGridLines (levelRangeOf ({ { std::nan ("") } })).empty());
}

TEST (Pchip, EndSlopeCases)
{
    // The arguments are the two end intervals' widths, then their slopes. ((2·h0 + h1)·δ0 −
    // h0·δ1)/(h0 + h1) = (3 − 2)/2 = 0.5 here. With 4.0 the result is -0.5, opposite in sign to
    // δ0, so it becomes 0.
    EXPECT_DOUBLE_EQ (pchipEndSlope (1.0, 1.0, 1.0, 2.0), 0.5);  // three-point formula as is
    EXPECT_DOUBLE_EQ (pchipEndSlope (1.0, 1.0, 1.0, 4.0), 0.0);  // sign differs from the end interval
    // (3 + 5)/2 = 4 exceeds 3·δ0 = 3 while the two slopes differ in sign, so the result is clamped
    // to 3.
    EXPECT_DOUBLE_EQ (pchipEndSlope (1.0, 1.0, 1.0, -5.0), 3.0); // limited to 3·δ0 after a turn
    // (5·0.5 − 2·2)/3 = -0.5 is against δ0's sign, so it becomes 0. The next case gives (4·2 −
    // 0.5)/3 = 2.5 with no clamping.
    EXPECT_DOUBLE_EQ (pchipEndSlope (2.0, 1.0, 0.5, 2.0), 0.0);
    EXPECT_DOUBLE_EQ (pchipEndSlope (1.0, 2.0, 2.0, 0.5), 2.5);
}

TEST (Pchip, MatchesHandComputedValues)
{
    // Knots (0,0), (1,2), (3,3): slopes 2.5, 6/7 and 0.
    const auto v = pchipInterpolate ({ 0.0, 1.0, 3.0 }, { 0.0, 2.0, 3.0 }, { 0.5, 2.0, 0.0, 1.0, 3.0 });
    ASSERT_EQ (v.size(), 5u);
    EXPECT_NEAR (v[0], 1.205357142857143, 1e-12);
    EXPECT_NEAR (v[1], 2.714285714285714, 1e-12);
    EXPECT_DOUBLE_EQ (v[2], 0.0);
    EXPECT_DOUBLE_EQ (v[3], 2.0);
    EXPECT_DOUBLE_EQ (v[4], 3.0);
}

std::vector<double> evenlySpaced (double from, double to, int count)
{
    std::vector<double> q;
    for (int j = 0; j < count; ++j)
        q.push_back (from + j * (to - from) / (count - 1));
    return q;
}

TEST (Pchip, MonotoneDataGiveAMonotoneCurve)
{
    const std::vector<double> x { 0.0, 0.3, 1.0, 1.2, 3.0, 3.1 };
    const std::vector<double> y { -40.0, -39.0, -10.0, -9.9, 0.0, 0.0 };
    const auto v = pchipInterpolate (x, y, evenlySpaced (0.0, 3.1, 500));

    // The data never fall, including the flat last segment, so no interpolated value may drop
    // below its predecessor beyond rounding.
    for (std::size_t j = 1; j < v.size(); ++j)
        EXPECT_GE (v[j], v[j - 1] - 1e-12) << j;
}

TEST (Pchip, NoOvershootAtALocalMaximum)
{
    const std::vector<double> x { 0.0, 1.0, 2.0, 3.0 };
    const std::vector<double> y { -20.0, -2.0, -3.0, -30.0 };
    const auto v = pchipInterpolate (x, y, evenlySpaced (0.0, 3.0, 301));

    for (const auto value : v)
        EXPECT_LE (value, -2.0 + 1e-12);
    // Index 100 is the knot at x = 1, which is the maximum itself.
    EXPECT_DOUBLE_EQ (v[100], -2.0);
}

TEST (Pchip, TwoKnotsGiveAStraightLine)
{
    // With two knots the curve is the line y = -6 + 4·(x − 1), so 1.5 gives -4 and 2.75 gives 1.
    const auto v = pchipInterpolate ({ 1.0, 3.0 }, { -6.0, 2.0 }, { 1.0, 1.5, 2.0, 2.75, 3.0 });
    const std::vector<double> expected { -6.0, -4.0, -2.0, 1.0, 2.0 };
    for (std::size_t j = 0; j < v.size(); ++j)
        EXPECT_NEAR (v[j], expected[j], 1e-12) << j;
}

TEST (Pchip, QueriesOutsideTheKnotsTakeTheEndValues)
{
    // Queries are clamped to the end knots: -3 takes 5 and 10 takes 6.
    const auto v = pchipInterpolate ({ 0.0, 1.0, 2.0 }, { 5.0, 7.0, 6.0 }, { -3.0, 10.0 });
    EXPECT_EQ (v, (std::vector<double> { 5.0, 6.0 }));
}

TEST (Pchip, FewerThanTwoKnotsGiveZeros)
{
    // One zero is returned per query, whatever the query points are.
    EXPECT_EQ (pchipInterpolate ({ 1.0 }, { 4.0 }, { 0.0, 1.0, 2.0 }), (std::vector<double> { 0.0, 0.0, 0.0 }));
    EXPECT_EQ (pchipInterpolate ({}, {}, { 1.0 }), std::vector<double> { 0.0 });
}

TEST (Pchip, KnotAndValueVectorsOfDifferentLengthsUseTheCommonKnots)
{
    const std::vector<double> q { 0.0, 0.5, 1.0, 2.0 };
    const auto expected = pchipInterpolate ({ 0.0, 1.0 }, { 0.0, 2.0 }, q);
    // Only the first min(knots, values) entries are used, here two, so both calls match the
    // two-knot result.
    EXPECT_EQ (pchipInterpolate ({ 0.0, 1.0, 2.0, 3.0 }, { 0.0, 2.0 }, q), expected);
    EXPECT_EQ (pchipInterpolate ({ 0.0, 1.0 }, { 0.0, 2.0, 9.0, 9.0 }, q), expected);
}

} // namespace
} // namespace quorvel
