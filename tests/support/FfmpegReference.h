#pragma once

// What FFmpeg's command-line tool decodes a file to, for the tests that load MP3 and Windows
// Media to compare with, sample for sample.

#include "tests/support/TestAudioFiles.h"

#include <cstring>
#include <vector>

namespace quorvel::test {

// The tool's decode, interleaved 32-bit float; empty when it fails. `demuxer`, when given, is the
// one the tool reads the file with, instead of the one its probe of the content would choose, and
// the tool then keeps going however many packets fail, as they do in bytes of another format.
inline std::vector<float> decodeWithFfmpeg (const juce::File& file, const juce::String& demuxer = {})
{
    const auto raw = file.withFileExtension ("f32");
    juce::StringArray arguments;
    if (demuxer.isNotEmpty())
        arguments.addArray ({ "-max_error_rate", "1", "-f", demuxer });
    arguments.addArray ({ "-i", file.getFullPathName(), "-f", "f32le", "-c:a", "pcm_f32le", raw.getFullPathName() });
    juce::MemoryBlock bytes;
    if (! runFfmpeg (arguments) || ! raw.loadFileAsData (bytes))
        return {};
    std::vector<float> samples (bytes.getSize() / sizeof (float));
    std::memcpy (samples.data(), bytes.getData(), samples.size() * sizeof (float));
    return samples;
}

// Where the channels first differ from the interleaved reference, or where one of them ends
// before the other; -1 when they are the same in length and content.
inline juce::int64 firstDifference (const std::vector<std::vector<float>>& channels, const std::vector<float>& interleaved)
{
    const auto numChannels = channels.size();
    const auto frames = channels.empty() ? 0 : channels.front().size();
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < numChannels; ++c)
        {
            const auto at = i * numChannels + c;
            if (at >= interleaved.size() || channels[c].size() != frames || channels[c][i] != interleaved[at])
                return (juce::int64) i;
        }
    return frames * numChannels == interleaved.size() ? -1 : (juce::int64) frames;
}

} // namespace quorvel::test
