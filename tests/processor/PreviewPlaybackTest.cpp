/*
 * Tests how processBlock plays the installed preview: pass-through while stopped, silence when
 * there is no preview or its lock is taken, exact output at the host rate scaled by the chosen
 * side's gain, Catmull-Rom interpolation and resampling by the ratio of the rates, repeated edge
 * samples, channel mapping, seek requests, stopping at the end, the sample-rate fallback and
 * fractional seeking. Each test installs short material through PlaybackTestAccess instead of the
 * worker, then sets the mode and position and renders one block. The fixture shares one processor
 * and an empty MIDI buffer across a test's steps, so position, mode and rate carry over from one
 * render to the next.
 */
#include "PlaybackTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace quorvel {
namespace {

using Access = PlaybackTestAccess;

// Fixed seeds make every run produce the same samples, and different seeds give the channels and
// sides different contents, so a swapped channel or side shows as a mismatch.
std::vector<float> noise (std::size_t length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<float> samples (length);
    for (auto& s : samples)
        s = value (random);
    return samples;
}

class PreviewPlaybackTest : public ::testing::Test
{
protected:
    QuorvelAudioProcessor processor;
    juce::MidiBuffer midi;

    // One block whose input is a constant, so that a block that is not written shows it.
    juce::AudioBuffer<float> render (int numChannels, int numSamples, float input = 0.25f)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), input, numSamples);
        processor.processBlock (buffer, midi);
        return buffer;
    }

    // Checks every channel from index `from` to the end, so a test can accept played samples
    // before that point and require silence after it.
    static void expectSilent (const juce::AudioBuffer<float>& buffer, int from = 0)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int k = from; k < buffer.getNumSamples(); ++k)
                ASSERT_EQ (buffer.getSample (c, k), 0.0f) << "channel " << c << " sample " << k;
    }
};

TEST_F (PreviewPlaybackTest, PassesInputThroughWhileStopped)
{
    // The play mode keeps its initial value, so the block must come back equal to its input and
    // the position must stay at 0.
    Access::installPreview (processor, Access::makeAudio ({ noise (64, 1), noise (64, 2) }, 44100.0),
                            Access::makeAudio ({ noise (64, 3), noise (64, 4) }, 44100.0));
    juce::AudioBuffer<float> buffer (2, 64);
    const auto input = noise (64, 5);
    for (int c = 0; c < 2; ++c)
        buffer.copyFrom (c, 0, input.data(), 64);

    processor.processBlock (buffer, midi);

    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 64; ++k)
            ASSERT_EQ (buffer.getSample (c, k), input[(size_t) k]);
    EXPECT_EQ (Access::playPosition (processor), 0.0);
}

// With no preview installed the block is still overwritten with silence, and neither the mode nor
// the pending seek request is changed.
TEST_F (PreviewPlaybackTest, PlaysSilenceWithoutPreviewAndKeepsModeAndSeek)
{
    processor.setPlayMode (PlayMode::original);
    Access::setSeekRequest (processor, 3.0);

    expectSilent (render (2, 128));

    EXPECT_EQ (processor.getPlayMode(), PlayMode::original);
    EXPECT_EQ (Access::seekRequest (processor), 3.0);
}

TEST_F (PreviewPlaybackTest, PlaysSilenceWhileTheWorkerHoldsThePreviewFlag)
{
    Access::installPreview (processor, Access::makeAudio ({ noise (1000, 1) }, 44100.0),
                            Access::makeAudio ({ noise (1000, 2) }, 44100.0));
    processor.setPlayMode (PlayMode::master);
    Access::setPlayPosition (processor, 10.0);
    Access::setSeekRequest (processor, 20.0);

    {
        // juce::SpinLock does not re-enter, so this test would hang if processBlock waited for the
        // lock; it must give up, output silence and leave mode, position and request as they were.
        const juce::SpinLock::ScopedLockType workerHoldsIt (Access::previewLock (processor));
        expectSilent (render (2, 128));
    }

    EXPECT_EQ (processor.getPlayMode(), PlayMode::master);
    EXPECT_EQ (Access::playPosition (processor), 10.0);
    EXPECT_EQ (Access::seekRequest (processor), 20.0);
}

// A source at the host's rate comes out sample for sample, scaled by the gain of the chosen side;
// the block in which it ends is completed with silence and playback stops at position 0.
TEST_F (PreviewPlaybackTest, PlaysTheChosenSideExactlyAtTheHostRateUntilItEnds)
{
    const auto original = Access::makeAudio ({ noise (1000, 1), noise (1000, 2) }, 48000.0);
    const auto master = Access::makeAudio ({ noise (1000, 3), noise (1000, 4) }, 48000.0);
    processor.prepareToPlay (48000.0, 512);

    for (const auto mode : { PlayMode::original, PlayMode::master })
    {
        SCOPED_TRACE (mode);
        const auto& side = mode == PlayMode::original ? *original : *master;
        const float gain = mode == PlayMode::original ? 0.5f : 0.25f;
        // Reinstalled on each pass because the previous pass ended in the stopped state; the
        // original side gets gain 0.5 and the master side 0.25.
        Access::installPreview (processor, original, master, 0.5f, 0.25f);
        Access::setPlayPosition (processor, 0.0);
        processor.setPlayMode (mode);

        const auto first = render (2, 512);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 512; ++k)
                ASSERT_EQ (first.getSample (c, k), side.channels[(size_t) c][(size_t) k] * gain);
        EXPECT_EQ (Access::playPosition (processor), 512.0);

        // 1000 samples and 512 already played: positions 512 to 998 give 487 samples, and position
        // 999, the last sample, counts as the end, so sample 487 onward is silent.
        const auto second = render (2, 512);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 487; ++k)
                ASSERT_EQ (second.getSample (c, k), side.channels[(size_t) c][(size_t) (512 + k)] * gain);
        expectSilent (second, 487);
        EXPECT_EQ (processor.getPlayMode(), PlayMode::stopped);
        EXPECT_EQ (Access::playPosition (processor), 0.0);
    }
}

// Halfway between samples the four-point kernel of an impulse is 9/16 next to it and -1/16 one
// sample further out.
TEST_F (PreviewPlaybackTest, InterpolatesAnImpulseWithTheCatmullRomKernel)
{
    std::vector<float> impulse (32, 0.0f);
    impulse[10] = 1.0f;
    Access::installPreview (processor, Access::makeAudio ({ impulse }, 22050.0), Access::makeAudio ({ impulse }, 22050.0));
    // The source runs at 22050 and the host at 44100, so the position advances by 0.5 per output
    // sample and 12 samples take it from 7 to 13.
    processor.prepareToPlay (44100.0, 16);
    Access::setPlayPosition (processor, 7.0);
    processor.setPlayMode (PlayMode::master);

    const auto out = render (1, 12); // positions 7, 7.5, ... 12.5
    // At position 9.5 the impulse at 10 is the next sample, giving 9/16; at 8.5 it is one further
    // out, giving -1/16; at 10 the output is the sample itself.
    const float expected[] = { 0.0f, 0.0f, 0.0f, -0.0625f, 0.0f, 0.5625f, 1.0f, 0.5625f, 0.0f, -0.0625f, 0.0f, 0.0f };
    for (int k = 0; k < 12; ++k)
        EXPECT_NEAR (out.getSample (0, k), expected[k], 1e-7) << "position " << 7.0 + 0.5 * k;
    EXPECT_EQ (Access::playPosition (processor), 13.0);
}

// The interpolator is exact for quadratics, so resampling one shows the position advancing by the
// ratio of the rates, in either direction.
TEST_F (PreviewPlaybackTest, ResamplesByTheRatioOfTheRates)
{
    struct Case { double sourceRate, hostRate; };
    // Both directions are tried: 48000 to 44100 advances about 1.088 per output sample, and 22050
    // to 48000 advances 0.459375.
    for (const auto& rates : { Case { 48000.0, 44100.0 }, Case { 22050.0, 48000.0 } })
    {
        SCOPED_TRACE (rates.sourceRate);
        std::vector<float> quadratic (2000);
        for (std::size_t n = 0; n < quadratic.size(); ++n)
        {
            const double x = static_cast<double> (n) / 2000.0;
            quadratic[n] = static_cast<float> (x * x);
        }
        Access::installPreview (processor, Access::makeAudio ({ quadratic }, rates.sourceRate),
                                Access::makeAudio ({ quadratic }, rates.sourceRate));
        processor.prepareToPlay (rates.hostRate, 441);
        Access::setPlayPosition (processor, 0.0);
        processor.setPlayMode (PlayMode::original);

        const double ratio = rates.sourceRate / rates.hostRate;
        const auto out = render (1, 441);
        for (int k = 0; k < 441; ++k)
        {
            const double x = k * ratio / 2000.0;
            ASSERT_NEAR (out.getSample (0, k), x * x, 2e-6) << "sample " << k;
        }
        // For the first case 441 × 48000 / 44100 = 480; for the second 441 × 0.459375 =
        // 202.584375.
        EXPECT_NEAR (Access::playPosition (processor), 441.0 * ratio, 1e-9);
    }
}

TEST_F (PreviewPlaybackTest, RepeatsTheEdgeSamplesAtBothEnds)
{
    const std::vector<float> edges { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f };
    Access::installPreview (processor, Access::makeAudio ({ edges }, 22050.0), Access::makeAudio ({ edges }, 22050.0));
    processor.prepareToPlay (44100.0, 32);
    processor.setPlayMode (PlayMode::original);

    const auto out = render (1, 32);

    // With x[-1] = x[0] = 1, x[1] = x[2] = 0 the kernel at t = 0.5 gives 0.5; had x[-1] been 0 it
    // would give 0.5625, so this value shows the repetition.
    EXPECT_FLOAT_EQ (out.getSample (0, 1), 0.5f);  // position 0.5 uses x[0] in place of x[-1]
    EXPECT_FLOAT_EQ (out.getSample (0, 13), 0.5f); // position 6.5 uses x[7] in place of x[8]
    expectSilent (out, 14);                        // position 7 is the last sample: the source has ended
    EXPECT_EQ (processor.getPlayMode(), PlayMode::stopped);
}

TEST_F (PreviewPlaybackTest, PlaysAMonoSourceOnBothChannelsAndTheFirstChannelOnAMonoOutput)
{
    const auto mono = Access::makeAudio ({ noise (256, 1) }, 44100.0);
    // No prepareToPlay is called here, so the test relies on the rate before any call giving a
    // ratio of 1 for this 44100 source.
    Access::installPreview (processor, mono, mono);
    processor.setPlayMode (PlayMode::original);

    const auto stereoOut = render (2, 128);
    for (int k = 0; k < 128; ++k)
    {
        ASSERT_EQ (stereoOut.getSample (0, k), mono->channels[0][(size_t) k]);
        ASSERT_EQ (stereoOut.getSample (1, k), mono->channels[0][(size_t) k]);
    }

    juce::AudioProcessor::BusesLayout monoLayout;
    monoLayout.inputBuses.add (juce::AudioChannelSet::mono());
    monoLayout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (processor.setBusesLayout (monoLayout));
    const auto stereo = Access::makeAudio ({ noise (256, 2), noise (256, 3) }, 44100.0);
    Access::installPreview (processor, stereo, stereo);
    // The stereo render has already moved the position to 128; resetting it lets the mono output
    // be compared from sample 0. The mode stays original because 128 is still short of the end.
    Access::setPlayPosition (processor, 0.0);

    const auto monoOut = render (1, 128);
    for (int k = 0; k < 128; ++k)
        ASSERT_EQ (monoOut.getSample (0, k), stereo->channels[0][(size_t) k]);
}

// Only a request of 0 or more moves the position; the block that plays consumes any request.
TEST_F (PreviewPlaybackTest, TakesTheSeekRequestAtTheStartOfTheNextBlock)
{
    const auto source = Access::makeAudio ({ noise (1000, 1) }, 44100.0);
    Access::installPreview (processor, source, source);
    processor.setPlayMode (PlayMode::original);

    struct Case { double request; double positionBefore; std::size_t firstSample; };
    // A request of 500 jumps forward, a request of 0 counts as a request and jumps back to the
    // start, and -5 is ignored so playback continues from 100.
    for (const auto& c : { Case { 500.0, 100.0, 500 }, Case { 0.0, 100.0, 0 }, Case { -5.0, 100.0, 100 } })
    {
        SCOPED_TRACE (c.request);
        Access::setPlayPosition (processor, c.positionBefore);
        Access::setSeekRequest (processor, c.request);

        const auto out = render (1, 4);

        EXPECT_EQ (out.getSample (0, 0), source->channels[0][c.firstSample]);
        // After the block the request reads -1 in all three cases, and the position has advanced 4
        // samples from wherever the block started.
        EXPECT_EQ (Access::seekRequest (processor), -1.0);
        EXPECT_EQ (Access::playPosition (processor), static_cast<double> (c.firstSample + 4));
    }
}

TEST_F (PreviewPlaybackTest, APositionBeyondTheSourceSilencesTheBlockAndStops)
{
    const auto source = Access::makeAudio ({ noise (1000, 1) }, 44100.0);
    Access::installPreview (processor, source, source);
    processor.setPlayMode (PlayMode::master);

    // Position 999 is the last sample, which already counts as the end, and 5000 is far beyond it;
    // the mode is set again on each pass because the previous pass stopped playback.
    for (const double position : { 999.0, 5000.0 })
    {
        Access::setPlayPosition (processor, position);
        processor.setPlayMode (PlayMode::master);
        expectSilent (render (2, 64));
        EXPECT_EQ (processor.getPlayMode(), PlayMode::stopped);
        EXPECT_EQ (Access::playPosition (processor), 0.0);
    }
}

TEST_F (PreviewPlaybackTest, PrepareToPlayFallsBackTo44100ForARateThatIsNotPositive)
{
    const auto source = Access::makeAudio ({ noise (1000, 1) }, 44100.0);
    Access::installPreview (processor, source, source);

    for (const double rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
    {
        // Preparing at 48000 first means a rate that was simply ignored would leave 48000 in
        // place, and 100 output samples would then advance 100 × 44100 / 48000 = 91.875 instead of
        // 100.
        processor.prepareToPlay (48000.0, 100);
        processor.prepareToPlay (rate, 100);
        Access::setPlayPosition (processor, 0.0);
        processor.setPlayMode (PlayMode::original);
        render (1, 100);
        EXPECT_EQ (Access::playPosition (processor), 100.0) << rate; // ratio 1: the host runs at 44100
    }
}

TEST_F (PreviewPlaybackTest, SeekToAndGetPlayPositionWorkInFractionsOfThePlayableLength)
{
    // With a playable length of 0 the reported fraction is 0 and seekTo leaves the position alone.
    EXPECT_EQ (processor.getPlayPosition(), 0.0); // nothing playable
    processor.seekTo (0.5);
    EXPECT_EQ (Access::playPosition (processor), 0.0);

    Access::setPlayLength (processor, 1000);
    struct Case { double fraction, position; };
    // Fractions are clamped to 0..1 and multiplied by the length: -0.5 gives 0, 0.25 gives 250,
    // 2.0 gives 1000.
    for (const auto& c : { Case { -0.5, 0.0 }, Case { 0.25, 250.0 }, Case { 2.0, 1000.0 } })
    {
        processor.seekTo (c.fraction); // stopped: straight to the position
        EXPECT_EQ (Access::playPosition (processor), c.position) << c.fraction;
        EXPECT_EQ (Access::seekRequest (processor), -1.0);
    }

    Access::setPlayPosition (processor, 250.0);
    EXPECT_EQ (processor.getPlayPosition(), 0.25);
    processor.setPlayMode (PlayMode::master);
    processor.seekTo (0.5); // playing: a request for the audio thread, shown at once
    EXPECT_EQ (Access::seekRequest (processor), 500.0);
    EXPECT_EQ (Access::playPosition (processor), 250.0);
    // While a request is waiting, the reported fraction follows the request, 500 / 1000, rather
    // than the position that has not moved yet.
    EXPECT_EQ (processor.getPlayPosition(), 0.5);

    Access::setSeekRequest (processor, -1.0);
    Access::setPlayPosition (processor, 4000.0);
    // A position past the playable length is still reported as no more than 1.
    EXPECT_EQ (processor.getPlayPosition(), 1.0);
}

} // namespace
} // namespace quorvel
