// A read of the file that fails part-way, in every format: the file is refused as unreadable,
// never loaded in part or padded with silence, and never left spinning. Reads that are merely
// short are no failure.

#include "decoding/FileDecoding.h"

#include "tests/support/ChunkFiles.h"
#include "tests/support/FailingReads.h"
#include "tests/support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <map>

namespace quorvel {
namespace {

constexpr double seconds = 3.0;

// Stereo noise, each channel its own, in each format the product reads; the Ogg Vorbis stream
// also inside a WAV, as some writers carry it. Written once for the whole suite.
class ReadFailure : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = std::make_unique<test::TempFolder>();
        const juce::String noise = "aevalsrc=random(0)-0.5|random(1)-0.5:s=44100:d=" + juce::String (seconds);
        const std::map<juce::String, juce::StringArray> encoders {
            { "noise.wav", { "-c:a", "pcm_s16le" } },   { "noise.aiff", { "-c:a", "pcm_s24be" } },
            { "noise.flac", { "-c:a", "flac" } },       { "noise.ogg", { "-c:a", "libvorbis" } },
            { "noise.mp3", { "-c:a", "libmp3lame" } }, { "noise.wma", { "-c:a", "wmav2" } },
        };
        for (const auto& [name, codec] : encoders)
        {
            juce::StringArray arguments { "-f", "lavfi", "-i", noise };
            arguments.addArray (codec);
            arguments.add (folder->file (name).getFullPathName());
            if (! test::runFfmpeg (arguments))
                missing += name + " ";
        }
        juce::MemoryBlock ogg;
        if (folder->file ("noise.ogg").loadFileAsData (ogg))
            test::writeBytes (folder->file ("ogg-inside.wav"),
                              test::riffWave ({ test::formatFields (0x674f, 2, 4, 16), test::chunk ("data", ogg) }));
    }

    static void TearDownTestSuite() { folder.reset(); }

    void SetUp() override
    {
        if (missing.isNotEmpty())
            GTEST_SKIP() << "ffmpeg could not write " << missing;
    }

    static DecodedFile decode (const juce::String& name, const OpenFileBytes& open)
    {
        juce::AudioFormatManager formats;
        registerDecodableFormats (formats);
        return decodeAudioFile (formats, folder->file (name), [] { return false; }, [] (float) {}, open);
    }

    static inline std::unique_ptr<test::TempFolder> folder;
    static inline juce::String missing;
};

const char* const everyFormat[] = { "noise.wav", "noise.aiff", "noise.flac", "noise.ogg", "ogg-inside.wav", "noise.mp3", "noise.wma" };

TEST_F (ReadFailure, RefusesTheFileInEveryFormatWhereverTheReadFails)
{
    for (const juce::String name : everyFormat)
    {
        const auto whole = decode (name, openFileOnDisk);
        ASSERT_NE (whole.audio, nullptr) << whole.error;
        EXPECT_GT (sampleCount (*whole.audio), static_cast<std::size_t> (44100 * seconds * 0.9)) << name;

        for (const auto fraction : { 0.05, 0.5, 0.95 })
        {
            const auto failed = decode (name, test::failingAt (fraction));
            EXPECT_FALSE (failed.audio) << name << " failing at " << fraction;
            EXPECT_EQ (failed.error, "Cannot read file: " + name) << name << " failing at " << fraction;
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
