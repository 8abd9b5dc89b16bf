#pragma once

// An Ogg file may chain several Vorbis streams one after another. The framework's Ogg reader
// takes the first link's channel count and rate for the whole file, so a later link with other
// ones is read at the wrong speed, loses a channel or crashes the reader. This check finds such
// files before that reader sees them.

#include <juce_core/juce_core.h>

namespace quorvel {

enum class OggLinks
{
    agree,     // every link has the first link's channel count and rate
    differ,    // some later link has another channel count or rate
    unreadable // libvorbisfile can't open the stream as seekable Ogg Vorbis, so its links are unknown
};

// Reads the stream from its start (a RIFF WAV carrying Ogg Vorbis included: libvorbisfile skips to
// the first Ogg page, as it does for the framework's reader) and leaves it anywhere.
OggLinks checkOggLinks (juce::InputStream& stream);

} // namespace quorvel
