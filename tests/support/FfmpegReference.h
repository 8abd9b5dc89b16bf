#pragma once

// What FFmpeg's command-line tool decodes a file to, for the tests that load MP3 and Windows
// Media to compare with, sample for sample.

#include "tests/support/TestAudioFiles.h"

#include <cstring>
#include <vector>

namespace quorvel::test {

// The tool's decode, interleaved 32-bit float; empty when it fails.
inline std::vector<float> decodeWithFfmpeg (const juce::File& file)
{
    const auto raw = file.withFileExtension ("f32");
    juce::MemoryBlock bytes;
    if (! runFfmpeg ({ "-i", file.getFullPathName(), "-f", "f32le", "-c:a", "pcm_f32le", raw.getFullPathName() })
        || ! raw.loadFileAsData (bytes))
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
