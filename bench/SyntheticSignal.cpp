/*
 * Builds the bench's deterministic test signal and parses its command-line form.
 * makeSyntheticSignal mixes low-passed noise (one stream shared by all channels plus one per
 * channel), three tones and alternating-polarity decaying kicks under a slowly moving level
 * envelope, then clamps each sample to ±0.89. The noise comes from seeded xorshift64* generators,
 * so the samples depend only on the arguments. syntheticFromArguments validates all three numbers
 * before any samples are generated.
 */
#include "SyntheticSignal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace quorvel::bench {

namespace {

constexpr double twoPi = 6.283185307179586;

// xorshift64*: fixed arithmetic, so every platform draws the same numbers.
struct Noise
{
    std::uint64_t state;

    double next() // uniform in [-1, 1)
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const std::uint64_t bits = state * 0x2545F4914F6CDD1DULL;
        // Shifting right by 11 keeps the top 53 bits, an integer below 2^53; scaling by 2/2^53
        // maps it to [0, 2), and subtracting 1 gives [-1, 1).
        return static_cast<double> (bits >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }
};

bool parseNumber (const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod (text, &end);
    // A number is accepted only when strtod consumed something, stopped at the end of the text and
    // gave a finite value, so "48k" and "inf" both fail.
    return end != text && *end == '\0' && std::isfinite (value);
}

} // namespace

Audio makeSyntheticSignal (double seconds, double sampleRate, int numChannels)
{
    Audio audio;
    audio.sampleRate = sampleRate;
    // Fractional frames are dropped, so 1.5 s at 44100 Hz gives 66150 frames; a negative product
    // gives 0.
    const auto length = static_cast<std::size_t> (std::max (0.0, std::floor (seconds * sampleRate)));
    audio.channels.assign (static_cast<std::size_t> (std::max (0, numChannels)), std::vector<float> (length));

    Noise shared { 0x9E3779B97F4A7C15ULL };
    std::vector<Noise> own;
    for (std::size_t c = 0; c < audio.channels.size(); ++c)
        own.push_back ({ 0xD1B54A32D192ED03ULL + 0x1000193ULL * (c + 1) });

    // One-pole low-pass states make the noise darker, closer to a mix's spectrum.
    double sharedLow = 0.0;
    std::vector<double> ownLow (audio.channels.size(), 0.0);
    // This is the pole of a one-pole low-pass near 2 kHz; at 44100 Hz, exp(-2π·2000/44100) is
    // about 0.752.
    const double smoothing = std::exp (-twoPi * 2000.0 / sampleRate);
    const double beatSeconds = 0.5;

    for (std::size_t i = 0; i < length; ++i)
    {
        const double t = static_cast<double> (i) / sampleRate;
        // Verses and choruses: the level drifts over about 12 dB within half a minute.
        const double envelopeDb = -18.0 + 6.0 * std::sin (twoPi * t / 31.0) + 3.0 * std::sin (twoPi * t / 7.3);
        const double envelope = std::pow (10.0, envelopeDb / 20.0);
        const double beatPhase = std::fmod (t, beatSeconds);
        // Alternating polarity keeps the kicks from adding up to a DC offset.
        const double polarity = (static_cast<long long> (t / beatSeconds) % 2 == 0) ? 1.0 : -1.0;
        // Each kick is a 90 Hz sine that decays with a time constant of 1/60 s, about 17 ms.
        const double transient =
            polarity * 0.5 * std::exp (-beatPhase * 60.0) * std::sin (twoPi * 90.0 * beatPhase);

        sharedLow = smoothing * sharedLow + (1.0 - smoothing) * shared.next();
        for (std::size_t c = 0; c < audio.channels.size(); ++c)
        {
            ownLow[c] = smoothing * ownLow[c] + (1.0 - smoothing) * own[c].next();
            const double phase = 0.3 * static_cast<double> (c);
            const double tones = 0.12 * std::sin (twoPi * 110.0 * t + phase) + 0.06 * std::sin (twoPi * 440.0 * t)
                                 + 0.03 * std::sin (twoPi * 1760.0 * t + phase);
            const double noise = 2.5 * (0.8 * sharedLow + 0.45 * ownLow[c]);
            const double value = 0.5 * (envelope * (noise * 2.0 + tones * 3.0) + transient * envelope * 4.0);
            // 20·log10(0.89) is about -1.0 dB.
            audio.channels[c][i] = static_cast<float> (std::max (-0.89, std::min (0.89, value)));
        }
    }
    return audio;
}

std::optional<Audio> syntheticFromArguments (int argc, char** argv, int index)
{
    // Fails when fewer than three values follow the flag.
    if (index + 3 >= argc || std::strcmp (argv[index], "--synthetic") != 0)
        return std::nullopt;
    double seconds = 0.0, rate = 0.0, channels = 0.0;
    if (! parseNumber (argv[index + 1], seconds) || ! parseNumber (argv[index + 2], rate)
        || ! parseNumber (argv[index + 3], channels))
        return std::nullopt;
    // The channel count must be a whole number, so 2.5 fails; the longest duration allowed is
    // 86400 s.
    if (seconds <= 0.0 || seconds > 86400.0 || rate < 8000.0 || rate > 768000.0 || channels < 1.0 || channels > 64.0
        || channels != std::floor (channels))
        return std::nullopt;
    return makeSyntheticSignal (seconds, rate, static_cast<int> (channels));
}

} // namespace quorvel::bench
