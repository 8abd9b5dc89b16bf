// The encoder's delay and padding trimmed frame by frame as libavcodec trims them, including the
// cases that short test encodes rarely meet.

#include "decoding/SkipSamplesTrim.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace quorvel {
namespace {

// One decoded frame: its sample count, whether its packet carries side data, the skip and padding
// written into that side data, and how many samples the trim is expected to keep.
struct Frame
{
    std::int64_t samples;
    bool hasSideData;
    std::uint32_t skip, padding;
    std::int64_t kept;
};

struct TrimCase
{
    const char* name;
    std::vector<Frame> frames;
};

// Lays the skip out little-endian in bytes 0 to 3 and the padding in bytes 4 to 7, leaving the
// last two bytes zero; a skip of 1105 (0x451), for example, becomes 0x51, 0x04, 0, 0.
std::array<std::uint8_t, 10> sideData (std::uint32_t skip, std::uint32_t padding)
{
    std::array<std::uint8_t, 10> bytes {};
    for (int i = 0; i < 4; ++i)
    {
        bytes[(std::size_t) i] = (std::uint8_t) (skip >> (8 * i));
        bytes[(std::size_t) i + 4] = (std::uint8_t) (padding >> (8 * i));
    }
    return bytes;
}

TEST (SkipSamplesTrim, KeepsWhatLibavcodecKeeps)
{
    // Worked through the first case: the 1105-sample skip swallows the whole first 576-sample
    // frame and leaves 529 pending, so the second frame keeps 576 - 529 = 47 and the third keeps
    // all 576.
    const std::vector<TrimCase> cases {
        { "a start skip runs on over short frames", { { 576, true, 1105, 0, 0 }, { 576, false, 0, 0, 47 }, { 576, false, 0, 0, 576 } } },
        { "padding within the frame", { { 1152, true, 0, 500, 652 } } },
        { "padding of the whole frame drops it", { { 1152, true, 0, 1152, 0 } } },
        { "padding beyond the frame is ignored", { { 1152, true, 0, 1153, 1152 } } },
        { "padding is judged against what the skip left", { { 1152, true, 100, 52, 1000 }, { 1152, true, 1100, 100, 52 } } },
        { "a skip past an int's range is dropped", { { 1152, true, 0x80000000u, 0, 1152 } } },
        { "new side data replaces the pending skip", { { 576, true, 2000, 0, 0 }, { 576, true, 10, 0, 566 } } },
        { "a packet that decoded to nothing still sets the skip", { { 0, true, 100, 0, 0 }, { 1152, false, 0, 0, 1052 } } },
    };

    for (const auto& c : cases)
    {
        // A fresh trim for each case, so a skip left pending by one case cannot reach the next.
        SkipSamplesTrim trim;
        for (std::size_t i = 0; i < c.frames.size(); ++i)
        {
            const auto& f = c.frames[i];
            const auto side = sideData (f.skip, f.padding);
            // Frames without side data pass a null pointer, so their skip and padding fields go
            // unused and the result rests only on what earlier frames left pending.
            EXPECT_EQ (trim.samplesKept (f.samples, f.hasSideData ? side.data() : nullptr, side.size()), f.kept)
                << c.name << ", frame " << i;
        }
    }

    SkipSamplesTrim trim;
    const auto side = sideData (500, 0);
    // With only 9 of the 10 bytes, the 500-sample skip would have cut this frame, so keeping all
    // 1152 samples shows that the short block is ignored as a whole.
    EXPECT_EQ (trim.samplesKept (1152, side.data(), 9), 1152) << "side data shorter than its ten bytes is ignored";
}

} // namespace
} // namespace quorvel
