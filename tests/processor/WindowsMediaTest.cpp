// Windows Media input: files written by FFmpeg's command-line tool from a WAV of our own, read
// back through the processor's decoding and through the format's reader itself.

#include "ProcessorTestAccess.h"
#include "tests/support/TestAudioFiles.h"

#include "engine/Loudness.h"
#include "decoding/FfmpegAudioFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace quorvel {
namespace {

constexpr double fixtureSeconds = 3.0;
constexpr int codecPaddingSamples = 4096; // the encoder's priming and its last frame, at most

bool runFfmpeg (const juce::StringArray& arguments)
{
    juce::StringArray command { "ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y" };
    command.addArray (arguments);
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;
    process.readAllProcessOutput();
    return process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
}

Audio toAudio (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    Audio audio;
    audio.sampleRate = sampleRate;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        audio.channels.emplace_back (buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());
    return audio;
}

// WMA v2 encoded from a WAV of the given signal; a .wmv also carries a small video stream ahead
// of the audio, so the decoder has to pick the audio out.
juce::File encodeWindowsMedia (const test::TempFolder& folder, const juce::String& name,
                               const juce::AudioBuffer<float>& signal, double sampleRate)
{
    const auto wav = folder.file (name + ".source.wav");
    if (! test::writeAudioFile (wav, signal, sampleRate, 24))
        return {};

    const auto target = folder.file (name);
    juce::StringArray arguments;
    if (target.hasFileExtension ("wmv"))
        arguments.addArray ({ "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=" + juce::String (fixtureSeconds),
                              "-i", wav.getFullPathName(), "-map", "0:v", "-map", "1:a", "-c:v", "wmv2" });
    else
        arguments.addArray ({ "-i", wav.getFullPathName() });
    arguments.addArray ({ "-c:a", "wmav2", "-b:a", "192k", target.getFullPathName() });

    return runFfmpeg (arguments) ? target : juce::File();
}

juce::File encodeStereoFixture (const test::TempFolder& folder, const juce::String& name)
{
    const auto signal = test::makeSine (2, (int) (fixtureSeconds * 44100), 44100.0, 1000.0, 0.5f);
    return encodeWindowsMedia (folder, name, signal, 44100.0);
}

// The offset just past the ASF data object's own header, where the packets begin.
juce::int64 firstPacketOffset (const juce::MemoryBlock& file)
{
    static const unsigned char dataObjectId[] = { 0x36, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11,
                                                  0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce, 0x6c };
    const auto* bytes = static_cast<const unsigned char*> (file.getData());
    for (size_t i = 0; i + sizeof (dataObjectId) <= file.getSize(); ++i)
        if (std::memcmp (bytes + i, dataObjectId, sizeof (dataObjectId)) == 0)
            return (juce::int64) i + 50;
    return -1;
}

juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
{
    juce::MemoryBlock block (size);
    juce::Random random (seed);
    random.fillBitsRandomly (block.getData(), block.getSize());
    return block;
}

struct DecodeCase
{
    const char* name;
    double sampleRate;
    int numChannels;
    const char* expectedInfo;
};

void PrintTo (const DecodeCase& c, std::ostream* os) { *os << c.name; }

class WindowsMediaDecodes : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P (WindowsMediaDecodes, WithItsRateChannelsDurationAndLoudness)
{
    const auto& c = GetParam();
    test::TempFolder folder;
    const auto signal = test::makeSine (c.numChannels, (int) (fixtureSeconds * c.sampleRate), c.sampleRate, 440.0, 0.5f);
    const auto file = encodeWindowsMedia (folder, c.name, signal, c.sampleRate);
    ASSERT_TRUE (file.existsAsFile());

    QuorvelAudioProcessor processor;
    int bits = 0;
    bool isFloat = false;
    juce::String info, error;
    const auto audio = ProcessorTestAccess::decodeFile (processor, file, bits, isFloat, info, error);

    ASSERT_NE (audio, nullptr) << error;
    EXPECT_EQ (audio->sampleRate, c.sampleRate);
    ASSERT_EQ ((int) audio->channels.size(), c.numChannels);
    EXPECT_NEAR ((double) sampleCount (*audio), (double) signal.getNumSamples(), codecPaddingSamples);
    EXPECT_TRUE (isFloat); // a compressed source exports as 32-bit float
    EXPECT_EQ (info, juce::String::fromUTF8 (c.expectedInfo));
    EXPECT_NEAR (integratedLoudness (*audio), integratedLoudness (toAudio (signal, c.sampleRate)), 0.2);
}

INSTANTIATE_TEST_SUITE_P (
    Files, WindowsMediaDecodes,
    ::testing::Values (DecodeCase { "stereo.wma", 44100.0, 2, "44100 Hz  \xc2\xb7  2 channels  \xc2\xb7  WMA  \xc2\xb7  0:03" },
                       DecodeCase { "mono.wma", 48000.0, 1, "48000 Hz  \xc2\xb7  1 channel  \xc2\xb7  WMA  \xc2\xb7  0:03" },
                       DecodeCase { "with-video.wmv", 44100.0, 2,
                                    "44100 Hz  \xc2\xb7  2 channels  \xc2\xb7  WMV  \xc2\xb7  0:03" }),
    [] (const auto& testCase) { return juce::File::createLegalFileName (testCase.param.name).replaceCharacters (".-", "__").toStdString(); });

TEST (WindowsMedia, TheProcessorAcceptsExactlyTheFourExtensions)
{
    test::TempFolder folder;
    QuorvelAudioProcessor processor;

    for (const auto* name : { "a.wma", "b.WMV", "c.asf", "d.wm" })
    {
        const auto file = folder.file (name);
        ASSERT_TRUE (file.replaceWithText ("x"));
        EXPECT_TRUE (processor.isSupportedAudioFile (file)) << name;
        EXPECT_TRUE (processor.getAudioFileWildcard().containsIgnoreCase ("*" + file.getFileExtension())) << name;
    }
    for (const auto* name : { "e.wmx", "f.wma2", "g.asx" })
    {
        const auto file = folder.file (name);
        ASSERT_TRUE (file.replaceWithText ("x"));
        EXPECT_FALSE (processor.isSupportedAudioFile (file)) << name;
    }
}

struct BrokenCase
{
    const char* name;
    const char* expectedPrefix;
    std::function<juce::MemoryBlock (const juce::MemoryBlock& good)> damage;
};

TEST (WindowsMedia, BrokenFilesEndInReadOrDecodeErrorsWithTheirName)
{
    test::TempFolder folder;
    const auto good = encodeStereoFixture (folder, "good.wma");
    juce::MemoryBlock goodBytes;
    ASSERT_TRUE (good.loadFileAsData (goodBytes));
    const auto packets = firstPacketOffset (goodBytes);
    ASSERT_GT (packets, 0);

    const auto prefix = [] (const juce::MemoryBlock& bytes, juce::int64 size) {
        return juce::MemoryBlock (bytes.getData(), (size_t) size);
    };
    const std::vector<BrokenCase> cases {
        { "empty.wma", "Cannot read file: ", [] (const auto&) { return juce::MemoryBlock(); } },
        { "garbage.wma", "Cannot read file: ", [] (const auto&) { return randomBytes (40000, 7); } },
        { "half-header.wma", "Cannot read file: ", [&] (const auto& g) { return prefix (g, packets / 2); } },
        { "header-only.wma", "Cannot read file: ", [&] (const auto& g) { return prefix (g, packets); } },
        { "scrambled-packets.wma", "Cannot decode file: ",
          [&] (const auto& g) {
              auto block = prefix (g, packets);
              block.append (randomBytes (g.getSize() - (size_t) packets, 11).getData(), g.getSize() - (size_t) packets);
              return block;
          } },
        { "wave-inside.wma", "Cannot read file: ",
          [&] (const auto&) {
              juce::MemoryBlock wav;
              folder.file ("good.wma.source.wav").loadFileAsData (wav);
              return wav;
          } },
    };

    QuorvelAudioProcessor processor;
    for (const auto& c : cases)
    {
        const auto file = folder.file (c.name);
        const auto bytes = c.damage (goodBytes);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize())) << c.name;

        int bits = 32;
        bool isFloat = true;
        juce::String info, error;
        const auto audio = ProcessorTestAccess::decodeFile (processor, file, bits, isFloat, info, error);

        EXPECT_EQ (audio, nullptr) << c.name;
        EXPECT_EQ (error, juce::String (c.expectedPrefix) + c.name);
    }
}

// Waits for the job that a load started to end, as the editor would see it.
Snapshot loadAndSettle (QuorvelAudioProcessor& processor, const juce::File& file)
{
    const auto before = processor.getSnapshotCounter();
    processor.loadFile (file);
    return ProcessorTestAccess::waitFor (processor, [before] (const Snapshot& s)
                                         { return s.serial > before && s.status >= SnapshotStatus::done; });
}

TEST (WindowsMedia, LoadsAnalysesAndExportsAsThirtyTwoBitFloat)
{
    test::TempFolder folder;
    const auto file = encodeStereoFixture (folder, "song.wma");
    ASSERT_TRUE (file.existsAsFile());
    QuorvelAudioProcessor processor;

    const auto loaded = loadAndSettle (processor, file);
    ASSERT_EQ (loaded.status, SnapshotStatus::done) << loaded.message;
    EXPECT_EQ (loaded.fileName, "song.wma");
    EXPECT_TRUE (loaded.hasResult);
    EXPECT_TRUE (loaded.result.original.integratedLufs.has_value());

    const auto target = folder.file ("song_mastered.wav");
    ASSERT_EQ (processor.exportMaster (target), "");
    juce::WavAudioFormat wav;
    const std::unique_ptr<juce::AudioFormatReader> exported (wav.createReaderFor (target.createInputStream().release(), true));
    ASSERT_NE (exported, nullptr);
    EXPECT_TRUE (exported->usesFloatingPointData);
    EXPECT_EQ (exported->bitsPerSample, 32u);
    EXPECT_EQ (exported->numChannels, 2u);
    EXPECT_EQ (exported->sampleRate, 44100.0);
}

TEST (WindowsMedia, AGarbageFileEndsTheLoadWithAReadError)
{
    test::TempFolder folder;
    const auto file = folder.file ("noise.wma");
    const auto bytes = randomBytes (30000, 3);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    QuorvelAudioProcessor processor;

    const auto s = loadAndSettle (processor, file);
    EXPECT_EQ (s.status, SnapshotStatus::error);
    EXPECT_EQ (s.message, "Cannot read file: noise.wma");
    EXPECT_FALSE (s.hasResult);
}

TEST (WindowsMedia, AFileCutPartWayKeepsWhatItHolds)
{
    test::TempFolder folder;
    const auto good = encodeStereoFixture (folder, "good.wma");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (good.loadFileAsData (bytes));
    const auto cut = folder.file ("cut.wma");
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() * 6 / 10));

    QuorvelAudioProcessor processor;
    int bits = 32;
    bool isFloat = true;
    juce::String info, error;
    const auto audio = ProcessorTestAccess::decodeFile (processor, cut, bits, isFloat, info, error);

    ASSERT_NE (audio, nullptr) << error;
    const auto seconds = (double) sampleCount (*audio) / audio->sampleRate;
    EXPECT_GT (seconds, 0.4 * fixtureSeconds);
    EXPECT_LT (seconds, 0.75 * fixtureSeconds); // not padded out to the header's full duration
    EXPECT_TRUE (std::isfinite (integratedLoudness (*audio)));
}

TEST (WindowsMedia, TheReaderLandsOnTheSameSamplesInAnyOrder)
{
    test::TempFolder folder;
    const auto file = encodeStereoFixture (folder, "seek.wma");
    FfmpegAudioFormat format (FfmpegContainer::windowsMedia);
    const auto open = [&] {
        return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (file.createInputStream().release(), true));
    };

    auto sequential = open();
    ASSERT_NE (sequential, nullptr);
    const auto length = (int) sequential->lengthInSamples;
    juce::AudioBuffer<float> whole (2, length);
    ASSERT_TRUE (sequential->read (&whole, 0, length, 0, true, true));

    auto jumping = open();
    ASSERT_NE (jumping, nullptr);
    struct Range { int start, count; };
    for (const auto range : { Range { 70000, 5000 }, Range { 1000, 3000 }, Range { 1000, 3000 },
                              Range { 90001, 257 }, Range { length - 100, 300 } })
    {
        juce::AudioBuffer<float> part (2, range.count);
        ASSERT_TRUE (jumping->read (&part, 0, range.count, range.start, true, true)) << range.start;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < range.count; ++i)
            {
                const auto expected = range.start + i < length ? whole.getSample (ch, range.start + i) : 0.0f;
                ASSERT_EQ (part.getSample (ch, i), expected) << "channel " << ch << " sample " << range.start + i;
            }
    }
}

} // namespace
} // namespace quorvel
