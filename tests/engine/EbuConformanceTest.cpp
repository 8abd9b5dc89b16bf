/*
 * Measures the integrated loudness and loudness range of sine signals, built by sineSegments from
 * segment lists, at several sample rates, and compares each named case with its expected value.
 * Integrated results must fall within 0.1 of the expected value and just below it; range results
 * are allowed 1.0 either way. One case also checks the exact figure that measureAudio reports.
 */
#include "engine/Loudness.h"
#include "engine/Measure.h"

#include "MeasureTestSignals.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using measuretest::Segment;
using measuretest::sineSegments;

struct ConformanceCase
{
    const char* name;
    std::vector<Segment> segments;
    // The expected result is integrated loudness for integratedCases and loudness range for
    // rangeCases.
    double expected;
};

const std::vector<ConformanceCase>& integratedCases()
{
    // In the single-segment cases the expected result equals the segment's first number: −23 gives
    // −23 and −33 gives −33.
    static const std::vector<ConformanceCase> cases {
        { "3341-1", { { -23.0, 20.0 } }, -23.0 },
        { "3341-2", { { -33.0, 20.0 } }, -33.0 },
        { "3341-3", { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } }, -23.0 },
        { "3341-4", { { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } }, -23.0 },
        { "3341-5", { { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } }, -23.0 },
    };
    return cases;
}

const std::vector<ConformanceCase>& rangeCases()
{
    static const std::vector<ConformanceCase> cases {
        { "3342-1", { { -20.0, 20.0 }, { -30.0, 20.0 } }, 10.0 },
        { "3342-2", { { -20.0, 20.0 }, { -15.0, 20.0 } }, 5.0 },
        { "3342-3", { { -40.0, 20.0 }, { -20.0, 20.0 } }, 20.0 },
        { "3342-4", { { -50.0, 20.0 }, { -35.0, 20.0 }, { -20.0, 20.0 }, { -35.0, 20.0 }, { -50.0, 20.0 } }, 15.0 },
    };
    return cases;
}

class IntegratedLoudnessConformance : public testing::TestWithParam<double>
{
};

TEST_P (IntegratedLoudnessConformance, Tech3341Cases)
{
    for (const auto& c : integratedCases())
    {
        SCOPED_TRACE (c.name);
        const double lufs = integratedLoudness (sineSegments (c.segments, GetParam()));
        EXPECT_NEAR (lufs, c.expected, 0.1);
        // The unity-gain high pass reads a few hundredths low; far lower points at a fault.
        EXPECT_LT (lufs, c.expected);
        // With the line above, the result must lie strictly between expected − 0.08 and expected.
        EXPECT_GT (lufs, c.expected - 0.08);
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, IntegratedLoudnessConformance, testing::Values (44100.0, 48000.0, 96000.0));

class LoudnessRangeConformance : public testing::TestWithParam<double>
{
};

TEST_P (LoudnessRangeConformance, Tech3342Cases)
{
    for (const auto& c : rangeCases())
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (loudnessRange (sineSegments (c.segments, GetParam())), c.expected, 1.0);
    }
}

// Range cases run at two rates, the integrated cases at three.
INSTANTIATE_TEST_SUITE_P (Rates, LoudnessRangeConformance, testing::Values (44100.0, 48000.0));

TEST (EbuConformance, ReportedValueOfCase1At44100)
{
    const Measurements m = measureAudio (sineSegments ({ { -23.0, 20.0 } }, 44100.0));
    ASSERT_TRUE (m.integratedLufs.has_value());
    // EXPECT_EQ on a double, so the reported value must be exactly −23.04, which lies inside the
    // −23.08 .. −23 band allowed for the raw result.
    EXPECT_EQ (*m.integratedLufs, -23.04);
}

} // namespace
} // namespace quorvel
