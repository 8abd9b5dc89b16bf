/*
 * Trims each decoded frame to the samples it keeps. A packet's ten-byte side data sets the start
 * skip, which is held in pendingSkip across calls until enough frames have used it up. It also
 * sets the end padding, which applies only to the current frame, after the skip.
 */
#include "decoding/SkipSamplesTrim.h"

#include <algorithm>

namespace quorvel {

namespace {

constexpr std::size_t sideDataBytes = 10;

std::uint32_t readLittleEndian32 (const std::uint8_t* bytes) noexcept
{
    return std::uint32_t { bytes[0] } | std::uint32_t { bytes[1] } << 8 | std::uint32_t { bytes[2] } << 16
         | std::uint32_t { bytes[3] } << 24;
}

} // namespace

std::int64_t SkipSamplesTrim::samplesKept (std::int64_t frameSamples, const std::uint8_t* sideData,
                                           std::size_t sideDataSize) noexcept
{
    std::uint32_t padding = 0;
    // Side data that is missing or shorter than ten bytes leaves the pending skip as it was and
    // means no padding.
    if (sideData != nullptr && sideDataSize >= sideDataBytes)
    {
        // libavcodec holds the skip in an int: a count past its range turns negative and is dropped.
        pendingSkip = std::max<std::int64_t> (0, static_cast<std::int32_t> (readLittleEndian32 (sideData)));
        padding = readLittleEndian32 (sideData + 4);
    }
    if (frameSamples <= 0)
        return 0;

    if (pendingSkip > 0)
    {
        if (frameSamples <= pendingSkip)
        {
            pendingSkip -= frameSamples;
            return 0;
        }
        // Example: a skip of 2000 over 1152-sample frames swallows the first frame whole, leaving
        // 848 pending, and keeps 304 of the second.
        frameSamples -= pendingSkip;
        pendingSkip = 0;
    }

    // Example: 1152 samples with 576 padding keep 576; padding of 2000 exceeds the frame and trims
    // nothing.
    if (padding > 0 && padding <= frameSamples)
        frameSamples -= padding;
    return frameSamples;
}

} // namespace quorvel
