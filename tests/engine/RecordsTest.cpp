/*
 * Checks the small record helpers and the channel fan-out. mixToMono and withGain are held to
 * exact float rounding and to edge inputs, default-built records to their starting values, and
 * forEachChannel to running each channel once, to which thread runs it, and to which exception
 * reaches the caller. The fan-out tests coordinate their tasks only through atomics and yield
 * loops, with no timeouts. They rely on the fan-out starting every thread before it runs channel 0
 * itself.
 */
#include "engine/ChannelFanOut.h"
#include "engine/Records.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace quorvel {
namespace {

TEST (MixToMono, OneChannelComesBackUnchanged)
{
    Audio audio;
    audio.channels = { { 0.1f, -0.7f, 1.5f, 3.0e-8f } };
    // A single channel must come back bit for bit, untouched by any averaging rounding.
    EXPECT_EQ (mixToMono (audio), audio.channels[0]);
}

TEST (MixToMono, NoChannelsOrNoSamplesGiveNothing)
{
    // Both a missing channel list and channels with no samples give an empty mono signal.
    EXPECT_TRUE (mixToMono (Audio {}).empty());
    Audio empty;
    empty.channels.assign (2, {});
    EXPECT_TRUE (mixToMono (empty).empty());
}

TEST (MixToMono, AveragesInDoubleThenRoundsOnce)
{
    Audio audio;
    // 1 and -1 cancel; three channels divide by three through the reciprocal, rounded once to float.
    audio.channels = { { 1.0f, 0.1f }, { -1.0f, 0.2f }, { 0.0f, 0.4f } };
    const auto mono = mixToMono (audio);
    ASSERT_EQ (mono.size(), 2u);
    EXPECT_EQ (mono[0], 0.0f);
    // Mirrors the expected arithmetic: start at 0.0, add each channel's sample as a double in
    // channel order, multiply by the reciprocal of three, then round to float once. Dividing by 3
    // instead could change the last bit.
    const double sum = (0.0 + double (0.1f)) + double (0.2f) + double (0.4f);
    EXPECT_EQ (mono[1], static_cast<float> (sum * (1.0 / 3.0)));
}

TEST (MixToMono, NotANumberAndInfinityPassThrough)
{
    Audio audio;
    // A NaN on one channel makes that sample's mean NaN, and infinity plus a finite value stays
    // infinite.
    audio.channels = { { std::nanf (""), INFINITY, 0.5f }, { 0.0f, 1.0f, 0.5f } };
    const auto mono = mixToMono (audio);
    EXPECT_TRUE (std::isnan (mono[0]));
    EXPECT_EQ (mono[1], INFINITY);
    EXPECT_EQ (mono[2], 0.5f);
}

TEST (WithGain, UnityKeepsSamplesAndRate)
{
    Audio audio;
    audio.sampleRate = 96000.0;
    audio.channels = { { 0.25f, -1.5f }, { 1e-30f, 0.0f } };
    const Audio gained = withGain (audio, 1.0);
    EXPECT_EQ (gained.channels, audio.channels);
    EXPECT_EQ (gained.sampleRate, 96000.0);
}

TEST (WithGain, ProductIsTakenInDoubleAndRoundedToFloat)
{
    Audio audio;
    audio.channels = { { 0.1f, -0.3f } };
    const double gain = 1.0 / 3.0;
    const Audio gained = withGain (audio, gain);
    // One third is inexact in double, so the expected float depends on multiplying in double
    // before the single rounding.
    EXPECT_EQ (gained.channels[0][0], static_cast<float> (double (0.1f) * gain));
    EXPECT_EQ (gained.channels[0][1], static_cast<float> (double (-0.3f) * gain));
    EXPECT_EQ (audio.channels[0][0], 0.1f) << "the source is left alone";
}

TEST (Records, NewMasteringResultHoldsOnlyTheDefaultCeiling)
{
    const MasteringResult result;
    EXPECT_FALSE (result.targetLufs.has_value());
    // The ceiling is the only field checked for a non-zero default. Every optional starts empty
    // and every other number starts at zero.
    EXPECT_EQ (result.ceilingDbtp, -1.0);
    EXPECT_EQ (result.original.durationSeconds, 0.0);
    EXPECT_EQ (result.master.numChannels, 0);
    EXPECT_FALSE (result.original.integratedLufs.has_value());
    EXPECT_FALSE (result.master.correlation.has_value());
    EXPECT_FALSE (result.limiterUsed);
    EXPECT_EQ (result.limiterGainReductionDb, 0.0);
    EXPECT_FALSE (result.eq.has_value());
    EXPECT_TRUE (result.findings.empty());
    EXPECT_EQ (result.appliedGainDb, 0.0);
    EXPECT_FALSE (result.targetMissedByLu.has_value());

    // Defaults of the other records: 44.1 kHz audio, unity original gain, and 32-bit float export.
    EXPECT_EQ (Audio {}.sampleRate, 44100.0);
    EXPECT_EQ (LevelMatch {}.originalGain, 1.0);
    EXPECT_EQ (LevelMatch {}.masterLufs, 0.0);
    EXPECT_EQ (ExportFormat {}.bitsPerSample, 32);
    EXPECT_TRUE (ExportFormat {}.isFloat);
}

TEST (ChannelFanOut, RunsEveryChannelOnceWithChannelZeroOnTheCaller)
{
    std::vector<int> runs (5, 0);
    std::vector<std::thread::id> threads (5);
    // Each call writes only its own slot of runs and threads, so the vectors need no lock.
    forEachChannel (5,
                    [&] (std::int32_t channel)
                    {
                        runs[static_cast<std::size_t> (channel)]++;
                        threads[static_cast<std::size_t> (channel)] = std::this_thread::get_id();
                    });
    EXPECT_EQ (runs, std::vector<int> (5, 1));
    // Channel 0 must run on the calling thread and channels 1 to 4 on other threads.
    EXPECT_EQ (threads[0], std::this_thread::get_id());
    for (std::size_t c = 1; c < 5; ++c)
        EXPECT_NE (threads[c], std::this_thread::get_id());

    int calls = 0;
    // Zero and negative channel counts must call the task no times at all.
    forEachChannel (0, [&] (std::int32_t) { ++calls; });
    forEachChannel (-3, [&] (std::int32_t) { ++calls; });
    EXPECT_EQ (calls, 0);
}

// Waits for another channel's task without a clock: the fan-out starts every thread before it
// runs channel 0, so the awaited task always gets to run.
void waitUntil (const std::atomic<bool>& flag)
{
    // Spins with yield instead of sleeping, so the test has no timing assumptions.
    while (! flag.load())
        std::this_thread::yield();
}

TEST (ChannelFanOut, AFailingChannelReachesTheCallerOnlyAfterEveryTaskHasEnded)
{
    std::atomic<int> finished { 0 };
    std::atomic<bool> failing { false };
    std::vector<std::atomic<bool>> done (4);
    auto task = [&] (std::int32_t channel)
    {
        if (channel == 2)
        {
            failing = true;
            throw std::runtime_error ("channel 2 failed");
        }
        // The others are still busy when channel 2 fails.
        waitUntil (failing);
        // These writes happen only after channel 2 has thrown. Seeing them in the caller shows the
        // fan-out joined every task before it rethrew.
        done[static_cast<std::size_t> (channel)] = true;
        ++finished;
    };
    try
    {
        forEachChannel (4, task);
        // Reached only if forEachChannel returns normally despite channel 2 throwing.
        FAIL() << "the failure was swallowed";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "channel 2 failed");
    }
    // Every other task ran to its end before the exception arrived: nothing is left running.
    EXPECT_EQ (finished.load(), 3);
    EXPECT_TRUE (done[0] && done[1] && done[3]);
}

TEST (ChannelFanOut, TheFailureOfTheLowestChannelWins)
{
    // Channel 3 fails first in time; channel 0's later failure is still the one reported.
    std::atomic<bool> threeFailing { false };
    auto task = [&] (std::int32_t channel)
    {
        if (channel == 0)
        {
            // Channel 0 throws only after channel 3 has set its flag, so channel 0's exception is
            // always the later one.
            waitUntil (threeFailing);
            throw std::logic_error ("zero");
        }
        if (channel == 3)
        {
            threeFailing = true;
            throw std::runtime_error ("three");
        }
    };
    // Expecting logic_error shows that channel 3's earlier runtime_error was dropped in favour of
    // channel 0's.
    EXPECT_THROW (forEachChannel (4, task), std::logic_error);
}

} // namespace
} // namespace quorvel
