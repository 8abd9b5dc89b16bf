// Decoded samples land where they stay: whatever was reserved, the channels come out whole, in
// order and exactly as long as what was appended.

#include "decoding/SampleStore.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel {
namespace {

struct StoreCase
{
    const char* name;
    std::int64_t reserved;
    std::vector<int> appends; // a negative count takes that many back
    std::int64_t held = 0;    // what the file's bytes could hold
};

void PrintTo (const StoreCase& c, std::ostream* os) { *os << c.name; }

// Each sample names its channel and its place, so a stretch joined out of order shows.
float code (int channel, std::int64_t frame)
{
    return static_cast<float> (channel * 1000000 + frame);
}

class SampleStoreKeeps : public testing::TestWithParam<StoreCase>
{
};

TEST_P (SampleStoreKeeps, EveryFrameInOrder)
{
    const auto& c = GetParam();
    constexpr int channels = 3;
    SampleStore store (channels, c.reserved, c.held);
    std::int64_t frames = 0;
    for (const auto n : c.appends)
    {
        if (n < 0)
        {
            store.dropLast (-n);
            frames -= -n;
            continue;
        }
        auto* const* out = store.append (n);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                out[ch][i] = code (ch, frames + i);
        frames += n;
    }
    ASSERT_EQ (store.frames(), frames);

    const auto taken = store.takeChannels();
    ASSERT_EQ (taken.size(), static_cast<size_t> (channels));
    for (int ch = 0; ch < channels; ++ch)
    {
        ASSERT_EQ (taken[(size_t) ch].size(), static_cast<size_t> (frames));
        for (std::int64_t i = 0; i < frames; ++i)
            ASSERT_EQ (taken[(size_t) ch][(size_t) i], code (ch, i)) << "channel " << ch << " frame " << i;
    }
    EXPECT_EQ (store.frames(), 0);
}

INSTANTIATE_TEST_SUITE_P (
    Reservations, SampleStoreKeeps,
    testing::Values (StoreCase { "ExactlyAsReserved", 200000, { 65536, 65536, 65536, 3392 } },
                     StoreCase { "NothingReserved", 0, { 1152, 1152, 70000, 1, 200000 } },
                     StoreCase { "FarLessThanReserved", 1 << 20, { 1000, 2000 } },
                     StoreCase { "BeyondTheReservation", 5000, { 4000, 4000, 100000, 3 } },
                     StoreCase { "MovedInManyPieces", 1000, { 1000, 1500000, 1 } },
                     StoreCase { "BeyondTheGuessAndWhatTheBytesHold", 1000, { 900, 5000, 60000, 70000 }, 100000 },
                     StoreCase { "TakenBackWithinAStretch", 10000, { 6000, -1000, 3000 } },
                     StoreCase { "TakenBackAcrossStretches", 100, { 100, 70000, -70050, 20 } },
                     StoreCase { "NothingAppended", 4096, {} }),
    [] (const testing::TestParamInfo<StoreCase>& p) { return std::string (p.param.name); });

// Room a claim asked for and the audio never filled costs nothing resident: the audio is handed
// on where it was written, never copied to give that room back.
TEST (SampleStore, AudioStaysWhereItWasWritten)
{
    SampleStore store (2, 1 << 22);
    auto* const* out = store.append (1000);
    const std::vector<const float*> written { out[0], out[1] };
    const auto taken = store.takeChannels();
    EXPECT_EQ (taken[0].data(), written[0]);
    EXPECT_EQ (taken[1].data(), written[1]);
}

// A claim memory can't grant is only a guess: the store takes what it can get.
TEST (SampleStore, ClaimBeyondMemoryIsNoFailure)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator ends the process where memory would run out";
#endif
    SampleStore store (1, std::int64_t { 1 } << 60);
    auto* const* out = store.append (10);
    out[0][9] = 1.0f;
    EXPECT_EQ (store.frames(), 10);
}

} // namespace
} // namespace quorvel
