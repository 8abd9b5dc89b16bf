/*
 * Implements the decode subcommand: each named file is decoded with the processor's decoder, and
 * one JSON line per file reports the decode time, frame count, rate and channel count, or the
 * error. A failing file does not stop the files after it; it only sets the exit status to 1.
 */
#include "BenchSupport.h"
#include "Commands.h"

#include "decoding/FileDecoding.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <string>

namespace quorvel::bench {

int runDecodeCommand (int argc, char** argv)
{
    if (argc < 1)
    {
        std::fprintf (stderr, "usage: decode FILE...\n");
        // Exit code 2 marks a usage error, which keeps it apart from 1 for a file that failed to
        // decode.
        return 2;
    }

    juce::AudioFormatManager formats;
    registerDecodableFormats (formats);
    int status = 0;
    for (int i = 0; i < argc; ++i)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[i]));
        // Only the call the processor's worker makes is timed: not the format registry, not
        // anything done with the audio afterwards.
        const auto start = Clock::now();
        const auto decoded = decodeAudioFile (formats, file, [] { return false; }, [] (float) {});
        const double seconds = secondsBetween (start, Clock::now());

        std::string line = "{\"file\":" + jsonString (argv[i]);
        if (decoded.audio == nullptr)
        {
            line += ",\"error\":" + jsonString (decoded.error.toStdString());
            status = 1;
        }
        else
        {
            const auto& audio = *decoded.audio;
            line += ",\"seconds\":" + jsonNumber (seconds)
                    + ",\"frames\":" + std::to_string (sampleCount (audio))
                    + ",\"sampleRate\":" + jsonNumber (audio.sampleRate)
                    + ",\"numChannels\":" + std::to_string (audio.channels.size());
        }
        line += "}";
        std::printf ("%s\n", line.c_str());
        // The output is flushed after each file, so a program reading from a pipe sees each line
        // as soon as that file is done.
        std::fflush (stdout);
    }
    return status;
}

} // namespace quorvel::bench
