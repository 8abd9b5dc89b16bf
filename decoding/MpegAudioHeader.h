#pragma once

// The four-byte header that starts every MPEG audio frame (Layer I, II or III; MPEG-1, 2 or 2.5),
// judged as FFmpeg's MPEG audio decoder judges it.

#include <cstdint>
#include <optional>

namespace quorvel {

struct MpegAudioHeader
{
    int sampleRate = 0;
    int numChannels = 0;
    int samplesPerFrame = 0; // what the decoder makes of one frame
    int frameBytes = 0;      // header included
};

// Nothing for a word that is no valid header, and for a free-format one (no bit rate), which
// the decoder refuses.
std::optional<MpegAudioHeader> parseMpegAudioHeader (std::uint32_t word) noexcept;

} // namespace quorvel
