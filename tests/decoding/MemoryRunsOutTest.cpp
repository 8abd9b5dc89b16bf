// Memory that runs out part-way through a decode refuses the file as undecodable, and the refusal
// names the file's own format, as every other refusal does.

#include "decoding/FileDecoding.h"

#include "tests/support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <new>

namespace quorvel {
namespace {

struct Case
{
    const char* name;
    const char* codec;
    SourceFormat format;
};

// Every format but WAV, whose refusal names WAV whatever goes wrong.
const Case cases[] = {
    { "tone.aiff", "pcm_s16be", SourceFormat::aiff },   { "tone.flac", "flac", SourceFormat::flac },
    { "tone.ogg", "libvorbis", SourceFormat::oggVorbis }, { "tone.mp3", "libmp3lame", SourceFormat::mp3 },
    { "tone.wma", "wmav2", SourceFormat::windowsMedia },
};

TEST (MemoryRunsOut, RefusalNamesTheFilesFormat)
{
    test::TempFolder folder;
    juce::AudioFormatManager formats;
    registerDecodableFormats (formats);
    for (const auto& c : cases)
    {
        const auto file = folder.file (c.name);
        ASSERT_TRUE (test::runFfmpeg ({ "-f", "lavfi", "-i", "sine=f=440:d=0.5", "-c:a", c.codec, file.getFullPathName() }))
            << c.name;

        // Progress is reported from the read loop, where the decoded audio is given room.
        const auto decoded = decodeAudioFile (
            formats, file, [] { return false; }, [] (float) { throw std::bad_alloc(); });
        EXPECT_FALSE (decoded.audio) << c.name;
        EXPECT_EQ (decoded.error, juce::String ("Cannot decode file: ") + c.name);
        EXPECT_EQ (decoded.format, c.format) << c.name;
    }
}

} // namespace
} // namespace quorvel
