#include "engine/Records.h"

#include <utility>

namespace quorvel {

std::vector<float> mixToMono (const Audio& audio)
{
    const auto n = sampleCount (audio);
    if (n == 0)
        return {};

    const double reciprocal = 1.0 / static_cast<double> (audio.channels.size());
    std::vector<float> mono (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        double sum = 0.0;
        for (const auto& channel : audio.channels)
            sum += static_cast<double> (channel[i]);
        mono[i] = static_cast<float> (sum * reciprocal);
    }
    return mono;
}

Audio withGain (const Audio& audio, double gain)
{
    return withGain (audio, gain, Audio {}, nullptr);
}

Audio withGain (const Audio& audio, double gain, Audio&& spare, FreshMemoryAdvice advise)
{
    // One pass that reads each source sample and writes its product, instead of a copy and then
    // a second pass over the copy.
    Audio result = std::move (spare);
    result.sampleRate = audio.sampleRate;
    result.channels.resize (audio.channels.size());
    for (std::size_t c = 0; c < audio.channels.size(); ++c)
    {
        const auto& from = audio.channels[c];
        auto& to = result.channels[c];
        resizeAdvised (to, from.size(), advise);
        for (std::size_t i = 0; i < from.size(); ++i)
            to[i] = static_cast<float> (static_cast<double> (from[i]) * gain);
    }
    return result;
}

} // namespace quorvel
