#pragma once

// The first audio stream of a container, decoded with FFmpeg from its start to its end, straight
// into the store as 32-bit float. Stands in for the platform's readers, and for the framework's
// MP3 decoder.

#include "decoding/FfmpegContainer.h"
#include "decoding/StreamDecoder.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace quorvel {

class FfmpegDecoder : public StreamDecoder
{
public:
    // Null when the source is not such a container with a decodable audio stream, or the stream
    // holds not one packet.
    static std::unique_ptr<FfmpegDecoder> open (std::unique_ptr<juce::InputStream> source, FfmpegContainer container);

    ~FfmpegDecoder() override;

    const StreamShape& shape() const noexcept override { return streamShape; }
    Step decodeNext (SampleStore& store) override;
    double fractionRead() const override;

private:
    struct Handles;

    explicit FfmpegDecoder (std::unique_ptr<juce::InputStream> source);
    bool openStream (FfmpegContainer container);
    void readDeclaredLength();
    bool sendNextPacket();
    Step appendFrame (SampleStore& store);

    std::unique_ptr<juce::InputStream> source; // outlives the handles, which read it
    std::unique_ptr<Handles> handles;
    StreamShape streamShape;

    JUCE_DECLARE_NON_COPYABLE (FfmpegDecoder)
};

} // namespace quorvel
