#pragma once

// A compressed stream (MP3, Ogg Vorbis, Windows Media) decoded once, from its start to its end,
// in the order its decoder delivers the audio. What a header or container claims of its length
// is only a first guess for memory and progress: the audio is what the decoder delivers.

#include "decoding/SampleStore.h"

#include <cstdint>

namespace quorvel {

struct StreamShape
{
    double sampleRate = 0.0;
    int numChannels = 0;
    int bitsPerSample = 32;         // the codec's own depth; samples are float anyway
    std::int64_t framesGuess = 0;   // what the stream claims, 0 when it doesn't say
    std::int64_t audioBytes = 0;    // the source's bytes that can hold audio: leading tags hold none
};

class StreamDecoder
{
public:
    enum class Step
    {
        decoded, // more audio was appended (perhaps none), and more may follow
        ended,   // the stream ended cleanly; nothing was appended
        failed,  // the stream can't be decoded to its end
        foreign  // the stream ended, but its content is not of its format; nothing was appended
    };

    virtual ~StreamDecoder() = default;

    virtual const StreamShape& shape() const noexcept = 0;

    // Appends the next piece of the stream to `store`, which has the shape's channel count.
    virtual Step decodeNext (SampleStore& store) = 0;

    // How far through its source the decoder has read, from 0 to 1.
    virtual double fractionRead() const = 0;
};

} // namespace quorvel
