#pragma once

// How much sample data a WAV (RIFF or RF64) or AIFF(-C) file really holds, from its own chunk
// headers. The framework's readers keep the data's position to themselves and pad a file that is
// cut short, or streamed with a placeholder size, with silence up to the length its header claims.

#include <juce_core/juce_core.h>

namespace quorvel {

// Whole frames from the start of the data chunk to the chunk's end or the stream's end, whichever
// comes first, for the data chunk that the framework's reader reads; 0 without one. Moves the
// stream's position.
juce::int64 framesHeld (juce::InputStream& stream, int bytesPerFrame);

} // namespace quorvel
