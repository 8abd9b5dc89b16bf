#pragma once

// Where a decoder writes its samples: each channel in place, in the memory that the decoded Audio
// keeps, so that the audio is never copied on its way there. Room is first reserved for the frames
// a file is expected to hold; a decoder that delivers more moves each channel, once, into room for
// all that the file's bytes could hold (or twice what it has, when that is more), a piece at a
// time, giving back each piece once it is copied, so that the audio is never resident twice. Room
// reserved and never written costs address space only, and is kept.

#include <cstdint>
#include <vector>

namespace quorvel {

class SampleStore
{
public:
    // Room for up to `expectedFrames` per channel, or as much of it as memory grants: only a
    // guess. `framesTheBytesHold` is what the file could hold at most, for a guess that falls short.
    SampleStore (int numChannels, std::int64_t expectedFrames, std::int64_t framesTheBytesHold = 0);

    int numChannels() const noexcept { return static_cast<int> (channels.size()); }
    std::int64_t frames() const noexcept { return channels.empty() ? 0 : static_cast<std::int64_t> (channels.front().size()); }

    // Room for `count` more frames of every channel, one pointer per channel, each to be filled
    // by the caller before the next call. Valid until the next call. Throws std::bad_alloc when
    // memory runs out.
    float* const* append (int count);

    // Takes back the last `count` frames appended (a decoder that delivered fewer than it asked
    // room for).
    void dropLast (int count);

    // The channels, each exactly `frames()` long; the store is empty afterwards.
    std::vector<std::vector<float>> takeChannels();

private:
    std::vector<std::vector<float>> channels;
    std::vector<float*> writePointers;
    std::size_t roomAfterAGuessFallsShort;
};

} // namespace quorvel
