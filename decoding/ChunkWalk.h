#pragma once

// What the framework's WAV (RIFF or RF64) and AIFF(-C) readers would decode in a file: the last
// format (or common) chunk and the sound data they take, found by the same walk through the chunk
// headers that they make, but without reading any other chunk's body. The readers are then shown
// only these (ReaderView.h), so none of their metadata parsers ever meets the file. Where they
// would refuse whole audio (the sizes a streaming writer leaves, AIFF-C types that are plain
// integers by another name), the walk finds it all the same.

#include <juce_core/juce_core.h>

#include <limits>

namespace quorvel {

// How the frames are stored, as the reader works it out from the format or common chunk.
struct FrameFormat
{
    enum class Samples
    {
        integer,
        floatingPoint,
        oggVorbis,  // a RIFF WAV the reader hands whole to the Ogg Vorbis reader
        unsupported // the reader makes no reader of it
    };

    Samples samples = Samples::unsupported;
    juce::uint32 channels = 0;
    juce::uint32 bitsPerSample = 0;
    juce::int64 bytesPerFrame = 0; // the reader's step per frame
    bool littleEndian = true;
    bool offsetBinary = false; // unsigned 8-bit (AIFF-C 'raw '), which the readers don't take
    juce::MemoryBlock sampleRate; // as the file holds it: a 32-bit integer (WAV), an 80-bit float (AIFF)
    juce::int64 declaredFrames = std::numeric_limits<juce::int64>::max(); // AIFF's common chunk
};

struct ChunkWalk
{
    bool found = false; // a format chunk and a data chunk, or Ogg Vorbis
    FrameFormat format;
    juce::Range<juce::int64> sampleData; // the part the stream holds of the data the reader reads
    juce::int64 claimedDataBytes = 0;    // what the reader takes that data's size to be
};

// Both move the stream's position.
ChunkWalk walkWavChunks (juce::InputStream& stream);
ChunkWalk walkAiffChunks (juce::InputStream& stream);

} // namespace quorvel
