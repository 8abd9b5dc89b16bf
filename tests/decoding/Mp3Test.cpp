// MP3 input: files encoded by FFmpeg's command-line tool at every MPEG sampling rate, loaded
// through the product's decoding and compared sample for sample with that tool's own decode.

#include "decoding/FfmpegAudioFormat.h"
#include "decoding/FileDecoding.h"

#include "tests/support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quorvel {
namespace {

struct Mp3Case
{
    const char* name;
    int sampleRate;
    int numChannels;
    bool vbr;
    bool xing;   // the Xing/LAME header that carries the frame count and the encoder's delay and padding
    bool joined; // a second, shorter encode appended to the first, as `cat` joins files
    double keptFraction = 1.0; // below 1 for a file cut part-way, as a download broken off
    const char* encoder = "libmp3lame";
};

void PrintTo (const Mp3Case& c, std::ostream* os) { *os << c.name; }

constexpr double firstSeconds = 1.5;
constexpr double appendedSeconds = 0.7;

// A tone per channel, pitched apart so that swapped channels show.
bool encodeTone (const juce::File& target, const Mp3Case& c, double seconds)
{
    const juce::String expression = c.numChannels == 1 ? "sin(440*2*PI*t)" : "sin(440*2*PI*t)|0.5*sin(660*2*PI*t)";
    juce::StringArray arguments { "-f", "lavfi", "-i",
                                  "aevalsrc=" + expression + ":s=" + juce::String (c.sampleRate) + ":d=" + juce::String (seconds),
                                  "-c:a", c.encoder };
    arguments.addArray (c.vbr ? juce::StringArray { "-q:a", "5" } : juce::StringArray { "-b:a", "32k" });
    if (juce::String (c.encoder) == "mp2")
        arguments.addArray ({ "-f", "mp2" }); // bare frames: the mp3 muxer takes Layer III only
    else if (! c.xing)
        arguments.addArray ({ "-write_xing", "0" });
    arguments.add (target.getFullPathName());
    return test::runFfmpeg (arguments);
}

juce::File encodeFixture (const test::TempFolder& folder, const Mp3Case& c)
{
    const auto file = folder.file (c.name);
    if (! encodeTone (file, c, firstSeconds))
        return {};
    if (c.keptFraction < 1.0)
    {
        juce::MemoryBlock bytes;
        return file.loadFileAsData (bytes) && file.replaceWithData (bytes.getData(), (size_t) ((double) bytes.getSize() * c.keptFraction))
                   ? file
                   : juce::File();
    }
    if (! c.joined)
        return file;

    const auto tail = folder.file (juce::String ("tail-") + c.name);
    juce::MemoryBlock first, second;
    if (! encodeTone (tail, c, appendedSeconds) || ! file.loadFileAsData (first) || ! tail.loadFileAsData (second))
        return {};
    first.append (second.getData(), second.getSize());
    return file.replaceWithData (first.getData(), first.getSize()) ? file : juce::File();
}

// What FFmpeg's own tool decodes the file to, interleaved.
std::vector<float> decodeWithFfmpeg (const juce::File& file)
{
    const auto raw = file.withFileExtension ("f32");
    juce::MemoryBlock bytes;
    if (! test::runFfmpeg ({ "-i", file.getFullPathName(), "-f", "f32le", "-c:a", "pcm_f32le", raw.getFullPathName() })
        || ! raw.loadFileAsData (bytes))
        return {};
    std::vector<float> samples (bytes.getSize() / sizeof (float));
    std::memcpy (samples.data(), bytes.getData(), samples.size() * sizeof (float));
    return samples;
}

// Where the channels first differ from the interleaved reference; -1 when they are the same.
juce::int64 firstDifference (const std::vector<std::vector<float>>& channels, const std::vector<float>& interleaved,
                             juce::int64 offset = 0)
{
    const auto numChannels = channels.size();
    for (std::size_t i = 0; i < channels.front().size(); ++i)
        for (std::size_t c = 0; c < numChannels; ++c)
        {
            const auto at = ((std::size_t) offset + i) * numChannels + c;
            if (at >= interleaved.size() || channels[c][i] != interleaved[at])
                return (juce::int64) i;
        }
    return -1;
}

class Mp3Decodes : public ::testing::TestWithParam<Mp3Case>
{
};

TEST_P (Mp3Decodes, ExactlyAsFfmpegDecodesIt)
{
    const auto& c = GetParam();
    test::TempFolder folder;
    const auto file = encodeFixture (folder, c);
    if (file == juce::File())
        GTEST_SKIP() << "ffmpeg with an MP3 encoder is not installed";
    const auto expected = decodeWithFfmpeg (file);
    ASSERT_FALSE (expected.empty());

    juce::AudioFormatManager formats;
    registerDecodableFormats (formats);
    const auto decoded = decodeAudioFile (formats, file, [] { return false; }, [] (float) {});

    ASSERT_NE (decoded.audio, nullptr) << decoded.error;
    const auto& audio = *decoded.audio;
    EXPECT_EQ (audio.sampleRate, c.sampleRate);
    ASSERT_EQ ((int) audio.channels.size(), c.numChannels);
    EXPECT_EQ ((juce::int64) audio.channels.front().size() * c.numChannels, (juce::int64) expected.size());
    EXPECT_EQ (firstDifference (audio.channels, expected), -1);
    if (c.xing && ! c.joined && c.keptFraction == 1.0) // the encoder's delay and padding trimmed off
    {
        EXPECT_EQ ((juce::int64) audio.channels.front().size(), (juce::int64) (firstSeconds * c.sampleRate));
    }
    EXPECT_TRUE (decoded.info.contains (juce::String::fromUTF8 ("  \xc2\xb7  MP3  \xc2\xb7  "))) << decoded.info;
    EXPECT_TRUE (decoded.isFloat);
}

INSTANTIATE_TEST_SUITE_P (
    EveryRate, Mp3Decodes,
    ::testing::Values (Mp3Case { "8k-mono-cbr.mp3", 8000, 1, false, true, false },
                       Mp3Case { "11k-stereo-vbr-no-xing.mp3", 11025, 2, true, false, false },
                       Mp3Case { "12k-mono-vbr.mp3", 12000, 1, true, true, false },
                       Mp3Case { "16k-stereo-cbr-no-xing.mp3", 16000, 2, false, false, false },
                       Mp3Case { "22k-stereo-cbr.mp3", 22050, 2, false, true, false },
                       Mp3Case { "24k-mono-vbr-no-xing.mp3", 24000, 1, true, false, false },
                       Mp3Case { "32k-stereo-vbr.mp3", 32000, 2, true, true, false },
                       Mp3Case { "44k-stereo-vbr-no-xing.mp3", 44100, 2, true, false, false },
                       Mp3Case { "48k-mono-cbr-no-xing.mp3", 48000, 1, false, false, false },
                       Mp3Case { "44k-stereo-vbr-joined.mp3", 44100, 2, true, true, true },
                       Mp3Case { "22k-mono-cbr-joined.mp3", 22050, 1, false, true, true },
                       Mp3Case { "8k-stereo-vbr-no-xing-joined.mp3", 8000, 2, true, false, true },
                       Mp3Case { "44k-stereo-vbr-cut.mp3", 44100, 2, true, true, false, 0.61 },
                       Mp3Case { "16k-mono-cbr-no-xing-cut.mp3", 16000, 1, false, false, false, 0.777 },
                       Mp3Case { "22k-stereo-layer-2.mp3", 22050, 2, false, false, false, 1.0, "mp2" }),
    [] (const auto& testCase) { return juce::File::createLegalFileName (testCase.param.name).replaceCharacters (".-", "__").toStdString(); });

TEST (Mp3, TheReaderLandsOnFfmpegsSamplesInAnyOrder)
{
    test::TempFolder folder;
    const auto file = encodeFixture (folder, { "seek.mp3", 22050, 2, true, true, false });
    if (file == juce::File())
        GTEST_SKIP() << "ffmpeg with an MP3 encoder is not installed";
    const auto expected = decodeWithFfmpeg (file);
    FfmpegAudioFormat format (FfmpegContainer::mp3);
    const std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples * 2, (juce::int64) expected.size());

    struct Range { int start, count; };
    for (const auto range : { Range { 20000, 3000 }, Range { 1000, 3000 }, Range { 1000, 3000 }, Range { 30001, 257 } })
    {
        juce::AudioBuffer<float> part (2, range.count);
        ASSERT_TRUE (reader->read (&part, 0, range.count, range.start, true, true)) << range.start;
        const std::vector<std::vector<float>> channels { { part.getReadPointer (0), part.getReadPointer (0) + range.count },
                                                         { part.getReadPointer (1), part.getReadPointer (1) + range.count } };
        EXPECT_EQ (firstDifference (channels, expected, range.start), -1) << range.start;
    }
}

// A frame the decoder rejects (its side information claims more big values than a granule holds)
// after the stream was counted: the read that reaches the shortfall fails rather than pad it.
TEST (Mp3, AFrameThatFailsToDecodeFailsTheReadThatReachesIt)
{
    test::TempFolder folder;
    const auto file = encodeFixture (folder, { "bad-frame.mp3", 44100, 2, false, false, false });
    if (file == juce::File())
        GTEST_SKIP() << "ffmpeg with an MP3 encoder is not installed";
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    const auto isFrameStart = [&] (size_t i) { // MPEG-1 Layer III at 32 kbit/s and 44.1 kHz, no CRC
        return i + 3 < bytes.getSize() && data[i] == 0xff && data[i + 1] == 0xfb && (data[i + 2] & 0xfc) == 0x10;
    };
    auto frame = bytes.getSize() / 2;
    while (! (isFrameStart (frame) && (isFrameStart (frame + 104) || isFrameStart (frame + 105))))
        ASSERT_LT (++frame, bytes.getSize());
    bytes[frame + 8] = (char) 0xff; // the first granule's big_values: 511
    bytes[frame + 9] = (char) (bytes[frame + 9] | 0x80);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto expected = decodeWithFfmpeg (file);

    FfmpegAudioFormat format (FfmpegContainer::mp3);
    const std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    const auto length = (int) reader->lengthInSamples;
    ASSERT_EQ ((juce::int64) expected.size() / 2, length - 1152); // FFmpeg's tool leaves the frame out too

    juce::AudioBuffer<float> whole (2, length);
    EXPECT_FALSE (reader->read (&whole, 0, length, 0, true, true));
    const int before = length / 4;
    juce::AudioBuffer<float> start (2, before);
    ASSERT_TRUE (reader->read (&start, 0, before, 0, true, true));
    const std::vector<std::vector<float>> channels { { start.getReadPointer (0), start.getReadPointer (0) + before },
                                                     { start.getReadPointer (1), start.getReadPointer (1) + before } };
    EXPECT_EQ (firstDifference (channels, expected), -1);
}

// FFmpeg's tool would resample what follows a change of rate; the stream ends there instead.
TEST (Mp3, AStreamEndsWhereItsRateChanges)
{
    test::TempFolder folder;
    const auto file = encodeFixture (folder, { "first.mp3", 44100, 2, true, true, false });
    const auto other = encodeFixture (folder, { "second.mp3", 48000, 2, true, true, false });
    if (file == juce::File() || other == juce::File())
        GTEST_SKIP() << "ffmpeg with an MP3 encoder is not installed";
    juce::MemoryBlock bytes, appended;
    ASSERT_TRUE (file.loadFileAsData (bytes) && other.loadFileAsData (appended));
    bytes.append (appended.getData(), appended.getSize());
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto expected = decodeWithFfmpeg (file);

    juce::AudioFormatManager formats;
    registerDecodableFormats (formats);
    const auto decoded = decodeAudioFile (formats, file, [] { return false; }, [] (float) {});

    ASSERT_NE (decoded.audio, nullptr) << decoded.error;
    const auto loaded = (juce::int64) decoded.audio->channels.front().size();
    EXPECT_GE (loaded, (juce::int64) (firstSeconds * 44100));
    EXPECT_LT (loaded, (juce::int64) (firstSeconds * 44100) + 4 * 1152);
    EXPECT_EQ (firstDifference (decoded.audio->channels, expected), -1);
}

TEST (Mp3, WhatHoldsNoFramesIsRefused)
{
    test::TempFolder folder;
    juce::MemoryBlock wav;
    ASSERT_TRUE (test::writeAudioFile (folder.file ("tone.wav"), test::makeSine (2, 4410, 44100.0), 44100.0));
    ASSERT_TRUE (folder.file ("tone.wav").loadFileAsData (wav));

    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "empty.mp3", juce::MemoryBlock() },
        { "text.mp3", juce::MemoryBlock ("just some words, no audio\n", 26) },
        { "wave-inside.mp3", wav },
    };
    juce::AudioFormatManager formats;
    registerDecodableFormats (formats);
    for (const auto& [name, bytes] : cases)
    {
        const auto file = folder.file (name);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize())) << name;
        const auto decoded = decodeAudioFile (formats, file, [] { return false; }, [] (float) {});
        EXPECT_EQ (decoded.audio, nullptr) << name;
        EXPECT_EQ (decoded.error, juce::String ("Cannot read file: ") + name);
    }
}

} // namespace
} // namespace quorvel

