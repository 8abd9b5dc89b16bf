// A path that leads to no regular file is refused before anything opens it; a link to a regular
// file loads as the file does.

#include "decoding/FileDecoding.h"

#include "tests/support/NotRegularFiles.h"
#include "tests/support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace quorvel {
namespace {

TEST (NotARegularFile, IsRefusedAtOnceAsUnreadable)
{
    test::TempFolder folder;
    const auto paths = test::makeNotRegularFiles (folder);
    ASSERT_FALSE (paths.empty());
    juce::AudioFormatManager formats;
    registerDecodableFormats (formats);

    for (const auto& path : paths)
    {
        SCOPED_TRACE (path.what);
        auto decode = std::async (std::launch::async, [&]
        {
            return decodeAudioFile (formats, path.file, [] { return false; }, [] (float) {});
        });
        // Answers at once when it opens nothing; the deadline only bounds a decode that waits on
        // the FIFO, which is then let go so that the test ends.
        if (decode.wait_for (std::chrono::seconds (30)) != std::future_status::ready)
        {
            ADD_FAILURE() << "the decode waits to open the file";
            while (decode.wait_for (std::chrono::milliseconds (100)) != std::future_status::ready)
                test::releaseFifoReaders (path.file);
        }
        const auto decoded = decode.get();
        EXPECT_EQ (decoded.audio, nullptr);
        EXPECT_EQ (decoded.error, "Cannot read file: " + path.file.getFileName());
    }
}

TEST (NotARegularFile, ALinkToARegularFileLoadsAsTheFileDoes)
{
    test::TempFolder folder;
    const auto track = folder.file ("track.wav");
    ASSERT_TRUE (test::writeAudioFile (track, test::makeSine (2, 4410, 44100.0, 1000.0, 0.5f), 44100.0, 16));
    const auto link = folder.file ("link.wav");
    ASSERT_TRUE (track.createSymbolicLink (link, false));
    juce::AudioFormatManager formats;
    registerDecodableFormats (formats);

    const auto decoded = decodeAudioFile (formats, link, [] { return false; }, [] (float) {});

    ASSERT_NE (decoded.audio, nullptr) << decoded.error;
    EXPECT_EQ (sampleCount (*decoded.audio), 4410u);
    EXPECT_EQ (decoded.audio->channels.size(), 2u);
}

} // namespace
} // namespace quorvel
