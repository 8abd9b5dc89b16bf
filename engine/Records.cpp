#include "engine/Records.h"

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
    Audio result;
    result.sampleRate = audio.sampleRate;
    result.channels = audio.channels;
    for (auto& channel : result.channels)
        for (auto& sample : channel)
            sample = static_cast<float> (static_cast<double> (sample) * gain);
    return result;
}

} // namespace quorvel
