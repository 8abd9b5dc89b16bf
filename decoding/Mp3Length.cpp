/*
 * Counts the samples an MPEG audio stream decodes to by walking the demuxer's packets and reading
 * each frame's header instead of decoding it. countMp3Samples reads packets until the stream ends,
 * and countPacket splits each packet into frames, passing every frame's sample count through one
 * SkipSamplesTrim together with the packet's skip-samples side data. The count stops at the first
 * frame whose rate or channel count differs from the stream's parameters. All of it is compiled
 * only where JUCE_WINDOWS is false.
 */
#include "decoding/Mp3Length.h"

#if ! JUCE_WINDOWS

#include "decoding/FfmpegDemuxer.h"
#include "decoding/MpegAudioHeader.h"
#include "decoding/SkipSamplesTrim.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

namespace quorvel {

namespace {

constexpr std::size_t headerBytes = 4;

struct StreamShape
{
    int sampleRate;
    int numChannels;
};

std::uint32_t readBigEndian32 (const std::uint8_t* bytes) noexcept
{
    // The first byte is the most significant, as the bytes of a frame header run in the file.
    return std::uint32_t { bytes[0] } << 24 | std::uint32_t { bytes[1] } << 16 | std::uint32_t { bytes[2] } << 8
         | std::uint32_t { bytes[3] };
}

bool startsId3v1Tag (const std::uint8_t* bytes) noexcept
{
    return bytes[0] == 'T' && bytes[1] == 'A' && bytes[2] == 'G';
}

// Follows the decoder through one packet: it skips leading zero bytes, drops a "TAG" or an invalid
// header (with the rest of the packet), decodes one frame, and takes whatever follows that frame
// as a packet of its own with the same side data. False at a frame of another shape.
bool countPacket (const AVPacket& packet, const StreamShape& shape, SkipSamplesTrim& trim, std::int64_t& total)
{
    std::size_t sideSize = 0;
    // Fetched once per packet: every frame split from it is passed the same side data.
    const auto* side = av_packet_get_side_data (&packet, AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
    const auto* data = packet.data;
    // A packet with no data or a non-positive size is taken as empty, so the loop never runs.
    std::size_t left = packet.data != nullptr && packet.size > 0 ? (std::size_t) packet.size : 0;

    while (left > 0)
    {
        while (left > 0 && *data == 0)
        {
            ++data;
            --left;
        }
        // Fewer than four bytes left, or a "TAG" start, gives no header.
        const auto header = left >= headerBytes && ! startsId3v1Tag (data) ? parseMpegAudioHeader (readBigEndian32 (data))
                                                                           : std::nullopt;
        if (! header)
        {
            // The frame still passes through the trim with zero samples, and the rest of the
            // packet is not looked at.
            trim.samplesKept (0, side, sideSize);
            return true;
        }
        if (header->sampleRate != shape.sampleRate || header->numChannels != shape.numChannels)
            return false;

        total += trim.samplesKept (header->samplesPerFrame, side, sideSize);
        const auto frameBytes = (std::size_t) header->frameBytes;
        // A frame that reaches the packet's end ends it. For example, 836 bytes holding two
        // 418-byte frames count both: 418 < 836 steps on, and then 418 >= 418 stops.
        if (frameBytes >= left)
            break;
        data += frameBytes;
        left -= frameBytes;
    }
    return true;
}

} // namespace

std::int64_t countMp3Samples (FfmpegDemuxer& demuxer)
{
    auto& format = demuxer.context();
    const auto& parameters = *format.streams[demuxer.audioStreamIndex()]->codecpar;
    const StreamShape shape { parameters.sample_rate, parameters.ch_layout.nb_channels };
    // The shape is compared against every frame, so without a known rate and channel count nothing
    // can be counted.
    if (shape.sampleRate <= 0 || shape.numChannels <= 0)
        return -1;

    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr)
        return -1;

    SkipSamplesTrim trim;
    std::int64_t total = 0;
    bool sameShape = true;
    // Ends at the stream's end or at a read error, with the total counted so far returned either
    // way.
    while (sameShape && av_read_frame (&format, packet) >= 0)
    {
        if (packet->stream_index == demuxer.audioStreamIndex())
            sameShape = countPacket (*packet, shape, trim, total);
        av_packet_unref (packet);
    }

    av_packet_free (&packet);
    return total;
}

} // namespace quorvel

#endif
