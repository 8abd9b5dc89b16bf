#pragma once

// Where a decoder writes its samples: each channel in place, so that the decoded audio is copied
// at most once more on its way into Audio. A first stretch is reserved for the frames a file is
// expected to hold; a decoder that delivers more continues in further stretches, and only then
// (or when far fewer arrive than were reserved) are the stretches joined by one copy.

#include <cstdint>
#include <vector>

namespace quorvel {

class SampleStore
{
public:
    // `expectedFrames` is reserved for each channel up front: only a length the file's bytes
    // can hold, never a claim taken on trust.
    SampleStore (int numChannels, std::int64_t expectedFrames);

    int numChannels() const noexcept { return static_cast<int> (writePointers.size()); }
    std::int64_t frames() const noexcept { return total; }

    // Room for `count` more frames of every channel, one pointer per channel, each to be filled
    // by the caller before the next call. Valid until the next call.
    float* const* append (int count);

    // Takes back the last `count` frames appended (a decoder that delivered fewer than it asked
    // room for).
    void dropLast (int count);

    // The channels, each exactly `frames()` long; the store is empty afterwards.
    std::vector<std::vector<float>> takeChannels();

private:
    using Stretch = std::vector<float>;

    std::vector<std::vector<Stretch>> stretches; // per channel, in order
    std::vector<float*> writePointers;
    std::int64_t total = 0;
};

} // namespace quorvel
