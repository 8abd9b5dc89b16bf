// Whole frames held by a WAV or AIFF: up to the data chunk's own end when more chunks follow it
// (which the decoder's tests can't see behind the reader's length), to the stream's end however
// much the chunk claims or where a size is a streaming writer's placeholder, and none without a
// data chunk.

#include "decoding/ChunkWalk.h"
#include "decoding/ReaderView.h"

#include "tests/support/ChunkFiles.h"
#include "tests/support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvel {
namespace {

TEST (ChunkWalk, CountsTheFramesOfTheDataChunkOnly)
{
    test::TempFolder folder;
    const auto buffer = test::makeSine (2, 1000, 8000.0);
    test::WavShape rf64;
    rf64.rf64 = true;
    const auto appendChunk = [] (const juce::File& f)
    {
        juce::FileOutputStream out (f);
        return out.openedOk() && out.write ("cue \x04\0\0\0abcd", 12);
    };
    // A ds64 data size near 2^63: added to the data's start, it would overflow.
    const auto claimHugeData = [] (const juce::File& f)
    {
        juce::FileOutputStream out (f);
        return out.openedOk() && out.setPosition (28) && out.writeInt64 (std::numeric_limits<juce::int64>::max() - 1);
    };
    const auto zeroRiffSize = [] (const juce::File& f)
    {
        juce::FileOutputStream out (f);
        return out.openedOk() && out.setPosition (4) && out.writeInt (0);
    };
    // A streaming writer's AIFF: the form's size, the frame count and the sound data's size all ones.
    auto streamedAiff = test::formAiff ({ test::aiffCommon (2, 0xffffffffu, 16), test::aiffSoundData (test::zeros (4000)) });
    for (const int offset : { 4, 12 + 26 + 4 }) // the form's size; the sound data's, after the common chunk
        streamedAiff.copyFrom ("\xff\xff\xff\xff", offset, 4);
    // AIFF-C types that name the depth, the common chunk's own field saying otherwise.
    const auto namedDepth = [] (const char* type, int bits)
    {
        return test::formAiff ({ test::aiffCommon (2, 1000, 16, type), test::aiffSoundData (test::zeros (2000 * (size_t) bits / 8)) }, "AIFC");
    };

    const struct
    {
        juce::String name;
        int bytesPerFrame;
        std::function<bool (const juce::File&)> write;
        juce::int64 frames;
    } cases[] = {
        { "more.wav", 4, [&] (auto f) { return test::writeRawWav (f, buffer, 8000.0, 16, false) && appendChunk (f); }, 1000 },
        { "more.rf64.wav", 6, [&] (auto f) { return test::writeRawWav (f, buffer, 8000.0, 24, false, rf64) && appendChunk (f); }, 1000 },
        { "huge.rf64.wav", 6, [&] (auto f) { return test::writeRawWav (f, buffer, 8000.0, 24, false, rf64) && claimHugeData (f); }, 1000 },
        { "more.aiff", 4, [&] (auto f) { return test::writeAudioFile (f, buffer, 8000.0, 16) && appendChunk (f); }, 1000 },
        { "headeronly.wav", 4, [&] (auto f) { return test::writeRawWav (f, buffer, 8000.0, 16, false) && test::cutShort (f, f.getSize() - 36); }, 0 },
        { "riffzero.wav", 4, [&] (auto f) { return test::writeRawWav (f, buffer, 8000.0, 16, false) && zeroRiffSize (f); }, 1000 },
        { "streamed.aiff", 4, [&] (auto f) { return test::writeBytes (f, streamedAiff); }, 1000 },
        { "in24.aiff", 6, [&] (auto f) { return test::writeBytes (f, namedDepth ("in24", 24)); }, 1000 },
        { "in32.aiff", 8, [&] (auto f) { return test::writeBytes (f, namedDepth ("in32", 32)); }, 1000 },
        { "raw.aiff", 2, [&] (auto f) { return test::writeBytes (f, namedDepth ("raw ", 8)); }, 1000 },
    };
    for (const auto& c : cases)
    {
        const auto file = folder.file (c.name);
        ASSERT_TRUE (c.write (file)) << c.name;
        juce::FileInputStream in (file);
        ASSERT_TRUE (in.openedOk());
        const auto walk = c.name.endsWith ("aiff") ? walkAiffChunks (in) : walkWavChunks (in);
        EXPECT_EQ (walk.sampleData.getLength() / c.bytesPerFrame, c.frames) << c.name;
        if (walk.found)
        {
            EXPECT_EQ (walk.format.bytesPerFrame, c.bytesPerFrame) << c.name;
            EXPECT_EQ (heldFrames (walk), c.frames) << c.name;
        }
    }
}

} // namespace
} // namespace quorvel
