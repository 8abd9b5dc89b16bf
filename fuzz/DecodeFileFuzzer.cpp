// libFuzzer's entry point: every input is a file that a user loads. A failed check aborts, so
// libFuzzer keeps the input as a finding, as it does for a crash, a hang or a runaway allocation.

#include "fuzz/DecoderHarness.h"

#include "processor/FileDecoding.h"

#include <sanitizer/allocator_interface.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// The largest single allocation since the last reset, seen through the sanitizer's hooks.
std::atomic<std::size_t> largestAllocation { 0 };

void noteAllocation (const volatile void*, std::size_t size)
{
    auto seen = largestAllocation.load (std::memory_order_relaxed);
    while (size > seen && ! largestAllocation.compare_exchange_weak (seen, size, std::memory_order_relaxed))
    {
    }
}

void noteFree (const volatile void*) {}

// What one allocation may take for an input: room for the decoder's block buffer and the codecs'
// own tables (libFLAC takes a metadata block whole at the size it claims, up to 16 MB, and holds
// a seek table of that size in 22 MB), a generous multiple of the input, and a decoded channel
// twice over (its vector grows by doubling). A tiny compressed file may rightly decode to minutes
// of audio; it may not make room for audio it doesn't hold.
std::size_t allocationBudget (std::size_t inputSize, std::size_t decodedFrames)
{
    return (std::size_t { 32 } << 20) + 256 * inputSize + 2 * sizeof (float) * decodedFrames;
}

struct Session
{
    Session()
    {
        quorvel::registerDecodableFormats (formats);
        folder.createDirectory();
        __sanitizer_install_malloc_and_free_hooks (noteAllocation, noteFree);
    }
    ~Session() { folder.deleteRecursively(); }

    juce::AudioFormatManager formats;
    // Memory-backed where the system has it: every input is written once. Apart for each process
    // that libFuzzer's -fork or -jobs start; a deterministic run names it (QUORVEL_FUZZ_WORKER),
    // since the path passes through compares that steer the fuzzer.
    juce::File folder = (juce::File ("/dev/shm").isDirectory() ? juce::File ("/dev/shm")
                                                                 : juce::File::getSpecialLocation (juce::File::tempDirectory))
                            .getChildFile ("quorvel-fuzz-"
                                           + juce::SystemStats::getEnvironmentVariable (
                                               "QUORVEL_FUZZ_WORKER", juce::String (static_cast<int> (getpid()))));
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Session session;
    largestAllocation = 0;
    const auto checked = quorvel::fuzz::decodeAndCheck (session.formats, session.folder, data, size);
    if (! checked.problem.empty())
    {
        std::fprintf (stderr, "decode check failed: %s\n", checked.problem.c_str());
        std::abort();
    }
    if (largestAllocation > allocationBudget (size, checked.frames))
    {
        std::fprintf (stderr, "allocated %zu bytes at once for an input of %zu bytes\n", largestAllocation.load(), size);
        std::abort();
    }
    return 0;
}
