#pragma once

// The kinds of file the product decodes, each by its own path.

namespace quorvel {

enum class SourceFormat
{
    wav,         // RIFF or RF64 raw frames, read through a view of their frames
    aiff,        // AIFF or AIFF-C raw frames, the same way
    flac,        // the framework's FLAC reader, after the stream is checked whole
    oggVorbis,   // a .ogg file, or the Ogg Vorbis stream a RIFF WAV may carry
    mp3,         // FFmpeg
    windowsMedia // FFmpeg's ASF demuxer: .wma, .wmv, .asf, .wm
};

} // namespace quorvel
