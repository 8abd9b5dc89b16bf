// The decoder's fuzz corpus replayed through the fuzz target's own checks, allocations included
// where the build's allocator reports them: the seeds, ordinary files of every kind, load; the
// well-formed files that may be refused are handled either way; every input the fuzzer found
// breaking the decoder is now handled.

#include "fuzz/DecoderHarness.h"
#include "decoding/FileDecoding.h"

#include "tests/support/TestAudioFiles.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

void replay (const juce::String& subfolder, bool mustDecode)
{
    // A sanitizer build must check the allocation budget as the fuzz target does.
    ASSERT_TRUE (fuzz::allocationsWatched() || ! QUORVEL_ALLOCATOR_REPORTS);
    juce::AudioFormatManager formats;
    registerDecodableFormats (formats);
    test::TempFolder folder;
    const auto inputs = juce::File (QUORVEL_FUZZ_CORPUS).getChildFile (subfolder).findChildFiles (juce::File::findFiles, false);
    ASSERT_FALSE (inputs.isEmpty()) << subfolder;
    for (const auto& input : inputs)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (input.loadFileAsData (bytes)) << input.getFileName();
        const auto checked = fuzz::decodeAndCheck (formats, folder.path(), static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
        EXPECT_EQ (checked.problem, "") << input.getFileName();
        if (mustDecode)
        {
            EXPECT_TRUE (checked.decoded) << input.getFileName();
        }
    }
}

TEST (FuzzCorpus, EverySeedLoads)
{
    replay ("seeds", true);
}

TEST (FuzzCorpus, EveryFileThatMayBeRefusedIsHandled)
{
    replay ("may-refuse", false);
}

TEST (FuzzCorpus, EveryFindingIsHandled)
{
    replay ("regressions", false);
}

} // namespace
} // namespace quorvel
