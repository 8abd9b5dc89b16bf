#pragma once

// Ogg Vorbis decoded by libvorbisfile strictly forward, from the stream's first byte to its end.
// The library is given no way to seek: a seek into a damaged stream can crash it, and the length
// it would bisect for is only what the granule positions claim. Chained links that keep the
// first link's channel count and rate load one after another; any other link fails the decode.

#include "decoding/StreamDecoder.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace quorvel {

// Null when the stream doesn't open as Ogg Vorbis. It is read from its current position: a RIFF
// WAV carrying Ogg Vorbis is handed over from its first byte, and the library skips to the first
// Ogg page.
std::unique_ptr<StreamDecoder> openOggVorbis (std::unique_ptr<juce::InputStream> source);

} // namespace quorvel
