#include "decoding/SampleStore.h"

#include "decoding/MemoryPages.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <stdexcept>

namespace quorvel {

namespace {

// Room that runs out beyond what the bytes could hold is replaced by this many times as much:
// a stream of any length moves only a few times, and what is never written costs nothing.
constexpr std::size_t growthFactor = 2;

// What moves between two releases: a huge page's worth of samples.
constexpr std::size_t movePiece = std::size_t { 1 } << 19;

// Room for at least `least` frames and at most `most`: as much as memory grants, halving what is
// asked for beyond `least`, which alone must be granted.
void reserveRoom (std::vector<float>& channel, std::size_t least, std::size_t most)
{
    for (auto frames = std::max (least, most);; frames = std::max (least, frames / 2))
    {
        try
        {
            channel.reserve (frames);
            break;
        }
        catch (const std::bad_alloc&)
        {
            if (frames == least)
                throw;
        }
        catch (const std::length_error&)
        {
            if (frames == least)
                throw std::bad_alloc();
        }
    }
    adviseHugePages (channel.data(), channel.capacity() * sizeof (float));
}

// Moves the channel into room for at least `least` frames and up to `most`, each piece's pages
// given back once it is copied.
void moveToLargerRoom (std::vector<float>& channel, std::size_t least, std::size_t most)
{
    std::vector<float> larger;
    reserveRoom (larger, least, std::max ({ least, most, channel.size() * growthFactor }));
    for (std::size_t start = 0; start < channel.size(); start += movePiece)
    {
        const auto n = std::min (movePiece, channel.size() - start);
        larger.insert (larger.end(), channel.data() + start, channel.data() + start + n);
        releasePages (channel.data() + start, n * sizeof (float));
    }
    channel = std::move (larger);
}

} // namespace

SampleStore::SampleStore (int numChannels, std::int64_t expectedFrames, std::int64_t framesTheBytesHold)
    : channels (static_cast<std::size_t> (std::max (numChannels, 0))),
      writePointers (channels.size(), nullptr),
      roomAfterAGuessFallsShort (static_cast<std::size_t> (std::max<std::int64_t> (framesTheBytesHold, 0)))
{
    for (auto& channel : channels)
        reserveRoom (channel, 0, static_cast<std::size_t> (std::max<std::int64_t> (expectedFrames, 0)));
}

float* const* SampleStore::append (int count)
{
    assert (count >= 0);
    const auto n = static_cast<std::size_t> (std::max (count, 0));
    for (std::size_t c = 0; c < channels.size(); ++c)
    {
        auto& channel = channels[c];
        const auto start = channel.size();
        if (channel.capacity() - start < n)
            moveToLargerRoom (channel, start + n, roomAfterAGuessFallsShort);
        channel.resize (start + n);
        writePointers[c] = channel.data() + start;
    }
    return writePointers.data();
}

void SampleStore::dropLast (int count)
{
    const auto dropped = static_cast<std::size_t> (std::clamp<std::int64_t> (count, 0, frames()));
    for (auto& channel : channels)
        channel.resize (channel.size() - dropped);
}

std::vector<std::vector<float>> SampleStore::takeChannels()
{
    auto taken = std::move (channels);
    channels.clear();
    writePointers.clear();
    return taken;
}

} // namespace quorvel
