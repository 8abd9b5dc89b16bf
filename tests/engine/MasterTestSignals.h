/*
 * Builds short synthetic Audio buffers for the mastering tests. A sine is written identically to
 * every channel, and uniform noise comes from one seeded generator shared across the channels.
 * Clicks are then stamped over an existing buffer at a fixed period. Each builder sets the sample
 * rate and sizes every channel to seconds times rate.
 */
#pragma once

// Short synthetic signals for the mastering tests.

#include "engine/Records.h"

#include <cmath>
#include <cstdint>
#include <random>

namespace quorvel::testing {

inline Audio makeSine (double seconds, double rate, std::size_t channels, double frequency, double amplitude)
{
    Audio audio;
    audio.sampleRate = rate;
    // The cast truncates, so a fractional last sample is dropped and a duration shorter than one
    // sample period gives empty channels.
    const auto n = static_cast<std::size_t> (seconds * rate);
    audio.channels.assign (channels, std::vector<float> (n));
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto v = static_cast<float> (amplitude * std::sin (6.283185307179586 * frequency * static_cast<double> (i) / rate));
        for (auto& channel : audio.channels)
            channel[i] = v;
    }
    return audio;
}

inline Audio makeNoise (double seconds, double rate, std::size_t channels, double amplitude, std::uint32_t seed)
{
    Audio audio;
    audio.sampleRate = rate;
    const auto n = static_cast<std::size_t> (seconds * rate);
    // One generator feeds all channels in order, so each channel continues the sequence of the one
    // before it; the same seed always reproduces the same buffer.
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> uniform (-amplitude, amplitude);
    audio.channels.assign (channels, std::vector<float> (n));
    for (auto& channel : audio.channels)
        for (auto& sample : channel)
            sample = static_cast<float> (uniform (generator));
    return audio;
}

// Adds a click of the given value every period samples, starting at offset.
inline void addClicks (Audio& audio, std::size_t offset, std::size_t period, float value)
{
    // A click replaces the sample rather than adding to it, and an offset at or past a channel's
    // end writes nothing into that channel.
    for (auto& channel : audio.channels)
        for (std::size_t i = offset; i < channel.size(); i += period)
            channel[i] = value;
}

} // namespace quorvel::testing
