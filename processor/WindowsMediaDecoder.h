#pragma once

// The first audio stream of a Windows Media (ASF) container, decoded frame by frame to 32-bit
// float with FFmpeg. Stands in for the platform's Windows Media readers on other systems.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace quorvel {

class WindowsMediaDecoder
{
public:
    struct StreamInfo
    {
        double sampleRate = 0.0;
        int numChannels = 0;
        std::int64_t lengthInSamples = 0; // as the container declares it
        int bitsPerSample = 32;           // the codec's own depth; samples are delivered as float anyway
    };

    // Null when the stream is not an ASF container with a decodable audio stream of plausible
    // length. The source must outlive the decoder; it is read from its start.
    static std::unique_ptr<WindowsMediaDecoder> open (juce::InputStream& source);

    ~WindowsMediaDecoder();

    const StreamInfo& getInfo() const noexcept { return info; }

    // Appends the next frame's samples to each of the info's channels. False once the stream
    // has ended or can no longer be decoded; it stays false afterwards.
    bool decodeNextFrame (std::vector<std::vector<float>>& channels);

private:
    struct Handles;

    WindowsMediaDecoder();
    bool openStream (juce::InputStream& source);
    bool receiveFrame (std::vector<std::vector<float>>& channels, bool& gotFrame);
    bool appendFrame (std::vector<std::vector<float>>& channels);

    std::unique_ptr<Handles> handles;
    StreamInfo info;
    bool finished = false;

    JUCE_DECLARE_NON_COPYABLE (WindowsMediaDecoder)
};

} // namespace quorvel
