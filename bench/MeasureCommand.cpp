/*
 * Implements the measure subcommand: it measures either one synthetic signal or each named file
 * with the engine's measureAudio and builds its findings. One JSON line per source gives the
 * measurements, the findings, the measurement time and libebur128's figures for comparison. A file
 * that fails to decode is reported on stderr and sets exit status 1, while the later files are
 * still measured.
 */
#include "BenchSupport.h"
#include "Commands.h"
#include "SyntheticSignal.h"

#include "engine/Measure.h"
#include "decoding/FileDecoding.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace quorvel::bench {

namespace {

void printMeasurement (const std::string& name, const Audio& audio)
{
    const auto start = Clock::now();
    const Measurements m = measureAudio (audio);
    // Only measureAudio is timed; buildFindings runs after the clock has stopped.
    const double seconds = secondsBetween (start, Clock::now());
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
    line += ",\"ebur128\":" + ebur128Fields (audio);
    line += "}";
    std::printf ("%s\n", line.c_str());
    std::fflush (stdout);
}

} // namespace

int runMeasureCommand (int argc, char** argv)
{
    // --synthetic must come first and is then the only source; arguments after its three numbers
    // are ignored.
    if (argc >= 1 && std::string (argv[0]) == "--synthetic")
    {
        const auto audio = syntheticFromArguments (argc, argv, 0);
        if (! audio.has_value())
        {
            std::fprintf (stderr, "usage: measure --synthetic SECONDS RATE CHANNELS\n");
            return 2;
        }
        // argv[1] to argv[3] exist here, since the parser required index + 3 < argc.
        printMeasurement (formatString ("synthetic %s s %s Hz %s ch", argv[1], argv[2], argv[3]), *audio);
        return 0;
    }
    if (argc < 1)
    {
        std::fprintf (stderr, "usage: measure FILE... | measure --synthetic SECONDS RATE CHANNELS\n");
        return 2;
    }

    juce::AudioFormatManager formats;
    registerDecodableFormats (formats);
    int status = 0;
    for (int i = 0; i < argc; ++i)
    {
        std::string error;
        const auto decoded = loadBenchSource (formats, argv[i], error);
        if (! decoded.has_value())
        {
            std::fprintf (stderr, "%s: %s\n", argv[i], error.c_str());
            status = 1;
            // A failed file skips only its own line.
            continue;
        }
        printMeasurement (argv[i], decoded->audio);
    }
    return status;
}

} // namespace quorvel::bench
