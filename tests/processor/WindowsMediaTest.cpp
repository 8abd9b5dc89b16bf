// Windows Media input: files written by FFmpeg's command-line tool from a WAV of our own, read
// back through the processor's decoding.

#include "ProcessorTestAccess.h"
#include "tests/support/FfmpegReference.h"
#include "tests/support/TestAudioFiles.h"

#include "engine/Loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace quorvel {
namespace {

// Used both for the audio fixtures and for the length of the generated video stream, so both
// streams of a .wmv last equally long.
constexpr double fixtureSeconds = 3.0;
// The tolerance allowed between the encoded and the decoded sample count.
constexpr int codecPaddingSamples = 4096; // the encoder's priming and its last frame, at most

bool runFfmpeg (const juce::StringArray& arguments)
{
    // -y overwrites an existing target, and -nostdin keeps ffmpeg from waiting on input.
    juce::StringArray command { "ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y" };
    command.addArray (arguments);
    juce::ChildProcess process;
    // Fails when ffmpeg cannot be started, for example when it is not on the PATH.
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;
    // Draining the output before waiting keeps the child from blocking on a full pipe.
    process.readAllProcessOutput();
    // Success requires the process to finish within 60 seconds with exit code 0.
    return process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
}

// Copies every channel of a buffer into an Audio, so the source signal can be measured with the
// same loudness function as the decoded file.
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
    // The intermediate 24-bit WAV stays beside the target as name + ".source.wav". The wave-inside
    // case below reuses it for "good.wma".
    const auto wav = folder.file (name + ".source.wav");
    if (! test::writeAudioFile (wav, signal, sampleRate, 24))
        return {};

    const auto target = folder.file (name);
    juce::StringArray arguments;
    // Input 0 is a generated test picture and input 1 is the WAV. The maps keep only the video of
    // the first input and the audio of the second.
    if (target.hasFileExtension ("wmv"))
        arguments.addArray ({ "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=" + juce::String (fixtureSeconds),
                              "-i", wav.getFullPathName(), "-map", "0:v", "-map", "1:a", "-c:v", "wmv2" });
    else
        arguments.addArray ({ "-i", wav.getFullPathName() });
    // The audio codec options and the output path come last, so they apply to the output in both
    // branches.
    arguments.addArray ({ "-c:a", "wmav2", "-b:a", "192k", target.getFullPathName() });

    // An empty File on failure makes the callers' existsAsFile or equality checks fail.
    return runFfmpeg (arguments) ? target : juce::File();
}

juce::File encodeStereoFixture (const test::TempFolder& folder, const juce::String& name)
{
    // A 3-second stereo sine at 1 kHz and half amplitude, at 44100 Hz.
    const auto signal = test::makeSine (2, (int) (fixtureSeconds * 44100), 44100.0, 1000.0, 0.5f);
    return encodeWindowsMedia (folder, name, signal, 44100.0);
}

// The offset just past the ASF data object's own header, where the packets begin.
juce::int64 firstPacketOffset (const juce::MemoryBlock& file)
{
    static const unsigned char dataObjectId[] = { 0x36, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11,
                                                  0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce, 0x6c };
    const auto* bytes = static_cast<const unsigned char*> (file.getData());
    // Scans byte by byte, and the first occurrence wins. The result is -1 when the id never
    // occurs, which callers reject.
    for (size_t i = 0; i + sizeof (dataObjectId) <= file.getSize(); ++i)
        if (std::memcmp (bytes + i, dataObjectId, sizeof (dataObjectId)) == 0)
            return (juce::int64) i + 50;
    return -1;
}

// The same size and seed always give the same bytes, so the garbage cases can be reproduced.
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
    // UTF-8 bytes, converted with fromUTF8 before being compared with the processor's info text.
    const char* expectedInfo;
};

// Lets gtest print a case by its file name instead of dumping the struct's bytes.
void PrintTo (const DecodeCase& c, std::ostream* os) { *os << c.name; }

class WindowsMediaDecodes : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P (WindowsMediaDecodes, WithItsRateChannelsDurationAndLoudness)
{
    const auto& c = GetParam();
    test::TempFolder folder;
    // Uses a 440 Hz sine at half amplitude, with a length of fixtureSeconds at the case's own
    // rate.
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
    // The length only has to match within codecPaddingSamples, because the codec adds priming and
    // fills its last frame.
    EXPECT_NEAR ((double) sampleCount (*audio), (double) signal.getNumSamples(), codecPaddingSamples);
    EXPECT_TRUE (isFloat); // a compressed source exports as 32-bit float
    EXPECT_EQ (info, juce::String::fromUTF8 (c.expectedInfo));
    // The decoded audio must measure within 0.2 LU of the source signal it was encoded from.
    EXPECT_NEAR (integratedLoudness (*audio), integratedLoudness (toAudio (signal, c.sampleRate)), 0.2);
}

// WMA decodes to less than a frame short of the three seconds encoded (its first frame only
// primes the decoder), and the duration shown counts whole seconds.
INSTANTIATE_TEST_SUITE_P (
    Files, WindowsMediaDecodes,
    ::testing::Values (DecodeCase { "stereo.wma", 44100.0, 2, "44100 Hz  \xc2\xb7  2 channels  \xc2\xb7  WMA  \xc2\xb7  0:02" },
                       DecodeCase { "mono.wma", 48000.0, 1, "48000 Hz  \xc2\xb7  1 channel  \xc2\xb7  WMA  \xc2\xb7  0:02" },
                       DecodeCase { "with-video.wmv", 44100.0, 2,
                                    "44100 Hz  \xc2\xb7  2 channels  \xc2\xb7  WMV  \xc2\xb7  0:02" }),
    [] (const auto& testCase) { return juce::File::createLegalFileName (testCase.param.name).replaceCharacters (".-", "__").toStdString(); });

TEST (WindowsMedia, TheProcessorAcceptsExactlyTheFourExtensions)
{
    test::TempFolder folder;
    QuorvelAudioProcessor processor;

    // The mixed-case "b.WMV" checks that the extension match ignores case. The files contain only
    // "x", so acceptance here depends on the name alone.
    for (const auto* name : { "a.wma", "b.WMV", "c.asf", "d.wm" })
    {
        const auto file = folder.file (name);
        ASSERT_TRUE (file.replaceWithText ("x"));
        EXPECT_TRUE (processor.isSupportedAudioFile (file)) << name;
        EXPECT_TRUE (processor.getAudioFileWildcard().containsIgnoreCase ("*" + file.getFileExtension())) << name;
    }
    // Near-miss extensions that must be refused.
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
    // Maps the bytes of the intact file to the bytes of the damaged one.
    std::function<juce::MemoryBlock (const juce::MemoryBlock& good)> damage;
};

TEST (WindowsMedia, BrokenFilesEndInReadOrDecodeErrorsWithTheirName)
{
    test::TempFolder folder;
    const auto good = encodeStereoFixture (folder, "good.wma");
    juce::MemoryBlock goodBytes;
    ASSERT_TRUE (good.loadFileAsData (goodBytes));
    const auto packets = firstPacketOffset (goodBytes);
    // A positive offset is required, because the cut points below depend on it.
    ASSERT_GT (packets, 0);

    // Copies the first size bytes, so the cases can keep all or part of the header.
    const auto prefix = [] (const juce::MemoryBlock& bytes, juce::int64 size) {
        return juce::MemoryBlock (bytes.getData(), (size_t) size);
    };
    const std::vector<BrokenCase> cases {
        { "empty.wma", "Cannot read file: ", [] (const auto&) { return juce::MemoryBlock(); } },
        { "garbage.wma", "Cannot read file: ", [] (const auto&) { return randomBytes (40000, 7); } },
        { "half-header.wma", "Cannot read file: ", [&] (const auto& g) { return prefix (g, packets / 2); } },
        { "header-only.wma", "Cannot read file: ", [&] (const auto& g) { return prefix (g, packets); } },
        { "scrambled-packets.wma", "Cannot read file: ",
          [&] (const auto& g) {
              // Keeps the header intact and replaces every packet byte with random data of the
              // same length, so the file size matches the header.
              auto block = prefix (g, packets);
              block.append (randomBytes (g.getSize() - (size_t) packets, 11).getData(), g.getSize() - (size_t) packets);
              return block;
          } },
        { "wave-inside.wma", "Cannot read file: ",
          [&] (const auto&) {
              // A valid WAV stored under a .wma name must still be refused.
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
        // The error is exactly the prefix followed by the bare file name, without its folder.
        EXPECT_EQ (error, juce::String (c.expectedPrefix) + c.name);
    }
}

// Waits for the job that a load started to end, as the editor would see it.
Snapshot loadAndSettle (QuorvelAudioProcessor& processor, const juce::File& file)
{
    // Only a snapshot published after this count, with status done or later, ends the wait. The
    // error status counts as well, as the garbage-file test relies on.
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
    // A compressed source is exported as 32-bit float, whatever bit values the decoder reports.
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
    // The load must end with an error snapshot and no result, rather than hang or produce silence.
    EXPECT_EQ (s.status, SnapshotStatus::error);
    EXPECT_EQ (s.message, "Cannot read file: noise.wma");
    EXPECT_FALSE (s.hasResult);
}

struct ReferenceCase
{
    const char* name;
    // Creates the fixture file at the given path and returns whether that worked.
    std::function<bool (const test::TempFolder&, const juce::File&)> make;
    // Damages the file in place and returns false if it could not.
    std::function<bool (const juce::File&)> damage; // none for an intact file
};

void PrintTo (const ReferenceCase& c, std::ostream* os) { *os << c.name; }

// The size of every data packet, from the ASF file properties object; 0 when it is not found.
juce::int64 packetSize (const juce::MemoryBlock& file)
{
    static const unsigned char filePropertiesId[] = { 0xa1, 0xdc, 0xab, 0x8c, 0x47, 0xa9, 0xcf, 0x11,
                                                      0x8e, 0xe4, 0x00, 0xc0, 0x0c, 0x20, 0x53, 0x65 };
    // The 32-bit little-endian value is read at this offset from where the id starts. The loop
    // bound ensures those 4 bytes lie inside the file.
    constexpr size_t minimumPacketSizeAt = 92;
    const auto* bytes = static_cast<const unsigned char*> (file.getData());
    for (size_t i = 0; i + minimumPacketSizeAt + 4 <= file.getSize(); ++i)
        if (std::memcmp (bytes + i, filePropertiesId, sizeof (filePropertiesId)) == 0)
            return (juce::int64) juce::ByteOrder::littleEndianInt (bytes + i + minimumPacketSizeAt);
    // A result of 0 makes flipByteInPackets refuse the file, since its offset check then fails.
    return 0;
}

// One byte inverted, at the same offset, in each of 20 packets spread over the file: early in a
// packet it lands in the packet's own headers, which the demuxer then skips, further in on the
// codec's frames, some of which the decoder then rejects.
bool flipByteInPackets (const juce::File& file, juce::int64 offsetInPacket)
{
    constexpr int damagedPackets = 20;
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return false;
    const auto first = firstPacketOffset (bytes);
    const auto size = packetSize (bytes);
    if (first < 0 || size <= offsetInPacket)
        return false;
    // Only whole packets after the first one's offset are counted.
    const auto packets = ((juce::int64) bytes.getSize() - first) / size;
    for (int k = 0; k < damagedPackets; ++k)
    {
        // The packet index is k * packets / 20 with integer division. With 100 packets, for
        // example, k = 0, 1, …, 19 selects packets 0, 5, …, 95. Each byte lands at first + index *
        // size + offsetInPacket.
        const auto at = (size_t) (first + k * packets / damagedPackets * size + offsetInPacket);
        // Inverting every bit always changes the byte.
        bytes[at] = (char) ~bytes[at];
    }
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

bool encodeWma (const test::TempFolder& folder, const juce::File& target)
{
    // encodeStereoFixture writes to folder.file(name) and returns an empty File on failure.
    // Equality therefore confirms both success and that the expected path was written.
    return encodeStereoFixture (folder, target.getFileName()) == target;
}

bool encodeMp3InAsf (const test::TempFolder& folder, const juce::File& target)
{
    // Puts an MP3 stream into an ASF container under a .wma name. -f asf forces the container
    // regardless of the extension.
    const auto wav = folder.file ("mp3-source.wav");
    return test::writeAudioFile (wav, test::makeSine (2, (int) (fixtureSeconds * 44100), 44100.0, 440.0, 0.5f), 44100.0, 24)
           && runFfmpeg ({ "-i", wav.getFullPathName(), "-c:a", "libmp3lame", "-b:a", "128k", "-f", "asf",
                           target.getFullPathName() });
}

class WindowsMediaAsFfmpeg : public ::testing::TestWithParam<ReferenceCase>
{
};

// Whatever the container holds, damaged or cut short, the audio is what FFmpeg's tool decodes of
// it: nothing padded out to the duration the header claims, nothing cut off before it.
TEST_P (WindowsMediaAsFfmpeg, LoadsWhatTheToolDecodes)
{
    const auto& c = GetParam();
    test::TempFolder folder;
    const auto file = folder.file (c.name);
    ASSERT_TRUE (c.make (folder, file));
    // The intact file is decoded before any damage, so the comparison below can show that the
    // damage took effect.
    const auto intact = test::decodeWithFfmpeg (file);
    if (c.damage != nullptr)
    {
        ASSERT_TRUE (c.damage (file));
    }
    // The tool's decode of the possibly damaged file is the reference. Its samples are interleaved
    // over two channels, which is why half its size is reported as the frame count.
    const auto expected = test::decodeWithFfmpeg (file);
    ASSERT_FALSE (expected.empty());
    if (c.damage != nullptr)
    {
        ASSERT_LT (expected.size(), intact.size()); // the damage took: the tool lost some of the audio
    }

    QuorvelAudioProcessor processor;
    int bits = 32;
    bool isFloat = true;
    juce::String info, error;
    const auto audio = ProcessorTestAccess::decodeFile (processor, file, bits, isFloat, info, error);

    ASSERT_NE (audio, nullptr) << error;
    EXPECT_EQ (audio->sampleRate, 44100.0);
    // -1 means no sample differs, and the lengths must match as well: nothing may be padded and
    // nothing dropped.
    EXPECT_EQ (test::firstDifference (audio->channels, expected), -1)
        << sampleCount (*audio) << " frames loaded, " << expected.size() / 2 << " decoded by the tool";
}

INSTANTIATE_TEST_SUITE_P (
    Files, WindowsMediaAsFfmpeg,
    ::testing::Values (
        ReferenceCase { "intact.wma", encodeWma, nullptr },
        ReferenceCase { "damaged-packet-headers.wma", encodeWma, [] (const auto& file) { return flipByteInPackets (file, 20); } },
        ReferenceCase { "damaged-frames.wma", encodeWma, [] (const auto& file) { return flipByteInPackets (file, 70); } },
        ReferenceCase { "cut-in-half.wma", encodeWma, [] (const auto& file) { return test::cutShort (file, file.getSize() / 2); } },
        ReferenceCase { "mp3-inside.wma", encodeMp3InAsf, nullptr }),
    [] (const auto& testCase) { return juce::File::createLegalFileName (testCase.param.name).replaceCharacters (".-", "__").toStdString(); });

} // namespace
} // namespace quorvel
