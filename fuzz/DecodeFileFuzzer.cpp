// libFuzzer's entry point: every input is a file that a user loads. A failed check aborts, so
// libFuzzer keeps the input as a finding, as it does for a crash, a hang or a runaway allocation.

#include "fuzz/DecoderHarness.h"

#include "decoding/FileDecoding.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct Session
{
    Session()
    {
        quorvel::registerDecodableFormats (formats);
        folder.createDirectory();
        // The target always runs under a sanitizer, whose allocator reports every allocation.
        if (! quorvel::fuzz::allocationsWatched())
        {
            std::fprintf (stderr, "cannot watch allocations\n");
            std::abort();
        }
    }
    ~Session() { folder.deleteRecursively(); }

    juce::AudioFormatManager formats;
    juce::File folder = scratchFolder();

private:
    // Where every input is written, once each. A run of one process names its own
    // (QUORVEL_FUZZ_SCRATCH); otherwise one for each process that libFuzzer's -fork or -jobs start,
    // memory-backed where the system has it.
    static juce::File scratchFolder()
    {
        const auto named = juce::SystemStats::getEnvironmentVariable ("QUORVEL_FUZZ_SCRATCH", {});
        if (named.isNotEmpty())
            return juce::File (named);
        const juce::File memory ("/dev/shm");
        return (memory.isDirectory() ? memory : juce::File::getSpecialLocation (juce::File::tempDirectory))
            .getChildFile ("quorvel-fuzz-" + juce::String (static_cast<int> (getpid())));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Session session;
    const auto checked = quorvel::fuzz::decodeAndCheck (session.formats, session.folder, data, size);
    if (! checked.problem.empty())
    {
        std::fprintf (stderr, "decode check failed: %s\n", checked.problem.c_str());
        std::abort();
    }
    return 0;
}
