#pragma once

// The exact length an MP3 decodes to, counted from its packets without decoding them: the Xing
// header's, or FFmpeg's own duration, is only an estimate (VBR without a Xing header, files
// joined end to end).

#include <cstdint>

namespace quorvel {

class FfmpegDemuxer;

// The samples FFmpeg's MPEG audio decoder delivers for the demuxer's audio stream, trimmed as
// libavcodec trims them, up to the first frame of another rate or channel count (where decoding
// stops too). Reads the stream to its end; -1 when the stream's shape is unknown.
std::int64_t countMp3Samples (FfmpegDemuxer& demuxer);

} // namespace quorvel
