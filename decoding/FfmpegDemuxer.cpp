#include "decoding/FfmpegDemuxer.h"

#include "decoding/TagSpans.h"

#if ! JUCE_WINDOWS

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>

namespace quorvel {

namespace {

constexpr int ioBufferSize = 32768;
constexpr int id3HeaderSize = 10;

// Whether a version 4 tag's extended header, just after the tag's header, fits in the tag as
// FFmpeg reads it: FFmpeg gives up on a tag whose extended header doesn't, and then skips no
// footer. Bytes past the file's end read as zeros, as FFmpeg reads them.
bool extendedHeaderFits (juce::InputStream& source, juce::int64 tagSize)
{
    unsigned char e[4] = {};
    source.read (e, sizeof (e));
    const auto size = (juce::int64 { e[0] & 0x7f } << 21) | ((e[1] & 0x7f) << 14) | ((e[2] & 0x7f) << 7) | (e[3] & 0x7f);
    return size >= 4 && size <= tagSize; // its size counts its own four bytes
}

// FFmpeg reads ID3v2 tags itself and allocates their frames at the sizes they claim, whatever
// the file holds; it is handed the stream after them instead. The test is FFmpeg's own, so
// every tag it would read is skipped, and nothing else.
juce::int64 endOfLeadingId3Tags (juce::InputStream& source)
{
    juce::int64 position = 0;
    unsigned char h[id3HeaderSize];
    while (source.setPosition (position) && source.read (h, id3HeaderSize) == id3HeaderSize
           && h[0] == 'I' && h[1] == 'D' && h[2] == '3' && h[3] != 0xff && h[4] != 0xff
           && ((h[6] | h[7] | h[8] | h[9]) & 0x80) == 0)
    {
        const auto size = (juce::int64 { h[6] } << 21) | (h[7] << 14) | (h[8] << 7) | h[9];
        const bool hasFooter = h[3] == 4 && (h[5] & 0x10) != 0 // a footer only FFmpeg knows in version 4
                               && ! (h[5] & 0x40 && ! extendedHeaderFits (source, size));
        position += id3HeaderSize + size + (hasFooter ? id3HeaderSize : 0);
    }
    return position;
}

} // namespace

int FfmpegDemuxer::readPacket (void* opaque, std::uint8_t* buffer, int size)
{
    const auto n = static_cast<Window*> (opaque)->source.read (buffer, size);
    // Nothing read is the end of the data. A failed read ends it as well, as CheckedBytes reads
    // nothing more after one; the decode refuses the file by its flag.
    return n > 0 ? n : AVERROR_EOF;
}

std::int64_t FfmpegDemuxer::seek (void* opaque, std::int64_t offset, int whence)
{
    const auto& window = *static_cast<Window*> (opaque);
    auto& source = window.source;
    const auto total = source.getTotalLength();
    whence &= ~AVSEEK_FORCE;

    if (whence == AVSEEK_SIZE)
        return total >= window.start ? total - window.start : AVERROR (ENOSYS);

    std::int64_t target = -1;
    if (whence == SEEK_SET)
        target = window.start + offset;
    else if (whence == SEEK_CUR)
        target = source.getPosition() + offset;
    else if (whence == SEEK_END && total >= 0)
        target = total + offset;

    if (target < window.start)
        return AVERROR (EINVAL);
    return source.setPosition (target) ? source.getPosition() - window.start : AVERROR (EIO);
}

FfmpegDemuxer::FfmpegDemuxer (juce::InputStream& source, juce::int64 start) : window { source, start } {}

FfmpegDemuxer::~FfmpegDemuxer()
{
    avformat_close_input (&format); // custom I/O: the context below is ours to free
    if (io != nullptr)
    {
        av_freep (&io->buffer);
        avio_context_free (&io);
    }
}

std::unique_ptr<FfmpegDemuxer> FfmpegDemuxer::open (juce::InputStream& source, const char* demuxerName)
{
    const auto start = endOfLeadingId3Tags (source);
    std::unique_ptr<FfmpegDemuxer> demuxer (new FfmpegDemuxer (source, start));
    if (! source.setPosition (start) || ! demuxer->openContainer (demuxerName))
        return nullptr;
    return demuxer;
}

juce::int64 FfmpegDemuxer::containerBytes() const
{
    return std::max<juce::int64> (window.source.getTotalLength() - window.start, 0);
}

juce::int64 FfmpegDemuxer::containerBytesInTags()
{
    // A read that fails marks the source, which the decode asks before it keeps anything.
    TagSpans tags;
    std::vector<std::uint8_t> piece (1 << 16);
    if (! window.source.setPosition (window.start))
        return 0;
    for (;;)
    {
        const int read = window.source.read (piece.data(), (int) piece.size());
        if (read <= 0)
            break;
        tags.feed (piece.data(), (std::size_t) read);
    }
    return tags.bytesInTags();
}

double FfmpegDemuxer::fractionRead() const
{
    const auto size = containerBytes();
    if (io == nullptr || size <= 0)
        return 0.0;
    return std::clamp ((double) avio_tell (io) / (double) size, 0.0, 1.0);
}

bool FfmpegDemuxer::openContainer (const char* demuxerName)
{
    // Only the named demuxer: left to probing, FFmpeg would read any stray file as some raw format.
    const AVInputFormat* demuxer = av_find_input_format (demuxerName);
    if (demuxer == nullptr)
        return false;

    auto* buffer = static_cast<unsigned char*> (av_malloc (ioBufferSize));
    if (buffer == nullptr)
        return false;

    io = avio_alloc_context (buffer, ioBufferSize, 0, &window, readPacket, nullptr, seek);
    if (io == nullptr)
    {
        av_free (buffer);
        return false;
    }

    format = avformat_alloc_context();
    if (format == nullptr)
        return false;
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;

    if (avformat_open_input (&format, nullptr, demuxer, nullptr) < 0) // frees the context on failure
        return false;
    if (avformat_find_stream_info (format, nullptr) < 0)
        return false;

    for (unsigned int i = 0; i < format->nb_streams; ++i)
    {
        auto* stream = format->streams[i];
        if (audioStream < 0 && stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            audioStream = (int) i;
        else
            stream->discard = AVDISCARD_ALL;
    }
    return audioStream >= 0;
}

} // namespace quorvel

#endif
