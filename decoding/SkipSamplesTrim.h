#pragma once

// The encoder's delay and padding that libavcodec trims off decoded audio, as packets' skip-samples
// side data asks, followed frame by frame.

#include <cstddef>
#include <cstdint>

namespace quorvel {

// Applies the side data as libavcodec's decoding does: a packet's start skip replaces the one
// pending and is carried on across frames; its end padding is taken off only when it lies within
// what is left of the frame, the whole frame when it equals it.
class SkipSamplesTrim
{
public:
    // The samples kept of a decoded frame (0 samples for a packet that decoded to none).
    std::int64_t samplesKept (std::int64_t frameSamples, const std::uint8_t* sideData, std::size_t sideDataSize) noexcept;

private:
    std::int64_t pendingSkip = 0;
};

} // namespace quorvel
