// The audio thread's path through processBlock: no allocation, no lock, no system call.
// This executable replaces operator new and delete to count calls made on the audio thread, and runs
// processBlock on a thread in the kernel's strict seccomp mode, where any system call but read,
// write and exit kills the process.

#include "processor/PlaybackTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

thread_local bool countingThisThread = false;
std::atomic<int> allocations { 0 };
std::atomic<int> releases { 0 };

void* allocate (std::size_t size)
{
    if (countingThisThread)
        ++allocations;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (countingThisThread)
        ++allocations;
    const auto align = static_cast<std::size_t> (alignment);
    if (void* p = std::aligned_alloc (align, (size + align - 1) / align * align))
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    if (countingThisThread && p != nullptr)
        ++releases;
    std::free (p);
}

} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

namespace quorvel {
namespace {

using Access = PlaybackTestAccess;

struct CountOnThisThread
{
    CountOnThisThread() { allocations = 0; releases = 0; countingThisThread = true; }
    ~CountOnThisThread() { countingThisThread = false; }
};

class RealtimeSafetyTest : public ::testing::Test
{
protected:
    QuorvelAudioProcessor processor;
    juce::AudioBuffer<float> buffer { 2, 512 };
    juce::MidiBuffer midi;

    void SetUp() override
    {
        std::vector<float> ramp (3000);
        for (std::size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = static_cast<float> (i) / 3000.0f;
        Access::installPreview (processor, Access::makeAudio ({ ramp, ramp }, 48000.0),
                                Access::makeAudio ({ ramp }, 48000.0), 0.5f, 0.7f);
        processor.prepareToPlay (44100.0, 512);
    }

    // Every way through processBlock: pass-through, both sides, a seek, the end of the source
    // within a block and a preview held by the worker. True when the source ended in both modes.
    bool renderEveryPath()
    {
        bool ended = true;
        processor.setPlayMode (PlayMode::stopped);
        processor.processBlock (buffer, midi);

        for (const auto mode : { PlayMode::original, PlayMode::master })
        {
            processor.setPlayMode (mode);
            processor.seekTo (0.1);
            for (int block = 0; block < 8; ++block) // runs past the end of the source
                processor.processBlock (buffer, midi);
            ended = ended && processor.getPlayMode() == PlayMode::stopped;
        }

        processor.setPlayMode (PlayMode::master);
        {
            const juce::SpinLock::ScopedLockType workerHoldsIt (Access::previewLock (processor));
            processor.processBlock (buffer, midi);
        }
        return ended;
    }
};

TEST_F (RealtimeSafetyTest, TheGuardSeesAnAllocation)
{
    const CountOnThisThread guard;
    auto* p = new int (3);
    delete p;
    EXPECT_EQ (allocations.load(), 1);
    EXPECT_EQ (releases.load(), 1);
}

TEST_F (RealtimeSafetyTest, ProcessBlockNeitherAllocatesNorFrees)
{
    bool ended = false;
    {
        const CountOnThisThread guard;
        ended = renderEveryPath();
    }
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (releases.load(), 0);
    EXPECT_TRUE (ended);

    QuorvelAudioProcessor withoutPreview;
    withoutPreview.setPlayMode (PlayMode::original);
    {
        const CountOnThisThread guard;
        withoutPreview.processBlock (buffer, midi);
    }
    EXPECT_EQ (allocations.load(), 0);
}

// While this thread holds every critical section of the processor, a lock taken on the audio
// thread would wait in the kernel, and any system call there ends the process.
TEST_F (RealtimeSafetyTest, ProcessBlockMakesNoSystemCallAndTakesNoLock)
{
    std::atomic<int> outcome { 0 }; // 1 done, -1 strict mode not available

    Access::whileHoldingLocks (processor, [&]
    {
        std::thread audio ([&]
        {
            if (prctl (PR_SET_SECCOMP, SECCOMP_MODE_STRICT, 0, 0, 0) != 0)
            {
                outcome = -1;
                return;
            }
            outcome = renderEveryPath() ? 1 : 2;
            syscall (SYS_exit, 0); // the library's own thread exit would make calls strict mode forbids
        });
        audio.join();
    });

    if (outcome == -1)
        GTEST_SKIP() << "strict seccomp mode is not available here";
    EXPECT_EQ (outcome.load(), 1);
}

} // namespace
} // namespace quorvel
