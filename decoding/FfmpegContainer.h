#pragma once

// The containers read through FFmpeg, each by its one demuxer.

namespace quorvel {

enum class FfmpegContainer
{
    windowsMedia, // ASF: .wma, .wmv, .asf, .wm, which the platform reads on Windows
    mp3           // MPEG audio frames, with or without ID3 and Xing headers
};

} // namespace quorvel
