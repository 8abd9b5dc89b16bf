/*
 * Shared helpers for the bench commands: steady-clock timing in seconds, hand-built JSON pieces
 * (escaped strings, and numbers that print non-finite or absent values as null), loading a source
 * file through the processor's decoder together with the export format it would pick, and an
 * independent loudness measurement through libebur128 when the build has it. The commands build
 * each output line by concatenating these helpers, so each helper returns a complete JSON
 * fragment.
 */
#include "BenchSupport.h"

#include "engine/LevelMatchAndExport.h"
#include "engine/Measure.h"
#include "decoding/FileDecoding.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if QUORVEL_HAVE_EBUR128
    #include <ebur128.h>
#endif

namespace quorvel::bench {

double secondsBetween (Clock::time_point start, Clock::time_point end)
{
    // A duration<double> defaults to a period of seconds, so the tick difference becomes
    // fractional seconds; 1500 ms gives 1.5.
    return std::chrono::duration<double> (end - start).count();
}

std::string jsonString (const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        // Read as unsigned, so the bytes of multi-byte UTF-8 characters, which are negative as a
        // signed char, are not taken for control characters and pass through unchanged.
        const auto byte = static_cast<unsigned char> (c);
        if (c == '"' || c == '\\')
            out += std::string ("\\") + c;
        else if (byte < 0x20)
            out += formatString ("\\u%04x", byte);
        else
            out += c;
    }
    return out + "\"";
}

std::string jsonNumber (double value)
{
    // Ten significant digits, so -14.0312345678 prints as -14.03123457.
    return std::isfinite (value) ? formatString ("%.10g", value) : "null";
}

std::string jsonNumber (const std::optional<double>& value)
{
    return value ? jsonNumber (*value) : "null";
}

std::optional<BenchSource> loadBenchSource (juce::AudioFormatManager& formats, const char* path, std::string& error)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path));
    // As the processor decodes it: the same reader, checks and frames, and its depth report.
    auto decoded = quorvel::decodeAudioFile (formats, file, [] { return false; }, [] (float) {});
    // A null audio pointer marks failure, and the decoder's message is handed back through error.
    if (decoded.audio == nullptr)
    {
        error = decoded.error.toStdString();
        return std::nullopt;
    }
    return BenchSource { std::move (*decoded.audio),
                         resolveExportFormat (static_cast<std::int32_t> (decoded.bits), decoded.isFloat) };
}

std::string ebur128Fields ([[maybe_unused]] const Audio& audio)
{
#if QUORVEL_HAVE_EBUR128
    const auto channels = static_cast<unsigned> (audio.channels.size());
    const auto frames = sampleCount (audio);
    // A NaN rate fails every comparison, so the negated test rejects it as well as rates below 1.
    if (channels == 0 || frames == 0 || ! (audio.sampleRate >= 1.0))
        return "null";

    // libebur128 takes interleaved frames: sample i of channel c goes to i * channels + c, so
    // stereo is laid out as L0 R0 L1 R1.
    std::vector<float> interleaved (frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c)
            interleaved[i * channels + c] = audio.channels[c][i];

    // The clock starts after interleaving, so the copy is not counted in libebur128's time.
    const auto start = Clock::now();
    // The rate is cast to a whole number; 44100.5 Hz would be analysed as 44100.
    ebur128_state* state = ebur128_init (channels, static_cast<unsigned long> (audio.sampleRate),
                                         EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    if (state == nullptr)
        return "null";
    double integrated = 0.0, range = 0.0, peak = 0.0;
    ebur128_add_frames_float (state, interleaved.data(), frames);
    ebur128_loudness_global (state, &integrated);
    ebur128_loudness_range (state, &range);
    for (unsigned c = 0; c < channels; ++c)
    {
        double channelPeak = 0.0;
        ebur128_true_peak (state, c, &channelPeak);
        peak = std::max (peak, channelPeak);
    }
    ebur128_destroy (&state);
    const double seconds = secondsBetween (start, Clock::now());

    // The peak is linear and is floored at 1e-12 before the logarithm, so silence prints -240 dBTP
    // rather than minus infinity.
    return "{\"integratedLufs\":" + jsonNumber (integrated) + ",\"loudnessRangeLu\":" + jsonNumber (range)
           + ",\"truePeakDbtp\":" + jsonNumber (20.0 * std::log10 (std::max (1e-12, peak)))
           + ",\"seconds\":" + jsonNumber (seconds) + "}";
#else
    return "null";
#endif
}

} // namespace quorvel::bench
