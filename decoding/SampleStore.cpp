#include "decoding/SampleStore.h"

#include "decoding/HugePageAdvice.h"

#include <algorithm>
#include <cassert>

namespace quorvel {

namespace {

// A later stretch holds at least half of what came before it, so a stream of any length takes
// only a few of them.
constexpr std::int64_t smallestStretch = 1 << 16;

// Reserved room left unused beyond this share of what was used is given back by the copy that
// joins the stretches.
constexpr std::size_t keptSlackDivisor = 8;

void reserveStretch (std::vector<float>& stretch, std::int64_t frames)
{
    stretch.reserve (static_cast<std::size_t> (std::max<std::int64_t> (frames, 0)));
    adviseHugePages (stretch.data(), stretch.capacity() * sizeof (float));
}

} // namespace

SampleStore::SampleStore (int numChannels, std::int64_t expectedFrames)
    : stretches (static_cast<std::size_t> (std::max (numChannels, 0))),
      writePointers (stretches.size(), nullptr)
{
    for (auto& channel : stretches)
    {
        channel.emplace_back();
        reserveStretch (channel.back(), expectedFrames);
    }
}

float* const* SampleStore::append (int count)
{
    assert (count >= 0);
    const auto n = static_cast<std::size_t> (count);
    for (std::size_t c = 0; c < stretches.size(); ++c)
    {
        auto& channel = stretches[c];
        if (channel.back().capacity() - channel.back().size() < n)
        {
            if (! channel.back().empty())
                channel.emplace_back();
            reserveStretch (channel.back(), std::max ({ std::int64_t { count }, smallestStretch, total / 2 }));
        }
        auto& stretch = channel.back();
        const auto start = stretch.size();
        stretch.resize (start + n);
        writePointers[c] = stretch.data() + start;
    }
    total += count;
    return writePointers.data();
}

void SampleStore::dropLast (int count)
{
    const auto dropped = std::clamp<std::int64_t> (count, 0, total);
    for (auto& channel : stretches)
    {
        auto left = static_cast<std::size_t> (dropped);
        while (left > 0)
        {
            auto& stretch = channel.back();
            const auto n = std::min (left, stretch.size());
            stretch.resize (stretch.size() - n);
            left -= n;
            if (left > 0)
                channel.pop_back();
        }
    }
    total -= dropped;
}

std::vector<std::vector<float>> SampleStore::takeChannels()
{
    std::vector<std::vector<float>> out (stretches.size());
    const auto length = static_cast<std::size_t> (total);
    for (std::size_t c = 0; c < stretches.size(); ++c)
    {
        auto& channel = stretches[c];
        auto& first = channel.front();
        const auto slack = first.capacity() - first.size();
        if (channel.size() == 1 && slack <= length / keptSlackDivisor)
        {
            out[c] = std::move (first);
        }
        else
        {
            reserveStretch (out[c], total);
            for (auto& stretch : channel)
            {
                out[c].insert (out[c].end(), stretch.begin(), stretch.end());
                Stretch().swap (stretch); // given back before the next stretch is copied
            }
        }
        channel.clear();
    }
    stretches.clear();
    writePointers.clear();
    total = 0;
    return out;
}

} // namespace quorvel
