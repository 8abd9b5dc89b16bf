// Frames many times the size of one read from the file, at widths whose frames straddle every
// boundary of those reads, decode to exactly what the framework's reader gives for the file itself.

#include "decoding/FileDecoding.h"

#include "tests/support/ChunkFiles.h"
#include "tests/support/TestAudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace quorvel {
namespace {

constexpr int numFrames = 200'003; // past three decode blocks, a few megabytes of frames

// 24-bit samples that differ from frame to frame and from channel to channel, in either byte order.
test::Bytes frames24 (int numChannels, bool bigEndian)
{
    juce::MemoryOutputStream out;
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t> (numFrames); ++i)
        for (std::uint32_t c = 0; c < static_cast<std::uint32_t> (numChannels); ++c)
        {
            const auto v = (i * 40503u + c * 1000003u) & 0xffffffu;
            const juce::uint8 bytes[] = { static_cast<juce::uint8> (v), static_cast<juce::uint8> (v >> 8), static_cast<juce::uint8> (v >> 16) };
            if (bigEndian)
                out.writeByte (static_cast<char> (bytes[2])), out.writeByte (static_cast<char> (bytes[1])), out.writeByte (static_cast<char> (bytes[0]));
            else
                out.write (bytes, 3);
        }
    return out.getMemoryBlock();
}

// The whole file in one read by the framework's own reader, straight from the file.
juce::AudioBuffer<float> readDirectly (juce::AudioFormat& format, const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

TEST (LongFrames, DecodeAsTheReaderReadsTheFileWhole)
{
    test::TempFolder folder;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    const auto odd = test::chunk ("LIST", test::Bytes ("INFOabc", 7)); // the frames start at an odd offset
    const struct
    {
        const char* name;
        juce::AudioFormat& format;
        int numChannels;
        test::Bytes bytes;
    } cases[] = {
        { "stereo.wav", wav, 2, test::riffWave ({ test::wavFormat (2, 24), odd, test::chunk ("data", frames24 (2, false)), odd }) },
        { "three.aiff", aiff, 3,
          test::formAiff ({ test::aiffCommon (3, numFrames, 24), test::aiffSoundData (frames24 (3, true)), odd }) },
    };

    juce::AudioFormatManager formats;
    registerDecodableFormats (formats);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.file (c.name);
        ASSERT_TRUE (test::writeBytes (file, c.bytes));
        const auto expected = readDirectly (c.format, file);
        ASSERT_EQ (expected.getNumSamples(), numFrames);

        const auto decoded = decodeAudioFile (formats, file, [] { return false; }, [] (float) {});
        ASSERT_NE (decoded.audio, nullptr) << decoded.error;
        ASSERT_EQ (decoded.audio->channels.size(), static_cast<std::size_t> (c.numChannels));
        for (int ch = 0; ch < c.numChannels; ++ch)
        {
            const auto& channel = decoded.audio->channels[static_cast<std::size_t> (ch)];
            ASSERT_EQ (channel.size(), static_cast<std::size_t> (numFrames));
            for (int i = 0; i < numFrames; ++i)
                ASSERT_EQ (channel[static_cast<std::size_t> (i)], expected.getSample (ch, i)) << "channel " << ch << " frame " << i;
        }
    }
}

} // namespace
} // namespace quorvel
