#pragma once

// A few seconds of something that reads like a mix in the meters and the spectrum: pink-ish noise
// over a pulsing chord, the two channels related but not equal, free of DC offset. Deterministic,
// so pictures of the window look the same on every run.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace quorvel::test {

inline juce::AudioBuffer<float> musicLikeMix (double seconds)
{
    constexpr double rate = 44100.0;
    constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;
    const auto n = static_cast<int> (std::lround (seconds * rate));
    juce::AudioBuffer<float> audio (2, n);
    juce::Random random (7);
    double pink[2][3] = {};
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double pulse = 0.55 + 0.45 * std::sin (twoPi * 1.5 * t);
        double tone = 0.0;
        for (const double f : { 110.0, 130.81, 164.81, 220.0 })
            tone += std::sin (twoPi * f * t);
        for (int c = 0; c < 2; ++c)
        {
            // Three leaky integrators of white noise give a roughly pink slope.
            const double white = random.nextDouble() * 2.0 - 1.0;
            pink[c][0] = 0.99765 * pink[c][0] + white * 0.0990460;
            pink[c][1] = 0.96300 * pink[c][1] + white * 0.2965164;
            pink[c][2] = 0.57000 * pink[c][2] + white * 1.0526913;
            const double noise = (pink[c][0] + pink[c][1] + pink[c][2] + white * 0.1848) * 0.05;
            audio.setSample (c, i, static_cast<float> (noise + 0.06 * pulse * tone));
        }
    }

    // The integrators drift; take the mean out so the source reads as free of DC offset.
    for (int c = 0; c < 2; ++c)
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += audio.getSample (c, i);
        const auto mean = static_cast<float> (sum / n);
        for (int i = 0; i < n; ++i)
            audio.setSample (c, i, audio.getSample (c, i) - mean);
    }
    return audio;
}

} // namespace quorvel::test
