/*
 * Exercises analyseAndMaster end to end. Each test builds a source from the signal helpers and
 * runs it through master, which collects every progress value into a Run. It then checks the gain,
 * target shortfall, limiter use, ceiling, EQ curve and progress sequence of the returned
 * MasteringResult. Parameterised suites cover sources the driver refuses as unmeasurable, and a
 * progress callback that throws at each checkpoint. The expected progress runs 0.05, 0.25, 0.4,
 * then 0.4 plus 0.1 per limiter pass, then 0.9 and 1.0.
 */
#include "engine/MasteringDriver.h"

#include "engine/Loudness.h"
#include "engine/TruePeak.h"
#include "MasterTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace quorvel {
namespace {

// Compared byte for byte with the exception text, so the escaped bytes in the middle must match
// the driver's message exactly.
const char* const unmeasurable = "Loudness can't be measured \xe2\x80\x94 the file is shorter than 0.4 s or silent.";

// Holds the result, the mastered buffer and every progress value in the order the driver reported
// them.
struct Run
{
    MasteringResult result;
    Audio output;
    std::vector<float> progress;
};

// maxCorrectionDb is fixed at 3.0 so the reference test can check the cap; a null reference asks
// for no EQ curve, and normalize defaults to true.
Run master (const Audio& source, bool limiter, bool normalize = true, const Audio* reference = nullptr)
{
    Run run;
    MasteringOptions options;
    options.reference = reference;
    options.allowLimiter = limiter;
    options.normalizeToTarget = normalize;
    options.maxCorrectionDb = 3.0;
    // The callback only appends to run.progress during this call, so the list is complete when run
    // is returned.
    run.result = analyseAndMaster (source, run.output, options, [&run] (float p) { run.progress.push_back (p); });
    return run;
}

// No sample rate is set, so the Audio keeps its default; the length is seconds times 44100,
// truncated.
Audio silenceOf (double seconds, std::size_t channels)
{
    Audio audio;
    audio.channels.assign (channels, std::vector<float> (static_cast<std::size_t> (seconds * 44100.0), 0.0f));
    return audio;
}

// Takes the Audio by value, so the shared tone stays untouched across cases; index must lie inside
// every channel.
Audio withSample (Audio audio, std::size_t index, float value)
{
    for (auto& channel : audio.channels)
        channel[index] = value;
    return audio;
}

struct UnmeasurableCase
{
    const char* name;
    Audio source;
};

class UnmeasurableSource : public ::testing::TestWithParam<UnmeasurableCase>
{
};

// Every case must throw std::runtime_error with the exact text after exactly one 0.05 report. The
// output, pre-filled with a single 0.25 sample, must come back unchanged, which shows the driver
// wrote nothing.
TEST_P (UnmeasurableSource, EndsWithTheTextAfterTheFirstReport)
{
    Audio output;
    output.channels = { { 0.25f } };
    std::vector<float> progress;
    MasteringOptions options;
    options.normalizeToTarget = true;
    options.allowLimiter = true;
    try
    {
        analyseAndMaster (GetParam().source, output, options, [&progress] (float p) { progress.push_back (p); });
        // Reached only when the driver returns normally.
        FAIL() << "no error";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ (error.what(), unmeasurable);
    }
    EXPECT_EQ (progress, std::vector<float> { 0.05f });
    EXPECT_EQ (output.channels, (std::vector<std::vector<float>> { { 0.25f } }));
}

// Shared at namespace scope by the nan and infinity cases and by EmptyProgressIsAllowed.
const auto tone = testing::makeSine (1.0, 44100.0, 2, 440.0, 0.1);

// shortTone lasts 0.45 s, which is longer than the 0.4 s in the message, yet it is still refused.
// The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P (
    Cases, UnmeasurableSource,
    ::testing::Values (UnmeasurableCase { "silence", silenceOf (2.0, 2) },
                       UnmeasurableCase { "shortTone", testing::makeSine (0.45, 44100.0, 2, 440.0, 0.5) },
                       UnmeasurableCase { "oneSample", withSample (silenceOf (1.0 / 44100.0, 1), 0, 0.5f) },
                       UnmeasurableCase { "noChannels", Audio {} },
                       UnmeasurableCase { "nan", withSample (tone, 1000, std::numeric_limits<float>::quiet_NaN()) },
                       UnmeasurableCase { "infinity", withSample (tone, 1000, std::numeric_limits<float>::infinity()) }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// The clicks lift the true peak so far that reaching -14 LUFS would push it above -1 dBTP. Without
// the limiter, the gain stops at -1 minus the peak, and the unmet rest of the wanted gain is
// reported as targetMissedByLu.
TEST (MasteringDriver, QuietPeakySourceWithoutLimiterStopsAtTheCeiling)
{
    auto source = testing::makeSine (1.0, 44100.0, 2, 440.0, 0.1); // about -23 LUFS
    testing::addClicks (source, 5000, 11000, 0.5f);
    const double loudness = integratedLoudness (source);
    const double peak = truePeakDb (source);
    // The premise: the peak plus the gain that -14 LUFS would need lands above the ceiling.
    ASSERT_GT (peak + (-14.0 - loudness), -1.0);

    const auto run = master (source, false);
    EXPECT_DOUBLE_EQ (run.result.appliedGainDb, -1.0 - peak);
    ASSERT_TRUE (run.result.targetMissedByLu.has_value());
    // Shortfall equals wanted gain minus applied gain; for example, wanting +9 dB but getting +5
    // dB reports 4 LU.
    EXPECT_NEAR (*run.result.targetMissedByLu, (-14.0 - loudness) - (-1.0 - peak), 1e-9);
    EXPECT_LE (run.result.master.truePeakDbtp, -1.0);
    EXPECT_FALSE (run.result.limiterUsed);
    // No limiter means no per-pass reports, so 0.4 is followed directly by 0.9.
    EXPECT_EQ (run.progress, (std::vector<float> { 0.05f, 0.25f, 0.4f, 0.9f, 1.0f }));
}

// Turning a loud source down never meets the ceiling, so the gain is exactly the distance to -14
// LUFS and nothing is missed. The 0.011 tolerance covers the two-decimal rounding of
// integratedLufs.
TEST (MasteringDriver, LoudSourceWithoutLimiterIsTurnedDownToTheTarget)
{
    const auto source = testing::makeSine (1.0, 44100.0, 1, 440.0, 0.8); // about -5 LUFS
    const auto run = master (source, false);
    EXPECT_NEAR (run.result.appliedGainDb, -14.0 - integratedLoudness (source), 1e-12);
    EXPECT_FALSE (run.result.targetMissedByLu.has_value());
    EXPECT_NEAR (*run.result.master.integratedLufs, -14.0, 0.011);
    ASSERT_TRUE (run.result.targetLufs.has_value());
    EXPECT_EQ (run.result.ceilingDbtp, -1.0);
}

// With normalizeToTarget off there is no target. The loud sine is held to a -2 dBTP ceiling by
// gain alone, without the limiter. The quiet sine reports a -1 ceiling and zero gain, and its
// output is sample-identical to the input, so a quiet source is never raised.
TEST (MasteringDriver, WithoutTargetLoudSourceIsHeldUnderMinusTwoAndNeverRaised)
{
    const auto loud = testing::makeSine (1.0, 44100.0, 2, 440.0, 0.95);
    const auto run = master (loud, true, false);
    EXPECT_FALSE (run.result.targetLufs.has_value());
    EXPECT_EQ (run.result.ceilingDbtp, -2.0);
    EXPECT_NEAR (run.result.appliedGainDb, -2.0 - truePeakDb (loud), 1e-12);
    EXPECT_FALSE (run.result.targetMissedByLu.has_value());
    EXPECT_FALSE (run.result.limiterUsed);

    const auto quiet = testing::makeSine (1.0, 44100.0, 2, 440.0, 0.05);
    const auto quietRun = master (quiet, true, false);
    EXPECT_EQ (quietRun.result.ceilingDbtp, -1.0);
    EXPECT_EQ (quietRun.result.appliedGainDb, 0.0);
    EXPECT_EQ (quietRun.output.channels, quiet.channels);
}

// The clean tone reaches the target under the ceiling on the first pass, so exactly one 0.5 report
// appears before 0.9.
TEST (MasteringDriver, LimiterAllowedButNotNeededStopsAfterOnePass)
{
    const auto source = testing::makeSine (1.0, 44100.0, 2, 440.0, 0.1);
    const auto run = master (source, true);
    EXPECT_FALSE (run.result.limiterUsed);
    EXPECT_EQ (run.result.limiterGainReductionDb, 0.0);
    EXPECT_DOUBLE_EQ (run.result.appliedGainDb, -14.0 - integratedLoudness (source));
    EXPECT_EQ (run.progress, (std::vector<float> { 0.05f, 0.25f, 0.4f, 0.5f, 0.9f, 1.0f }));
}

// The pass count may vary, so only the first pass report (index 3) and the closing 0.9 are pinned.
// The output's true peak is re-measured here with a 1e-5 margin, alongside the reported, rounded
// value.
TEST (MasteringDriver, LimiterBringsPeakySourceToTargetUnderTheCeiling)
{
    auto source = testing::makeSine (1.0, 44100.0, 2, 440.0, 0.1);
    testing::addClicks (source, 5000, 11000, 0.5f);
    const auto run = master (source, true);
    EXPECT_TRUE (run.result.limiterUsed);
    EXPECT_GT (run.result.limiterGainReductionDb, 5.9);
    EXPECT_LE (run.result.master.truePeakDbtp, -1.0);
    EXPECT_LE (truePeakDb (run.output), -1.0 + 1e-5);
    EXPECT_FALSE (run.result.targetMissedByLu.has_value());
    EXPECT_NEAR (integratedLoudness (run.output), -14.0, 0.1);
    ASSERT_GE (run.progress.size(), 6u);
    EXPECT_EQ (run.progress[3], 0.5f);
    EXPECT_EQ (run.progress[run.progress.size() - 2], 0.9f);
}

// Pass k reports 0.4 plus 0.1 times k, so five passes fill indices 3 to 7 with 0.5 to 0.9,
// followed by 0.9 and 1.0, giving ten entries.
TEST (MasteringDriver, FivePassesThatAllMissReportTheShortfall)
{
    // Clicks alone: the limiter takes back every raise, so the loudness cannot follow the gain.
    auto source = silenceOf (1.0, 1);
    testing::addClicks (source, 100, 4410, 0.5f);
    const auto run = master (source, true);
    ASSERT_EQ (run.progress.size(), 10u);
    EXPECT_EQ (run.progress[8], 0.9f);
    EXPECT_EQ (run.progress[9], 1.0f);
    for (int pass = 1; pass <= 5; ++pass)
        EXPECT_EQ (run.progress[2 + static_cast<std::size_t> (pass)], static_cast<float> (pass) * 0.1f + 0.4f);
    EXPECT_TRUE (run.result.limiterUsed);
    ASSERT_TRUE (run.result.targetMissedByLu.has_value());
    // The shortfall is checked against the output's own measured loudness, not against the gain
    // that was asked for.
    EXPECT_NEAR (*run.result.targetMissedByLu, -14.0 - integratedLoudness (run.output), 1e-12);
    EXPECT_GT (*run.result.targetMissedByLu, 0.1);
}

// A 44.1 kHz tone against 48 kHz noise needs corrections far beyond 3 dB, so the largest
// correction clamps to exactly maxCorrectionDb and hitCap is set. The rate mismatch adds the
// reference finding last.
TEST (MasteringDriver, ReferenceGivesThirtyBandCurveAndCapFlag)
{
    const auto source = testing::makeSine (1.0, 44100.0, 2, 440.0, 0.1);
    const auto reference = testing::makeNoise (1.0, 48000.0, 2, 0.3, 8);
    const auto run = master (source, false, true, &reference);
    ASSERT_TRUE (run.result.eq.has_value());
    EXPECT_EQ (run.result.eq->bandFrequenciesHz.size(), 30u);
    EXPECT_EQ (run.result.eq->correctionsDb.size(), 30u);
    EXPECT_NEAR (run.result.eq->maxAbsCorrectionDb, 3.0, 1e-12); // a tone against noise: far past the cap
    EXPECT_TRUE (run.result.eq->hitCap);
    // Only the first 22 characters are compared, which leaves the rest of the message free.
    EXPECT_EQ (run.result.findings.back().substr (0, 22), "Reference is 48000 Hz,");

    Audio empty; // a reference without channels measures as silence
    const auto emptyRun = master (source, false, true, &empty);
    ASSERT_TRUE (emptyRun.result.eq.has_value());
    EXPECT_EQ (emptyRun.result.eq->correctionsDb.size(), 30u);
    // The EQ path keeps the output the same length as the source.
    EXPECT_EQ (emptyRun.output.channels[0].size(), source.channels[0].size());
}

// Six independent noise channels with near-full-scale clicks check that the limiter keeps every
// channel under the ceiling, not just a stereo pair.
TEST (MasteringDriver, SixChannelsAreMastered)
{
    auto source = testing::makeNoise (0.6, 44100.0, 6, 0.05, 12);
    testing::addClicks (source, 300, 7000, 0.9f);
    const auto run = master (source, true);
    EXPECT_EQ (run.output.channels.size(), 6u);
    EXPECT_EQ (run.result.master.numChannels, 6);
    EXPECT_LE (run.result.master.truePeakDbtp, -1.0);
}

// Not derived from std::exception, so passing this test shows the driver lets any thrown type
// reach the caller.
struct Stop
{
    float at;
};

class ProgressThrows : public ::testing::TestWithParam<float>
{
};

// The callback throws only when p equals a checkpoint exactly. Setting reference to the source
// also runs the EQ path before the limiter checkpoints.
TEST_P (ProgressThrows, WhateverItThrowsPassesThrough)
{
    auto source = testing::makeSine (1.0, 44100.0, 2, 440.0, 0.1);
    testing::addClicks (source, 5000, 11000, 0.5f);
    const float stopAt = GetParam();
    MasteringOptions options;
    options.allowLimiter = true;
    options.normalizeToTarget = true;
    options.maxCorrectionDb = 3.0;
    options.reference = &source;
    Audio output;
    EXPECT_THROW (analyseAndMaster (source, output, options,
                                    [stopAt] (float p)
                                    {
                                        if (p == stopAt)
                                            throw Stop { p };
                                    }),
                  Stop);
}

// These are the values the clicky source reports; 0.5 is its first limiter pass.
INSTANTIATE_TEST_SUITE_P (Checkpoints, ProgressThrows, ::testing::Values (0.05f, 0.25f, 0.4f, 0.5f, 0.9f, 1.0f));

// An empty std::function as progress must be accepted without being called.
TEST (MasteringDriver, EmptyProgressIsAllowed)
{
    Audio output;
    MasteringOptions options;
    options.normalizeToTarget = true;
    const auto result = analyseAndMaster (tone, output, options, {});
    EXPECT_TRUE (result.master.integratedLufs.has_value());
}

} // namespace
} // namespace quorvel
