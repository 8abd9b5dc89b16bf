#pragma once

// What the framework's WAV (RIFF or RF64) and AIFF(-C) readers meet in a file, found by the same
// walk through its chunk headers that they make. They keep the data's position to themselves and
// pad a file that is cut short, or streamed with a placeholder size, with silence up to the length
// its header claims; and they believe the sizes of the chunks they meet on the way.

#include <juce_core/juce_core.h>

namespace quorvel {

struct ChunkWalk
{
    juce::Range<juce::int64> sampleData; // the part the stream holds of the data chunk the reader reads
    // A chunk the reader allocates whole, or a cue list it walks to its end, claims more than the
    // stream holds: the reader would allocate far beyond the file, or never return.
    bool readerWouldOverreach = false;
};

// Moves the stream's position.
ChunkWalk walkChunks (juce::InputStream& stream);

} // namespace quorvel
