#pragma once

// Signals for the measurement tests, built from their definitions.

#include "engine/Records.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace quorvel::measuretest {

struct Segment
{
    double levelDbfs; // peak of the sine in each channel
    double seconds;
};

// A 1 kHz sine, the same in every channel, stepping through levels without a gap in its phase.
inline Audio sineSegments (const std::vector<Segment>& segments, double rate, std::size_t channels = 2)
{
    std::vector<float> samples;
    for (const auto& segment : segments)
    {
        const double amplitude = std::pow (10.0, segment.levelDbfs / 20.0);
        const auto count = static_cast<std::size_t> (std::llround (segment.seconds * rate));
        for (std::size_t k = 0; k < count; ++k)
        {
            const double t = static_cast<double> (samples.size()) / rate;
            samples.push_back (static_cast<float> (amplitude * std::sin (6.283185307179586 * 1000.0 * t)));
        }
    }
    Audio audio;
    audio.sampleRate = rate;
    audio.channels.assign (channels, samples);
    return audio;
}

inline Audio constantAudio (std::size_t channels, std::size_t samples, float value, double rate = 44100.0)
{
    Audio audio;
    audio.sampleRate = rate;
    audio.channels.assign (channels, std::vector<float> (samples, value));
    return audio;
}

// Deterministic white noise in [-amplitude, amplitude), independent per channel.
inline Audio whiteNoise (std::size_t channels, std::size_t samples, double amplitude, std::uint64_t seed,
                         double rate = 44100.0)
{
    Audio audio;
    audio.sampleRate = rate;
    audio.channels.assign (channels, std::vector<float> (samples));
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
    for (auto& channel : audio.channels)
        for (auto& sample : channel)
        {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const double unit = static_cast<double> (state >> 11) / 9007199254740992.0;
            sample = static_cast<float> ((unit * 2.0 - 1.0) * amplitude);
        }
    return audio;
}

} // namespace quorvel::measuretest
