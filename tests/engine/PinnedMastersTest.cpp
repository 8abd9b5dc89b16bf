// Every bit of a master and of its result, pinned on every instruction-set path: a faster kernel
// must give exactly what the golden values below, written by the first implementation, say.

#include "engine/InstructionSet.h"
#include "engine/MasteringDriver.h"
#include "MasterTestSignals.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace quorvel {
namespace {

// FNV-1a over the bytes of each value, in the order they are added.
class Digest
{
public:
    // Copies the object's bytes into a local array and folds each byte into the hash, so values
    // that compare equal but differ in bits, such as 0.0 and -0.0, give different digests.
    template <typename T>
    void add (const T& value)
    {
        unsigned char bytes[sizeof (T)];
        std::memcpy (bytes, &value, sizeof (T));
        for (const unsigned char byte : bytes)
            hash = (hash ^ byte) * 0x100000001b3ULL;
    }

    // An empty optional adds only a false flag. A present one adds true and then the value, so
    // nullopt and a present zero digest differently.
    void add (const std::optional<double>& value)
    {
        add (value.has_value());
        if (value)
            add (*value);
    }

    // The length goes in before the elements, so [a] followed by [] and [] followed by [a] hash
    // differently even though the doubles are the same.
    void add (const std::vector<double>& values)
    {
        add (values.size());
        for (const double value : values)
            add (value);
    }

    // Adds the length as a size_t and then each char as one byte, so splitting the same characters
    // into different findings changes the digest.
    void add (const std::string& text)
    {
        add (text.size());
        for (const char c : text)
            add (c);
    }

    std::uint64_t value() const { return hash; }

private:
    // Every Digest starts from this value, so two identical sequences of add calls always give the
    // same result.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
};

// Hashes the rate, the channel count, each channel's length and every float sample bit for bit. A
// change of one unit in the last place of any sample changes the digest.
std::uint64_t samplesDigest (const Audio& audio)
{
    Digest digest;
    digest.add (audio.sampleRate);
    digest.add (audio.channels.size());
    for (const auto& channel : audio.channels)
    {
        digest.add (channel.size());
        for (const float sample : channel)
            digest.add (sample);
    }
    return digest.value();
}

// The order of these calls is part of the digest: reordering them changes every pinned result
// value even when no field changes.
void addMeasurements (Digest& digest, const Measurements& m)
{
    digest.add (m.durationSeconds);
    digest.add (m.sampleRate);
    digest.add (m.numChannels);
    digest.add (m.integratedLufs);
    digest.add (m.loudnessRangeLu);
    digest.add (m.truePeakDbtp);
    digest.add (m.samplePeakDbfs);
    digest.add (m.dcOffset);
    digest.add (m.correlation);
}

// Covers the result's scalars, both measurement sets, the optional EQ record with its presence
// flag first, and each finding with its length. The pinned result values depend on this exact
// order.
std::uint64_t resultDigest (const MasteringResult& r)
{
    Digest digest;
    digest.add (r.targetLufs);
    digest.add (r.ceilingDbtp);
    addMeasurements (digest, r.original);
    addMeasurements (digest, r.master);
    digest.add (r.limiterUsed);
    digest.add (r.limiterGainReductionDb);
    digest.add (r.eq.has_value());
    if (r.eq)
    {
        digest.add (r.eq->bandFrequenciesHz);
        digest.add (r.eq->correctionsDb);
        digest.add (r.eq->maxAbsCorrectionDb);
        digest.add (r.eq->hitCap);
    }
    digest.add (r.findings.size());
    for (const auto& finding : r.findings)
        digest.add (finding);
    digest.add (r.appliedGainDb);
    digest.add (r.targetMissedByLu);
    return digest.value();
}

// Four seconds of noise with a click every `period` samples, which the limiter has to catch.
Audio noiseWithClicks (double rate, std::size_t channels, std::size_t period, float click)
{
    auto audio = testing::makeNoise (4.0, rate, channels, 0.05, 7);
    testing::addClicks (audio, 1000, period, click);
    return audio;
}

// Both signals have the same duration, rate and two channels, so their indices line up. The sum is
// taken in float, in place.
Audio toneReference()
{
    auto reference = testing::makeSine (4.0, 44100.0, 2, 200.0, 0.3);
    const auto noise = testing::makeNoise (4.0, 44100.0, 2, 0.02, 11);
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < reference.channels[c].size(); ++i)
            reference.channels[c][i] += noise.channels[c][i];
    return reference;
}

struct PinnedCase
{
    const char* name;
    Audio source;
    bool limiter;
    bool withReference;
    int passes; // gain passes, as the progress reports count them
    // Expected samplesDigest of the master. Both runs of the case, with and without fresh-memory
    // advice, must reach it.
    std::uint64_t samples;
    std::uint64_t result;
};

// The cases vary the rate, the channel count and the click period, and pin pass counts of 1, 2, 3
// and 5. For gain_only the 0 is never checked, because pass counts are compared only when the
// limiter is allowed.
std::vector<PinnedCase> pinnedCases()
{
    return {
        { "limiter_one_pass_five_channels_48k", noiseWithClicks (48000.0, 5, 88200, 0.5f), true, false, 1,
          0x91eb12b87e829459ULL, 0xa3f9ed27dbd75feaULL },
        { "limiter_two_passes_mono_48k", noiseWithClicks (48000.0, 1, 22050, 0.5f), true, false, 2,
          0x9344658272fa4b4dULL, 0x553121cccfaccfecULL },
        { "limiter_three_passes_stereo_96k", noiseWithClicks (96000.0, 2, 22050, 0.5f), true, false, 3,
          0x46d787911c272323ULL, 0x7c3a177de3ee9046ULL },
        { "limiter_five_passes_target_missed", noiseWithClicks (44100.0, 2, 4410, 0.5f), true, false, 5,
          0xc768c515825790faULL, 0xf86fb0a9b86dc102ULL },
        { "gain_only", noiseWithClicks (44100.0, 2, 22050, 0.5f), false, false, 0,
          0x6cf6a7529c944b2fULL, 0xc88a3cd327fec998ULL },
        { "reference_eq_with_limiter", noiseWithClicks (44100.0, 2, 22050, 0.5f), true, true, 2,
          0xf18691a7f3a62b5fULL, 0x3585afd2aa59f542ULL },
    };
}

// Gives the instantiation names and the skip message. It returns "?" only for a value outside the
// three listed sets.
const char* setName (InstructionSet set)
{
    switch (set)
    {
        case InstructionSet::baseline: return "baseline";
        case InstructionSet::avx: return "avx";
        case InstructionSet::avx512: return "avx512";
    }
    return "?";
}

class PinnedMasters : public ::testing::TestWithParam<InstructionSet>
{
};

// Each instruction set gets its own instantiation, and every case must reproduce the same two
// pinned digests, so a faster kernel that differs from the baseline even in one bit fails here.
TEST_P (PinnedMasters, EveryBitOfEveryMasterAndResult)
{
    const InstructionSet set = GetParam();
    // The test skips unless, with the cap object alive, the set reported as available equals the
    // requested one. Each instantiation therefore either tests its own set or reports a skip.
    const InstructionSetCap cap (set);
    if (availableInstructionSet() != set)
        GTEST_SKIP() << "this processor lacks " << setName (set);

    // Advice that leaves NaN bytes in every fresh buffer: whatever reads memory the engine has not
    // written shows in the digests.
    MasteringSupport poisoning;
    poisoning.adviseFresh = [] (void* data, std::size_t bytes) { std::memset (data, 0xff, bytes); };

    const Audio reference = toneReference();
    for (const auto& pinned : pinnedCases())
    {
        // Each case runs twice, and both runs are held to the same digests: the advice may change
        // what fresh memory holds but must never change the output.
        for (const bool advised : { false, true })
        {
            SCOPED_TRACE (std::string (pinned.name) + (advised ? " with fresh memory advised" : ""));
            MasteringOptions options;
            options.allowLimiter = pinned.limiter;
            // Normalisation and the 3 dB correction cap are the same for every case. Only the
            // limiter flag and the reference vary.
            options.normalizeToTarget = true;
            options.maxCorrectionDb = 3.0;
            options.reference = pinned.withReference ? &reference : nullptr;
            int passes = 0;
            Audio master;
            // Counts progress reports strictly between 0.45 and 0.85, one per gain pass. Reports
            // outside that window add nothing.
            const auto countPasses = [&passes] (float p)
            {
                if (p > 0.45f && p < 0.85f)
                    ++passes;
            };
            const auto result = advised ? analyseAndMaster (pinned.source, master, options, countPasses, poisoning)
                                        : analyseAndMaster (pinned.source, master, options, countPasses);
            // With this rule, four counted reports plus a missed target count as the five passes
            // that the target_missed case pins.
            if (passes == 4 && result.targetMissedByLu)
                passes = 5; // the fifth pass reports 0.9, as the final measurement does
            if (pinned.limiter)
            {
                EXPECT_EQ (pinned.passes, passes);
            }
            EXPECT_EQ (pinned.limiter, result.limiterUsed);
            EXPECT_EQ (pinned.withReference, result.eq.has_value());

            // On a mismatch the actual digest is printed in hex beside the expected value.
            const auto samples = samplesDigest (master);
            const auto fields = resultDigest (result);
            EXPECT_EQ (pinned.samples, samples) << "master samples digest 0x" << std::hex << samples;
            EXPECT_EQ (pinned.result, fields) << "result fields digest 0x" << std::hex << fields;
        }
    }
}

// Runs one copy per set, named by setName. Sets this processor lacks skip inside the test instead
// of failing.
INSTANTIATE_TEST_SUITE_P (EverySet, PinnedMasters,
                          ::testing::Values (InstructionSet::baseline, InstructionSet::avx, InstructionSet::avx512),
                          [] (const ::testing::TestParamInfo<InstructionSet>& set) { return std::string (setName (set.param)); });

} // namespace
} // namespace quorvel
