#pragma once

// What the framework's WAV and AIFF readers are shown of a file: a header of our own, written
// from the chunk walk, followed by the whole frames the file holds, and nothing else. The readers
// then decode exactly what they would have decoded, but never meet the file's other chunks, a
// size that runs past its end, or a frame they can't convert.

#include "decoding/ChunkWalk.h"

#include <memory>

namespace quorvel {

enum class FrameVerdict
{
    decodable,
    unreadable,  // the reader would make no reader, or one without samples
    undecodable, // the reader would be made but can't convert these frames
};

FrameVerdict judgeFrames (const ChunkWalk& walk);

// Whole frames of the data chunk that the file holds, as the reader would count them.
juce::int64 heldFrames (const ChunkWalk& walk);

// A stream over `file` that holds a canonical WAV (RIFF, or RF64 beyond 4 GB) or AIFF-C header and
// then the held frames of `walk`'s data, read from `file` as they are asked for (unsigned bytes
// turned signed). Only for decodable frames.
std::unique_ptr<juce::InputStream> makeReaderView (std::unique_ptr<juce::InputStream> file, const ChunkWalk& walk, bool aiff);

} // namespace quorvel
