#include "Commands.h"
#include "SyntheticSignal.h"

#include "engine/Measure.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#if QUORVEL_HAVE_EBUR128
    #include <ebur128.h>
#endif

namespace quorvel::bench {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

std::string jsonString (const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char> (c);
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += c;
        }
        else if (byte < 0x20)
        {
            char escaped[8];
            std::snprintf (escaped, sizeof (escaped), "\\u%04x", byte);
            out += escaped;
        }
        else
        {
            out += c;
        }
    }
    return out + "\"";
}

// JSON knows no infinity or not-a-number; those print as null.
std::string jsonNumber (double value)
{
    if (! std::isfinite (value))
        return "null";
    return formatString ("%.10g", value);
}

std::string jsonNumber (const std::optional<double>& value)
{
    return value.has_value() ? jsonNumber (*value) : "null";
}

#if QUORVEL_HAVE_EBUR128
// libebur128's integrated loudness, range and true peak of the same samples, as a yardstick.
std::string ebur128Fields (const Audio& audio)
{
    const auto channels = static_cast<unsigned> (audio.channels.size());
    const auto frames = sampleCount (audio);
    if (channels == 0 || frames == 0 || ! (audio.sampleRate >= 1.0))
        return "null";

    std::vector<float> interleaved (frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c)
            interleaved[i * channels + c] = audio.channels[c][i];

    const auto start = Clock::now();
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
    const double seconds = secondsSince (start);

    return "{\"integratedLufs\":" + jsonNumber (integrated) + ",\"loudnessRangeLu\":" + jsonNumber (range)
           + ",\"truePeakDbtp\":" + jsonNumber (20.0 * std::log10 (std::max (1e-12, peak)))
           + ",\"seconds\":" + jsonNumber (seconds) + "}";
}
#endif

void printMeasurement (const std::string& name, const Audio& audio)
{
    const auto start = Clock::now();
    const Measurements m = measureAudio (audio);
    const double seconds = secondsSince (start);
    const auto findings = buildFindings (audio, m, nullptr);

    std::string line = "{\"file\":" + jsonString (name) + ",\"sampleRate\":" + jsonNumber (m.sampleRate)
                       + ",\"numChannels\":" + std::to_string (m.numChannels)
                       + ",\"durationSeconds\":" + jsonNumber (m.durationSeconds)
                       + ",\"integratedLufs\":" + jsonNumber (m.integratedLufs)
                       + ",\"loudnessRangeLu\":" + jsonNumber (m.loudnessRangeLu)
                       + ",\"truePeakDbtp\":" + jsonNumber (m.truePeakDbtp)
                       + ",\"samplePeakDbfs\":" + jsonNumber (m.samplePeakDbfs)
                       + ",\"dcOffset\":" + jsonNumber (m.dcOffset)
                       + ",\"correlation\":" + jsonNumber (m.correlation) + ",\"findings\":[";
    for (std::size_t i = 0; i < findings.size(); ++i)
        line += (i > 0 ? "," : "") + jsonString (findings[i]);
    line += "],\"seconds\":" + jsonNumber (seconds);
#if QUORVEL_HAVE_EBUR128
    line += ",\"ebur128\":" + ebur128Fields (audio);
#endif
    line += "}";
    std::printf ("%s\n", line.c_str());
    std::fflush (stdout);
}

std::optional<Audio> decodeFile (juce::AudioFormatManager& formats, const juce::File& file, std::string& error)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
    {
        error = "cannot decode";
        return std::nullopt;
    }
    const auto channels = static_cast<int> (reader->numChannels);
    const auto length = reader->lengthInSamples;
    if (channels < 1 || length < 0 || length > std::numeric_limits<int>::max())
    {
        error = "unsupported length or channel count";
        return std::nullopt;
    }

    juce::AudioBuffer<float> buffer (channels, static_cast<int> (length));
    if (! reader->read (&buffer, 0, static_cast<int> (length), 0, true, true))
    {
        error = "read failed";
        return std::nullopt;
    }
    Audio audio;
    audio.sampleRate = reader->sampleRate;
    for (int c = 0; c < channels; ++c)
        audio.channels.emplace_back (buffer.getReadPointer (c), buffer.getReadPointer (c) + length);
    return audio;
}

} // namespace

int runMeasureCommand (int argc, char** argv)
{
    if (argc >= 1 && std::string (argv[0]) == "--synthetic")
    {
        const auto audio = syntheticFromArguments (argc, argv, 0);
        if (! audio.has_value())
        {
            std::fprintf (stderr, "usage: measure --synthetic SECONDS RATE CHANNELS\n");
            return 2;
        }
        printMeasurement (formatString ("synthetic %s s %s Hz %s ch", argv[1], argv[2], argv[3]), *audio);
        return 0;
    }
    if (argc < 1)
    {
        std::fprintf (stderr, "usage: measure FILE... | measure --synthetic SECONDS RATE CHANNELS\n");
        return 2;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    int status = 0;
    for (int i = 0; i < argc; ++i)
    {
        std::string error;
        const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[i]));
        const auto audio = decodeFile (formats, file, error);
        if (! audio.has_value())
        {
            std::fprintf (stderr, "%s: %s\n", argv[i], error.c_str());
            status = 1;
            continue;
        }
        printMeasurement (argv[i], *audio);
    }
    return status;
}

} // namespace quorvel::bench
