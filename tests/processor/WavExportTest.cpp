/*
 * Tests exporting the processor's master to WAV. Most tests install a master directly through the
 * playback test access, or load a file through the processor, and then call exportMaster on a
 * target file. They check the returned text, which is empty on success, the snapshot's message and
 * counter, and what ends up on disk. Written files are checked three ways: read back with the
 * framework's WAV reader, by the raw format code in the fmt chunk, and by ffprobe when it is
 * installed. The failure cases check that an existing target and the rest of the folder stay
 * exactly as they were.
 */
#include "PlaybackTestAccess.h"
#include "ProcessorTestAccess.h"
#include "tests/support/TestAudioFiles.h"

#include "engine/LevelMatchAndExport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <random>
#include <sys/resource.h>

namespace quorvel {
namespace {

using Access = PlaybackTestAccess;
using Internals = ProcessorTestAccess;

// Builds a deterministic random master. numSamples must be at least 2, because the first two
// samples of each channel are overwritten.
std::shared_ptr<const Audio> makeMaster (int numChannels, std::size_t numSamples, double sampleRate)
{
    // The seed depends only on channel count and rate, so the same call gives the same samples
    // every time. For example, 2 channels at 44100 Hz gives the seed 2 * 7919 + 44100 = 59938.
    std::mt19937 random (static_cast<unsigned> (numChannels * 7919 + static_cast<int> (sampleRate)));
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<std::vector<float>> channels ((size_t) numChannels, std::vector<float> (numSamples));
    for (auto& channel : channels)
    {
        for (auto& s : channel)
            s = value (random);
        // Full-scale samples at both ends make the dither and conversion handle the extremes of
        // every integer depth in every case.
        channel[0] = 1.0f; // the integer limits
        channel[1] = -1.0f;
    }
    return Access::makeAudio (std::move (channels), sampleRate);
}

// Returns null when the file cannot be opened or is not a WAV. Passing true lets the reader own
// the stream and delete it even if opening fails.
std::unique_ptr<juce::AudioFormatReader> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}

// The format code of the "fmt " chunk, or of the sub-format GUID in an extensible one.
int formatCode (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    // Walks the RIFF chunks, skipping the 12-byte RIFF/WAVE header. Each chunk has a 4-byte id,
    // then a 4-byte little-endian size, then its data padded to an even length. A chunk of size
    // 17, for example, advances i by 8 + 17 + 1 = 26.
    for (size_t i = 12; i + 8 <= bytes.getSize(); )
    {
        const auto size = juce::ByteOrder::littleEndianInt (data + i + 4);
        if (std::memcmp (data + i, "fmt ", 4) == 0)
        {
            const int tag = juce::ByteOrder::littleEndianShort (data + i + 8);
            // 0xfffe is the extensible tag. In that case the real code is the first two bytes of
            // the sub-format GUID, 24 bytes into the chunk data. The tests expect 1 for integer
            // PCM and 3 for float.
            return tag == 0xfffe ? juce::ByteOrder::littleEndianShort (data + i + 8 + 24) : tag;
        }
        i += 8 + size + (size & 1);
    }
    // Returned when no fmt chunk fits inside the file, so a missing or truncated header fails the
    // comparisons.
    return -1;
}

// Hidden entries included: a temporary file left behind would show.
juce::StringArray folderContents (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    // Sorted case-sensitively, so two listings can be compared directly with EXPECT_EQ.
    names.sort (false);
    return names;
}

// Each test gets a fresh processor with no master yet, and its own temporary folder.
class WavExportTest : public ::testing::Test
{
protected:
    QuorvelAudioProcessor processor;
    test::TempFolder folder;

    // Creates a file with known text that an export must either replace completely or leave
    // byte-for-byte alone.
    juce::File precious (const juce::String& name)
    {
        auto file = folder.file (name);
        file.replaceWithText ("the user's only copy");
        return file;
    }

    void expectUntouched (const juce::File& file)
    {
        EXPECT_EQ (file.loadFileAsString(), "the user's only copy");
    }
};

TEST_F (WavExportTest, NothingToExportBeforeAMasterExists)
{
    const auto target = folder.file ("out.wav");
    EXPECT_EQ (processor.exportMaster (target), "Nothing to export yet.");
    EXPECT_FALSE (target.exists());
    // A refused export publishes no snapshot, so the counter stays at its starting value.
    EXPECT_EQ (processor.getSnapshotCounter(), 0);
}

// Integer files hold exactly the dithered codes, a float file the master bit for bit; channel
// count and rate are kept and a 32-bit integer file is PCM, not float.
TEST_F (WavExportTest, WritesWhatTheFrameworksReaderReadsBack)
{
    struct Case { int bits; bool isFloat; int channels; double rate; const char* label; int code; };
    const Case cases[] = {
        { 16, false, 1, 44100.0, "16-bit", 1 },
        { 24, false, 2, 48000.0, "24-bit", 1 },
        { 32, false, 2, 96000.0, "32-bit", 1 },
        { 32, false, 3, 44100.0, "32-bit", 1 },
        { 32, true, 1, 44100.0, "32-bit float", 3 },
        { 32, true, 2, 22050.0, "32-bit float", 3 },
    };
    Internals::updateSnapshot (processor, [] (Snapshot& s) { s.status = SnapshotStatus::done; });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.label) + " " + juce::String (c.channels) + " channels");
        const auto master = makeMaster (c.channels, 3001, c.rate);
        Access::installMaster (processor, master, { c.bits, c.isFloat });
        // Every case writes to the same name, so each export after the first also replaces the
        // previous case's file.
        const auto target = folder.file ("Song_mastered.wav");

        ASSERT_EQ (processor.exportMaster (target), "");

        const auto snapshot = processor.getSnapshot();
        EXPECT_EQ (snapshot.message, "Saved: Song_mastered.wav  (" + juce::String (c.label) + ")");
        EXPECT_TRUE (snapshot.messageOk);
        EXPECT_EQ (snapshot.status, SnapshotStatus::done);
        EXPECT_EQ (formatCode (target), c.code);

        const auto reader = readWav (target);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, (unsigned) c.channels);
        EXPECT_EQ (reader->sampleRate, c.rate);
        EXPECT_EQ (reader->bitsPerSample, (unsigned) c.bits);
        EXPECT_EQ (reader->usesFloatingPointData, c.isFloat);
        ASSERT_EQ (reader->lengthInSamples, 3001);

        std::vector<std::vector<int>> read ((size_t) c.channels, std::vector<int> (3001));
        std::vector<int*> pointers;
        for (auto& channel : read)
            pointers.push_back (channel.data());
        // A float file delivers its raw IEEE bit patterns into these int buffers. That is why the
        // float cases compare the bytes with memcmp rather than the values.
        ASSERT_TRUE (reader->read (pointers.data(), c.channels, 0, 3001, false));

        // The expected integer codes come from the same ditherToInt call on the same master, so an
        // exact match means the file holds that dither output. The vector stays empty for float
        // cases, which never index it.
        const auto expected = c.isFloat ? std::vector<std::vector<std::int32_t>>() : ditherToInt (*master, c.bits, 0);
        for (size_t ch = 0; ch < (size_t) c.channels; ++ch)
        {
            if (c.isFloat)
                EXPECT_EQ (std::memcmp (read[ch].data(), master->channels[ch].data(), 3001 * sizeof (float)), 0);
            else
                EXPECT_EQ (read[ch], std::vector<int> (expected[ch].begin(), expected[ch].end()));
        }
    }
}

// Another reader agrees: FFmpeg sees signed 32-bit PCM with the right channels and rate.
TEST_F (WavExportTest, Writes32BitIntegerPcmThatFFmpegReads)
{
    // Skips rather than fails on machines without ffprobe at this fixed path.
    if (! juce::File ("/usr/bin/ffprobe").existsAsFile())
        GTEST_SKIP() << "ffprobe is not installed";

    // Three channels checks a layout other than mono and stereo at 32-bit PCM.
    for (const int channels : { 2, 3 })
    {
        Access::installMaster (processor, makeMaster (channels, 4410, 44100.0), { 32, false });
        const auto target = folder.file ("int32.wav");
        ASSERT_EQ (processor.exportMaster (target), "");

        juce::ChildProcess probe;
        ASSERT_TRUE (probe.start (juce::StringArray { "/usr/bin/ffprobe", "-v", "error", "-show_entries",
                                                      "stream=codec_name,channels,sample_rate,duration_ts",
                                                      "-of", "default=nw=1", target.getFullPathName() }));
        const auto output = probe.readAllProcessOutput();
        EXPECT_TRUE (output.contains ("codec_name=pcm_s32le")) << output;
        EXPECT_TRUE (output.contains ("channels=" + juce::String (channels))) << output;
        EXPECT_TRUE (output.contains ("sample_rate=44100")) << output;
        // The stream's duration in its own time base must equal the 4410 samples written.
        EXPECT_TRUE (output.contains ("duration_ts=4410")) << output;
    }
}

// Two exports of one master must be byte-identical, so the dither must be deterministic and not
// depend on earlier exports.
TEST_F (WavExportTest, TheSameMasterGivesIdenticalFiles)
{
    for (const int bits : { 16, 24 })
    {
        Access::installMaster (processor, makeMaster (2, 5000, 44100.0), { bits, false });
        const auto first = folder.file ("first.wav");
        const auto second = folder.file ("second.wav");
        ASSERT_EQ (processor.exportMaster (first), "");
        ASSERT_EQ (processor.exportMaster (second), "");
        EXPECT_TRUE (first.hasIdenticalContentTo (second)) << bits;
    }
}

TEST_F (WavExportTest, ReplacesAnExistingFileAndLeavesNothingElseBehind)
{
    const auto target = precious ("Song_mastered.wav");
    const auto master = makeMaster (1, 2000, 44100.0);
    Access::installMaster (processor, master, { 32, true });

    ASSERT_EQ (processor.exportMaster (target), "");

    const auto reader = readWav (target);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 2000);
    // Only the target remains. Any temporary or leftover file from the replace, hidden ones
    // included, would show up here.
    EXPECT_EQ (folderContents (folder.path()), juce::StringArray { "Song_mastered.wav" });
}

// Nothing is written where the target cannot be: the text names the full path, the snapshot and
// everything already on disk stay as they were.
TEST_F (WavExportTest, ReportsATargetThatCannotBeWritten)
{
    const auto regularFile = precious ("notes.txt");
    const auto existingFolder = folder.file ("Album.wav");
    existingFolder.createDirectory();
    existingFolder.getChildFile ("inside.txt").replaceWithText ("kept");
    Access::installMaster (processor, makeMaster (2, 1000, 44100.0), { 24, false });

    const juce::File targets[] = {
        regularFile.getChildFile ("out.wav"),                                   // below a file: no such folder can exist
        existingFolder,                                                         // a folder
        folder.file (juce::String::repeatedString ("n", 300) + ".wav"),          // a name longer than the system allows
        folder.file ("missing folder").getChildFile ("out.wav"),
    };

    const auto before = folderContents (folder.path());
    // Each failure must leave the snapshot counter, the folder listing and both pre-existing items
    // unchanged.
    const auto counter = processor.getSnapshotCounter();
    for (const auto& target : targets)
    {
        SCOPED_TRACE (target.getFullPathName());
        // The message carries the full path, not just the file name.
        EXPECT_EQ (processor.exportMaster (target), "Cannot write " + target.getFullPathName());
        EXPECT_EQ (processor.getSnapshotCounter(), counter);
        EXPECT_EQ (folderContents (folder.path()), before);
    }
    expectUntouched (regularFile);
    EXPECT_EQ (existingFolder.getChildFile ("inside.txt").loadFileAsString(), "kept");
}

TEST_F (WavExportTest, AFormatTheWriterRefusesLeavesTheExistingTargetIntact)
{
    const auto target = precious ("Song_mastered.wav");
    // An empty channel list and an unsupported depth must both be refused with the same message
    // before the target is touched.
    const std::pair<std::shared_ptr<const Audio>, ExportFormat> refused[] = {
        { Access::makeAudio ({}, 44100.0), { 24, false } },       // no channels
        { makeMaster (2, 1000, 44100.0), { 20, false } },          // no such WAV depth
    };

    for (const auto& [master, format] : refused)
    {
        Access::installMaster (processor, master, format);
        EXPECT_EQ (processor.exportMaster (target), "This WAV format can't be written.");
        expectUntouched (target);
        EXPECT_EQ (folderContents (folder.path()), juce::StringArray { "Song_mastered.wav" });
    }
}

// A disk that fills up during the write, simulated by a file size limit for this process.
TEST_F (WavExportTest, AFailedWriteLeavesTheExistingTargetIntact)
{
    const auto target = precious ("Song_mastered.wav");
    // 200000 stereo float samples is about 1.6 MB, well past the 256 KiB limit set below, so the
    // write fails partway through.
    Access::installMaster (processor, makeMaster (2, 200000, 44100.0), { 32, true });

    rlimit previous {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);
    // SIGXFSZ is ignored so that a write past the limit returns an error instead of killing the
    // test process.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);

    const auto result = processor.exportMaster (target);

    // The limit and the handler are restored right after the export and before any check, so a
    // failed expectation cannot leave the rest of the test program restricted.
    setrlimit (RLIMIT_FSIZE, &previous);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_EQ (result, "Writing failed: " + target.getFullPathName());
    expectUntouched (target);
    EXPECT_EQ (folderContents (folder.path()), juce::StringArray { "Song_mastered.wav" });
    // A failed write publishes no snapshot.
    EXPECT_EQ (processor.getSnapshotCounter(), 0);
}

// Through the whole processor: the depth chosen when the track loaded is the depth written.
TEST_F (WavExportTest, ExportsAtTheDepthOfTheLoadedSource)
{
    struct Case { const char* name; int bits; bool isFloat; const char* label; int code; unsigned fileBits; };
    const Case cases[] = {
        { "int24.wav", 24, false, "24-bit", 1, 24 },
        { "float.wav", 32, true, "32-bit float", 3, 32 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto source = folder.file (c.name);
        ASSERT_TRUE (test::writeRawWav (source, test::makeSine (2, 44100, 44100.0), 44100.0, c.bits, c.isFloat));
        const auto counter = processor.getSnapshotCounter();
        processor.loadFile (source);
        const auto done = Internals::waitFor (processor, [counter] (const Snapshot& s)
        {
            return s.serial > counter + 1 && (s.status == SnapshotStatus::done || s.status == SnapshotStatus::error);
        });
        ASSERT_EQ (done.status, SnapshotStatus::done) << done.message;

        const auto target = folder.file ("out.wav");
        ASSERT_EQ (processor.exportMaster (target), "");
        EXPECT_EQ (processor.getSnapshot().message, "Saved: out.wav  (" + juce::String (c.label) + ")");
        const auto reader = readWav (target);
        ASSERT_NE (reader, nullptr);
        // fileBits is unsigned so that it compares directly with the reader's bitsPerSample.
        EXPECT_EQ (reader->bitsPerSample, c.fileBits);
        EXPECT_EQ (formatCode (target), c.code);
        EXPECT_EQ (reader->lengthInSamples, 44100);
    }
}

} // namespace
} // namespace quorvel
