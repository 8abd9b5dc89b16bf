#pragma once

// The framework's FLAC reader turns a damaged frame or a cut-off stream into silence without a
// word. This check decodes the stream once with libFLAC itself and reports such damage, so a
// damaged file is refused instead of being analysed with holes in it.

#include <juce_core/juce_core.h>

#include <functional>

namespace quorvel {

enum class FlacCheck
{
    intact,
    damaged, // a frame failed to decode, the stream lost sync, the MD5 differs or samples are missing
    stopped  // shouldStop said so between two frames
};

// The stream from its current position to its end; a read that fails ends it as damage.
FlacCheck checkFlacStream (juce::InputStream& stream, const std::function<bool()>& shouldStop);

} // namespace quorvel
