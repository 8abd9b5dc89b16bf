#pragma once

// One container read by a single named FFmpeg demuxer through a juce::InputStream: never probed
// for its format, and never any other file or URL.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

extern "C" {
struct AVFormatContext;
struct AVIOContext;
}

namespace quorvel {

class FfmpegDemuxer
{
public:
    // Null when the demuxer can't read the stream's header or it has no audio stream. The
    // source must outlive the demuxer; it is read from its start.
    static std::unique_ptr<FfmpegDemuxer> open (juce::InputStream& source, const char* demuxerName);

    ~FfmpegDemuxer();

    AVFormatContext& context() noexcept { return *format; }
    int audioStreamIndex() const noexcept { return audioStream; }

    // The source's bytes from the container's start on (after any leading ID3v2 tags).
    juce::int64 containerBytes() const;

    // Of those bytes, how many lie in taggers' tags, wherever they sit. Reads the source again,
    // once the demuxer is done with it.
    juce::int64 containerBytesInTags();

    // How far through the container the demuxer has read, from 0 to 1; 0 when its size is unknown.
    double fractionRead() const;

private:
    struct Window
    {
        juce::InputStream& source;
        juce::int64 start; // where the container begins in the source
    };

    static int readPacket (void* window, std::uint8_t* buffer, int size);
    static std::int64_t seek (void* window, std::int64_t offset, int whence);

    FfmpegDemuxer (juce::InputStream& source, juce::int64 start);
    bool openContainer (const char* demuxerName);

    Window window;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    int audioStream = -1;

    JUCE_DECLARE_NON_COPYABLE (FfmpegDemuxer)
};

} // namespace quorvel
