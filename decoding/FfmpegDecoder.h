#pragma once

// The first audio stream of a container, decoded frame by frame to 32-bit float with FFmpeg.
// Stands in for the platform's readers, and for the framework's MP3 decoder.

#include "decoding/FfmpegContainer.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace quorvel {

class FfmpegDemuxer;

class FfmpegDecoder
{
public:
    struct StreamInfo
    {
        double sampleRate = 0.0;
        int numChannels = 0;
        std::int64_t lengthInSamples = 0; // MP3: exactly what decoding gives; ASF: as the container declares it
        bool lengthIsExact = false;
        int bitsPerSample = 32; // the codec's own depth; samples are delivered as float anyway
    };

    // Null when the stream is not such a container with a decodable audio stream of plausible
    // length. The source must outlive the decoder; it is read from its start.
    static std::unique_ptr<FfmpegDecoder> open (juce::InputStream& source, FfmpegContainer container);

    // The same stream again from its start, without counting its length again.
    std::unique_ptr<FfmpegDecoder> reopen (juce::InputStream& source) const;

    ~FfmpegDecoder();

    const StreamInfo& getInfo() const noexcept { return info; }

    // Appends the next frame's samples to each of the info's channels. False once the stream
    // has ended or can no longer be decoded; it stays false afterwards.
    bool decodeNextFrame (std::vector<std::vector<float>>& channels);

private:
    struct Handles;

    explicit FfmpegDecoder (FfmpegContainer container);
    bool openStream (juce::InputStream& source);
    bool readDeclaredLength (juce::InputStream& source);
    bool leavesOut (int error) const noexcept;
    bool receiveFrame (std::vector<std::vector<float>>& channels, bool& gotFrame);
    bool appendFrame (std::vector<std::vector<float>>& channels);

    FfmpegContainer container;
    std::unique_ptr<Handles> handles;
    StreamInfo info;
    bool finished = false;

    JUCE_DECLARE_NON_COPYABLE (FfmpegDecoder)
};

} // namespace quorvel
