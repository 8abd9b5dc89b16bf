/*
 * Checks measureAudio, buildFindings, roundTo and formatString against signals from
 * MeasureTestSignals.h. Measurement fields are compared with the loudness and peak functions
 * rounded to two decimals. The edge cases pinned are loudness and range minimum lengths, silence
 * and empty buffers at the -240 floor, NaN and infinity, odd rates and ragged channels. Findings
 * tests fill Measurements by hand, so only the finding rules, their exact texts, strict thresholds
 * and order are under test.
 */
#include "engine/Loudness.h"
#include "engine/Measure.h"
#include "engine/TruePeak.h"

#include "MeasureTestSignals.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace quorvel {
namespace {

using measuretest::constantAudio;
using measuretest::sineSegments;
using measuretest::whiteNoise;

// Tests prepend the clipped-sample count as text, for example "3".
const std::string clippedText = " samples reach or exceed 0 dBFS \u2014 the original is already clipped. Turning it "
                                "down doesn't fix that, it only delivers the distortion more quietly.";

// Values that raise no finding on their own, so each test changes only the field it studies.
Measurements quietStereo()
{
    Measurements m;
    m.durationSeconds = 10.0;
    m.sampleRate = 44100.0;
    m.numChannels = 2;
    m.truePeakDbtp = -3.0;
    return m;
}

// Halves go away from zero: 0.125 is exact in binary and gives 0.13, not 0.12. -23.0449 gives
// -23.04, so the value is rounded once, not step by step. Infinity and NaN pass through unchanged.
TEST (RoundTo, HalvesGoAwayFromZero)
{
    EXPECT_EQ (roundTo (0.125, 2), 0.13);
    EXPECT_EQ (roundTo (-0.125, 2), -0.13);
    EXPECT_EQ (roundTo (2.5, 0), 3.0);
    EXPECT_EQ (roundTo (-23.0449, 2), -23.04);
    EXPECT_EQ (roundTo (0.0000005, 6), 0.000001);
    EXPECT_EQ (roundTo (0.9995, 3), 1.0) << "0.9995 is stored just above the half";
    EXPECT_EQ (roundTo (-std::numeric_limits<double>::infinity(), 2), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE (std::isnan (roundTo (std::nan (""), 2)));
}

// The right channel becomes half the sine plus 0.01. The sample peak of -10 dBFS then comes from
// the left channel's louder segment, and the 0.01 offset is the right channel's mean, since 1 kHz
// at 48 kHz fills whole cycles. Scaling and offset leave the correlation at 1.0 after rounding.
TEST (MeasureAudio, FillsEveryFieldOfANormalStereoFile)
{
    Audio audio = sineSegments ({ { -20.0, 2.0 }, { -10.0, 2.0 } }, 48000.0);
    for (auto& sample : audio.channels[1])
        sample = sample * 0.5f + 0.01f;
    const Measurements m = measureAudio (audio);
    EXPECT_EQ (m.durationSeconds, 4.0);
    EXPECT_EQ (m.sampleRate, 48000.0);
    EXPECT_EQ (m.numChannels, 2);
    ASSERT_TRUE (m.integratedLufs.has_value());
    EXPECT_EQ (*m.integratedLufs, roundTo (integratedLoudness (audio), 2));
    ASSERT_TRUE (m.loudnessRangeLu.has_value());
    EXPECT_EQ (*m.loudnessRangeLu, roundTo (loudnessRange (audio), 2));
    EXPECT_EQ (m.truePeakDbtp, roundTo (truePeakDb (audio), 2));
    EXPECT_NEAR (m.samplePeakDbfs, -10.0, 0.01);
    EXPECT_NEAR (m.dcOffset, 0.01, 1e-6);
    ASSERT_TRUE (m.correlation.has_value());
    EXPECT_EQ (*m.correlation, 1.0);
}

TEST (MeasureAudio, LoudnessNeedsHalfASecondAndRangeThreeSeconds)
{
    const Measurements short045 = measureAudio (whiteNoise (2, 19845, 0.3, 1)); // 0.45 s: one block fits
    EXPECT_FALSE (short045.integratedLufs.has_value());

    const Measurements halfSecond = measureAudio (whiteNoise (2, 22050, 0.3, 1));
    EXPECT_TRUE (halfSecond.integratedLufs.has_value());

    const Audio almostThree = whiteNoise (2, 127890, 0.3, 1); // 2.9 s
    const Measurements m = measureAudio (almostThree);
    EXPECT_TRUE (m.integratedLufs.has_value());
    EXPECT_FALSE (m.loudnessRangeLu.has_value());
    const auto findings = buildFindings (almostThree, m, nullptr);
    ASSERT_FALSE (findings.empty());
    EXPECT_EQ (findings[0], "File is only 2.9 s long \u2014 LUFS and LRA are barely meaningful.");

    EXPECT_TRUE (measureAudio (whiteNoise (2, 132300, 0.3, 1)).loudnessRangeLu.has_value());
}

// 441000 samples is 10 s, so even the short-file finding stays away; silent peaks sit at the -240
// floor.
TEST (MeasureAudio, StereoSilenceHasNoLoudnessAndNoFindings)
{
    const Audio silence = constantAudio (2, 441000, 0.0f);
    const Measurements m = measureAudio (silence);
    EXPECT_FALSE (m.integratedLufs.has_value());
    EXPECT_FALSE (m.loudnessRangeLu.has_value());
    EXPECT_EQ (m.samplePeakDbfs, -240.0);
    EXPECT_EQ (m.truePeakDbtp, -240.0);
    EXPECT_EQ (m.dcOffset, 0.0);
    EXPECT_FALSE (m.correlation.has_value());
    EXPECT_TRUE (buildFindings (silence, m, nullptr).empty());
}

// A negated copy gives -1 and an identical copy gives 1, and the mono finding prints three
// decimals. A silent channel, or a single sample, leaves the correlation absent; two samples are
// enough.
TEST (MeasureAudio, CorrelationOfMirroredIdenticalAndSilentChannels)
{
    Audio mirrored = whiteNoise (1, 2000, 0.5, 2);
    mirrored.channels.push_back (mirrored.channels[0]);
    for (auto& sample : mirrored.channels[1])
        sample = -sample;
    EXPECT_EQ (measureAudio (mirrored).correlation, -1.0);

    Audio identical = whiteNoise (1, 2000, 0.5, 2);
    identical.channels.push_back (identical.channels[0]);
    const Measurements same = measureAudio (identical);
    EXPECT_EQ (same.correlation, 1.0);
    const auto findings = buildFindings (identical, same, nullptr);
    ASSERT_FALSE (findings.empty());
    EXPECT_EQ (findings.back(), "L/R correlation 1.000 \u2014 the file is practically mono.");

    Audio oneSilent = whiteNoise (2, 2000, 0.5, 2);
    oneSilent.channels[1].assign (2000, 0.0f);
    EXPECT_FALSE (measureAudio (oneSilent).correlation.has_value());

    EXPECT_FALSE (measureAudio (whiteNoise (2, 1, 0.5, 2)).correlation.has_value()) << "one sample";
    EXPECT_TRUE (measureAudio (whiteNoise (2, 2, 0.5, 2)).correlation.has_value()) << "two samples";
}

// Each finding becomes a failure carrying its text, so any finding at all fails the test.
TEST (MeasureAudio, ThreeChannelsGetNeitherCorrelationNorTheMonoFinding)
{
    const Audio three = whiteNoise (3, 44100 * 4, 0.05, 5);
    const Measurements m = measureAudio (three);
    EXPECT_EQ (m.numChannels, 3);
    EXPECT_FALSE (m.correlation.has_value());
    for (const auto& finding : buildFindings (three, m, nullptr))
        ADD_FAILURE() << finding;
}

// An Audio without channels still gets the short-file finding, printed as 0.0 s. For a single
// sample of -0.5, the peak is 20 times log10 of 0.5, about -6.02, and dcOffset is 0.5, the
// magnitude of the mean.
TEST (MeasureAudio, EmptyAndTinyAudioNeverFail)
{
    const Measurements none = measureAudio (Audio {});
    EXPECT_EQ (none.durationSeconds, 0.0);
    EXPECT_EQ (none.numChannels, 0);
    EXPECT_EQ (none.truePeakDbtp, -240.0);
    EXPECT_EQ (none.samplePeakDbfs, -240.0);
    EXPECT_FALSE (none.integratedLufs.has_value());
    EXPECT_EQ (buildFindings (Audio {}, none, nullptr),
               std::vector<std::string> { "File is only 0.0 s long \u2014 LUFS and LRA are barely meaningful." });

    Audio empty;
    empty.channels.assign (2, {});
    const Measurements zero = measureAudio (empty);
    EXPECT_EQ (zero.numChannels, 2);
    EXPECT_EQ (zero.dcOffset, 0.0);
    EXPECT_FALSE (zero.correlation.has_value());

    const Measurements one = measureAudio (constantAudio (1, 1, -0.5f));
    EXPECT_NEAR (one.samplePeakDbfs, -6.02, 1e-9);
    EXPECT_EQ (one.dcOffset, 0.5);
}

// One NaN and one infinity remove loudness and range and drive both peaks and the DC offset to
// +inf. The infinity counts as one clipped sample. In the all-NaN buffer, NaN raises neither peak
// nor offset. Amplitude 1e30 gives a sample peak near 20 times 30, which is 600 dB, and still a
// loudness value.
TEST (MeasureAudio, NotANumberAndInfinityGiveDefinedValues)
{
    Audio audio = whiteNoise (2, 44100 * 4, 0.3, 6);
    audio.channels[0][5] = std::nanf ("");
    audio.channels[1][9] = INFINITY;
    const Measurements m = measureAudio (audio);
    EXPECT_FALSE (m.integratedLufs.has_value());
    EXPECT_FALSE (m.loudnessRangeLu.has_value());
    EXPECT_EQ (m.samplePeakDbfs, std::numeric_limits<double>::infinity());
    EXPECT_EQ (m.truePeakDbtp, std::numeric_limits<double>::infinity());
    EXPECT_EQ (m.dcOffset, std::numeric_limits<double>::infinity()); // the NaN channel's mean never wins
    EXPECT_FALSE (m.correlation.has_value());
    const auto findings = buildFindings (audio, m, nullptr);
    ASSERT_EQ (findings.size(), 3u);
    EXPECT_EQ (findings[0], "1" + clippedText);
    EXPECT_EQ (findings[1], "True peak is +inf dBTP \u2014 intersample overs in the original.");

    Audio nanOnly = constantAudio (2, 1000, std::nanf (""));
    const Measurements n = measureAudio (nanOnly);
    EXPECT_EQ (n.samplePeakDbfs, -240.0);
    EXPECT_EQ (n.dcOffset, 0.0);
    EXPECT_FALSE (n.correlation.has_value());

    Audio huge = whiteNoise (2, 44100, 1e30, 6);
    const Measurements h = measureAudio (huge);
    EXPECT_GT (h.samplePeakDbfs, 590.0);
    EXPECT_TRUE (h.integratedLufs.has_value());
}

// Zero, negative, NaN, tiny and huge rates must still give finite or absent values. Findings are
// built with the audio as its own reference, only to show the call completes.
TEST (MeasureAudio, OddSampleRatesGiveDefinedValues)
{
    for (double rate : { 0.0, -44100.0, std::nan (""), 1.0, 1e-300, 1e300 })
    {
        SCOPED_TRACE (rate);
        Audio audio = whiteNoise (2, 5000, 0.5, 3);
        audio.sampleRate = rate;
        const Measurements m = measureAudio (audio);
        EXPECT_TRUE (! m.integratedLufs.has_value() || std::isfinite (*m.integratedLufs));
        EXPECT_TRUE (std::isfinite (m.truePeakDbtp));
        (void) buildFindings (audio, m, &audio);
    }
}

// Truncating the right channel to 10 samples removes the correlation. A right channel longer than
// the left is measured only over the common length, so 100 extra samples leave it unchanged.
TEST (MeasureAudio, ShorterRightChannelIsNotReadPastItsEnd)
{
    Audio ragged = whiteNoise (2, 1000, 0.5, 8);
    Audio longer = ragged;
    ragged.channels[1].resize (10);
    const Measurements m = measureAudio (ragged);
    EXPECT_FALSE (m.correlation.has_value());

    // A longer right channel: the first samples of both are correlated.
    const auto equal = measureAudio (longer).correlation;
    longer.channels[1].insert (longer.channels[1].end(), 100, 0.9f);
    EXPECT_EQ (measureAudio (longer).correlation, equal);
}

// 1.0, -1.0 and 7.5 count, but 0.99999994f, just below full scale, does not, giving 3. The 4 s
// length keeps the short-file finding away.
TEST (Findings, ClippingCountsFullScaleButNotJustBelow)
{
    Audio audio = constantAudio (2, 44100 * 4, 0.0f);
    audio.channels[0][10] = 1.0f;
    audio.channels[1][20] = -1.0f;
    audio.channels[0][30] = 0.99999994f;
    audio.channels[1][40] = 7.5f;
    const Measurements m = quietStereo();
    const auto findings = buildFindings (audio, m, nullptr);
    ASSERT_EQ (findings.size(), 1u);
    EXPECT_EQ (findings[0], "3" + clippedText);
}

// Exactly 0.0 dBTP, 0.001 DC and 0.97 correlation raise nothing, while values just above each
// raise a finding. The texts show two signed decimals for true peak, four for DC and three for
// correlation.
TEST (Findings, ThresholdsAreStrict)
{
    const Audio quiet = constantAudio (2, 16, 0.0f);

    Measurements m = quietStereo();
    m.truePeakDbtp = 0.0; // a true peak below +0.005 dBTP rounds to this
    m.dcOffset = 0.001;
    m.correlation = 0.97;
    EXPECT_TRUE (buildFindings (quiet, m, nullptr).empty());

    m.truePeakDbtp = 0.01;
    m.dcOffset = 0.0011;
    m.correlation = 0.971;
    EXPECT_EQ (buildFindings (quiet, m, nullptr),
               (std::vector<std::string> { "True peak is +0.01 dBTP \u2014 intersample overs in the original.",
                                           "DC offset of 0.0011 \u2014 costs headroom, should be fixed in the mix.",
                                           "L/R correlation 0.971 \u2014 the file is practically mono." }));
}

// Pins the full order: length, clipping, true peak, DC, mono, correlation, reference rate. A true
// peak of 0.006 prints as +0.01.
TEST (Findings, EveryFindingInItsOrder)
{
    Audio audio = constantAudio (1, 44100, 0.0f, 44100.0);
    audio.channels[0][0] = 1.0f;
    Audio reference = constantAudio (2, 10, 0.0f, 48000.0);

    Measurements m;
    m.durationSeconds = 1.0;
    m.sampleRate = 44100.0;
    m.numChannels = 1;
    m.truePeakDbtp = 0.006;
    m.dcOffset = 0.25;
    m.correlation = 0.99; // only ever present for stereo; here it shows the order
    const auto findings = buildFindings (audio, m, &reference);
    EXPECT_EQ (findings,
               (std::vector<std::string> {
                   "File is only 1.0 s long \u2014 LUFS and LRA are barely meaningful.",
                   "1" + clippedText,
                   "True peak is +0.01 dBTP \u2014 intersample overs in the original.",
                   "DC offset of 0.2500 \u2014 costs headroom, should be fixed in the mix.",
                   "Mono file \u2014 stereo measurements (correlation) are skipped.",
                   "L/R correlation 0.990 \u2014 the file is practically mono.",
                   "Reference is 48000 Hz, track is 44100 Hz \u2014 the spectra are still compared, but the band "
                   "edges are not identical." }));
}

// Equal rates give no finding. A NaN rate compares unequal to every rate, so it raises the finding
// and prints as "nan".
TEST (Findings, ReferenceRateMustMatchExactly)
{
    const Audio track = constantAudio (2, 16, 0.0f, 44100.0);
    const Measurements m = quietStereo();
    Audio reference = constantAudio (2, 16, 0.0f, 44100.0);
    EXPECT_TRUE (buildFindings (track, m, &reference).empty());
    reference.sampleRate = std::nan ("");
    ASSERT_EQ (buildFindings (track, m, &reference).size(), 1u);
    EXPECT_EQ (buildFindings (track, m, &reference)[0].rfind ("Reference is nan Hz, track is 44100 Hz", 0), 0u);
}

// Output is cut to 511 bytes and otherwise follows printf formats, so +.2f of 0.004 gives +0.00.
TEST (FormatString, CutsAt511BytesAndKeepsThePoint)
{
    const std::string longText (600, 'x');
    const std::string formatted = formatString ("%s", longText.c_str());
    EXPECT_EQ (formatted, std::string (511, 'x'));
    EXPECT_EQ (formatString ("%.2f|%lld|%+.2f", 1.5, 42LL, 0.004), "1.50|42|+0.00");

    // A host that switched to a comma locale still gets a point.
    const char* previous = std::setlocale (LC_NUMERIC, nullptr);
    // The name is copied, because the pointer setlocale returns may be overwritten by the next
    // setlocale call.
    const std::string saved = previous != nullptr ? previous : "C";
    // Only the first locale the system accepts is tried, because of the break; C.UTF-8 serves as a
    // last choice.
    for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8" })
    {
        if (std::setlocale (LC_NUMERIC, name) != nullptr)
        {
            EXPECT_EQ (formatString ("%.1f", 2.5), "2.5") << name;
            break;
        }
    }
    // Restores the saved locale so later tests format under the same settings as before.
    std::setlocale (LC_NUMERIC, saved.c_str());
}

} // namespace
} // namespace quorvel
