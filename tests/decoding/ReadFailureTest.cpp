// A read of the file that fails part-way, in every format: the file is refused as unreadable,
// never loaded in part or padded with silence, and never left spinning. Reads that are merely
// short are no failure.

#include "decoding/FileDecoding.h"

#include "tests/support/ChunkFiles.h"
#include "tests/support/FailingReads.h"
#include "tests/support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>

namespace quorvel {
namespace {

struct Source
{
    const char* name;
    double seconds;
    juce::StringArray encoder;
};

// Stereo noise, each channel its own, in each format the product reads. A compressed stream is
// long and dense enough that a read failing at 5 % or 95 % of it fails after its open, which reads
// up to 64 KB from its start, and Ogg Vorbis the last 64 KB (MP3 the last 128 bytes) as well.
const Source sources[] = {
    { "noise.wav", 3.0, { "-c:a", "pcm_s16le" } },
    { "noise.aiff", 3.0, { "-c:a", "pcm_s24be" } },
    { "noise.flac", 3.0, { "-c:a", "flac" } },
    { "noise.ogg", 50.0, { "-c:a", "libvorbis", "-q:a", "10" } },
    { "noise.mp3", 50.0, { "-c:a", "libmp3lame", "-b:a", "320k" } },
    { "noise.wma", 30.0, { "-c:a", "wmav2", "-b:a", "192k" } },
};

// The Ogg Vorbis stream also inside a WAV, as some writers carry it.
constexpr const char* oggInsideWav = "ogg-inside.wav";

// Decoded by libraries that take a failed read for the end of their stream: only a failure after
// their open shows that the decode refuses the file all the same.
const char* const compressedStreams[] = { "noise.ogg", oggInsideWav, "noise.mp3", "noise.wma" };

double secondsOf (const juce::String& name)
{
    for (const auto& source : sources)
        if (name == source.name)
            return source.seconds;
    return secondsOf ("noise.ogg"); // the stream inside the WAV
}

bool isCompressedStream (const juce::String& name)
{
    return std::any_of (std::begin (compressedStreams), std::end (compressedStreams),
                        [&] (const char* stream) { return name == stream; });
}

// Written once for the whole suite.
class ReadFailure : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = std::make_unique<test::TempFolder>();
        for (const auto& source : sources)
        {
            juce::StringArray arguments { "-f", "lavfi", "-i",
                                          "aevalsrc=random(0)-0.5|random(1)-0.5:s=44100:d=" + juce::String (source.seconds) };
            arguments.addArray (source.encoder);
            arguments.add (folder->file (source.name).getFullPathName());
            if (! test::runFfmpeg (arguments))
                missing += juce::String (source.name) + " ";
        }
        juce::MemoryBlock ogg;
        if (folder->file ("noise.ogg").loadFileAsData (ogg))
            test::writeBytes (folder->file (oggInsideWav),
                              test::riffWave ({ test::formatFields (0x674f, 2, 4, 16), test::chunk ("data", ogg) }));
    }

    static void TearDownTestSuite() { folder.reset(); }

    void SetUp() override
    {
        if (missing.isNotEmpty())
            GTEST_SKIP() << "ffmpeg could not write " << missing;
    }

    static DecodedFile decode (const juce::String& name, const OpenFileBytes& open,
                               const std::function<bool()>& superseded = [] { return false; })
    {
        juce::AudioFormatManager formats;
        registerDecodableFormats (formats);
        return decodeAudioFile (formats, folder->file (name), superseded, [] (float) {}, open);
    }

    static inline std::unique_ptr<test::TempFolder> folder;
    static inline juce::String missing;
};

const char* const everyFormat[] = { "noise.wav", "noise.aiff", "noise.flac", "noise.ogg", oggInsideWav, "noise.mp3", "noise.wma" };

TEST_F (ReadFailure, RefusesTheFileInEveryFormatWhereverTheReadFails)
{
    for (const juce::String name : everyFormat)
    {
        const auto whole = decode (name, openFileOnDisk);
        ASSERT_NE (whole.audio, nullptr) << whole.error;
        EXPECT_GT (sampleCount (*whole.audio), static_cast<std::size_t> (44100 * secondsOf (name) * 0.9)) << name;

        for (const auto fraction : { 0.05, 0.5, 0.95 })
        {
            // The decode asks first whether to stop once its file is open.
            auto readHasFailed = std::make_shared<bool> (false);
            std::optional<bool> failedWhileOpening;
            const auto failed = decode (name, test::failingAt (fraction, -1, readHasFailed),
                                        [&]
                                        {
                                            if (! failedWhileOpening)
                                                failedWhileOpening = *readHasFailed;
                                            return false;
                                        });
            EXPECT_FALSE (failed.audio) << name << " failing at " << fraction;
            EXPECT_EQ (failed.error, "Cannot read file: " + name) << name << " failing at " << fraction;
            EXPECT_TRUE (*readHasFailed) << name << " failing at " << fraction;
            if (isCompressedStream (name))
            {
                EXPECT_EQ (failedWhileOpening, false) << name << " failing at " << fraction << " never met the failure while decoding";
            }
        }
    }
}

// A FLAC file is read twice: once by libFLAC to find damage, then by the reader that decodes it.
// A failure in the second pass left that reader asking for bytes for ever.
TEST_F (ReadFailure, RefusesAFlacFileOnEitherPass)
{
    for (const int pass : { 0, 1 })
        for (const auto fraction : { 0.05, 0.5, 0.95 })
        {
            const auto failed = decode ("noise.flac", test::failingAt (fraction, pass));
            EXPECT_FALSE (failed.audio) << "open " << pass << " failing at " << fraction;
            EXPECT_EQ (failed.error, "Cannot read file: noise.flac") << "open " << pass << " failing at " << fraction;
        }
}

TEST_F (ReadFailure, ShortReadsThatNeverFailLoadTheSameAudio)
{
    for (const juce::String name : everyFormat)
    {
        const auto whole = decode (name, openFileOnDisk);
        const auto dribbled = decode (name, [] (const juce::File& file) { return std::make_unique<test::DribblingBytes> (file); });
        ASSERT_NE (whole.audio, nullptr) << whole.error;
        ASSERT_NE (dribbled.audio, nullptr) << dribbled.error;
        EXPECT_EQ (dribbled.audio->channels, whole.audio->channels) << name;
    }
}

} // namespace
} // namespace quorvel
