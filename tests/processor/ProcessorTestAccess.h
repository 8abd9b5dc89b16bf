#pragma once

// The processor's private state as the tests need to see it. One definition for every test file
// (the processor befriends this struct).

#include "processor/QuorvelAudioProcessor.h"
#include "tests/support/PrintProcessorEnums.h"

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace quorvel {

struct ProcessorTestAccess
{
    struct PendingRequest
    {
        juce::String file, reference;
        bool loadFile = false, loadReference = false, clearReference = false;
    };

    static PendingRequest pending (QuorvelAudioProcessor& p)
    {
        const juce::ScopedLock lock (p.requestLock);
        return { p.pendingFile, p.pendingReference, p.pendingLoadFile, p.pendingLoadReference,
                 p.pendingClearReference };
    }

    static bool workPending (const QuorvelAudioProcessor& p) { return p.workPending.load(); }
    static void setWorkPending (QuorvelAudioProcessor& p, bool value) { p.workPending = value; }

    // Ends the worker so that requests stay queued where the test can read them.
    static void stopWorker (QuorvelAudioProcessor& p)
    {
        p.worker->signalThreadShouldExit();
        p.worker->notify();
        p.worker->stopThread (15000);
    }

    // Puts a worker that never starts in place of the running one, so nothing but the test takes
    // workPending, and the thread's exit request stays unset.
    static void parkWorker (QuorvelAudioProcessor& p)
    {
        stopWorker (p);
        p.worker = std::make_unique<QuorvelAudioProcessor::Worker> (p);
    }

    static std::shared_ptr<Audio> decodeFile (QuorvelAudioProcessor& p, const juce::File& file, int& bits,
                                              bool& isFloat, juce::String& info, juce::String& error,
                                              float from = 0.0f, float to = 0.3f)
    {
        return p.decodeFile (file, bits, isFloat, info, error, from, to);
    }

    static void updateSnapshot (QuorvelAudioProcessor& p, const std::function<void (Snapshot&)>& change)
    {
        p.updateSnapshot (change);
    }

    struct Installed
    {
        std::shared_ptr<const Audio> original, reference, master;
        juce::String filePath, referencePath;
        ExportFormat exportFormat;
    };

    static Installed installed (const QuorvelAudioProcessor& p)
    {
        const juce::ScopedLock lock (p.audioLock);
        return { p.originalAudio, p.referenceAudio, p.masterAudio, p.filePath, p.referencePath, p.exportFormat };
    }

    static std::shared_ptr<const QuorvelAudioProcessor::Preview> preview (QuorvelAudioProcessor& p)
    {
        const juce::SpinLock::ScopedLockType lock (p.previewLock);
        return p.preview;
    }

    static void setPlayMode (QuorvelAudioProcessor& p, PlayMode mode) { p.playMode = mode; }

    // The standalone constructor's step, with these as the process's arguments.
    static void requestFileFromCommandLine (QuorvelAudioProcessor& p, const juce::StringArray& arguments)
    {
        p.requestFileFromCommandLine (arguments);
    }

    // Before a request: the worker reads it once it has taken the request.
    static void setOpenFileBytes (QuorvelAudioProcessor& p, OpenFileBytes open) { p.openFileBytes = std::move (open); }

    // Runs fn while the snapshot lock is held: a worker that reaches its next update waits there.
    static void withSnapshotLocked (QuorvelAudioProcessor& p, const std::function<void()>& fn)
    {
        const juce::ScopedLock lock (p.snapshotLock);
        fn();
    }

    // The same with the request lock (a worker waits before it takes the pending request) and the
    // audio lock (one that has taken it decodes, then waits before it installs what it decoded).
    static void withRequestsLocked (QuorvelAudioProcessor& p, const std::function<void()>& fn)
    {
        const juce::ScopedLock lock (p.requestLock);
        fn();
    }

    static void withAudioLocked (QuorvelAudioProcessor& p, const std::function<void()>& fn)
    {
        const juce::ScopedLock lock (p.audioLock);
        fn();
    }

    // Runs fn while the request lock is held, so requests made in fn are taken as one job.
    // Queues a track load and a reference load as loadFile and setReferenceFile would, but wakes
    // the worker once: two requests in a row may let it start between them, and the second then
    // also starts a job of its own, which the tests of one combined job must rule out.
    static void requestTogether (QuorvelAudioProcessor& p, const juce::File& track, const juce::File& reference)
    {
        p.playMode = PlayMode::stopped;
        {
            const juce::ScopedLock lock (p.requestLock);
            p.pendingFile = track.getFullPathName();
            p.pendingLoadFile = true;
            p.pendingReference = reference.getFullPathName();
            p.pendingLoadReference = true;
            p.pendingClearReference = false;
        }
        p.workPending = true;
        p.worker->notify();
    }

    // Polls until `done` holds; false when the deadline passes first.
    static bool waitUntil (const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds (60))
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;)
        {
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    // Waits until the worker has taken every queued request (it clears them when it takes them).
    static bool waitUntilTaken (QuorvelAudioProcessor& p, std::chrono::milliseconds deadline = std::chrono::seconds (60))
    {
        return waitUntil ([&p]
                          {
                              const auto q = pending (p);
                              return ! q.loadFile && ! q.loadReference && ! q.clearReference;
                          },
                          deadline);
    }

    // Polls the published state until `done` holds or the deadline passes; returns the last copy.
    static Snapshot waitFor (const QuorvelAudioProcessor& p, const std::function<bool (const Snapshot&)>& done,
                             std::chrono::milliseconds deadline = std::chrono::seconds (60))
    {
        Snapshot copy;
        waitUntil ([&]
                   {
                       copy = p.getSnapshot();
                       return done (copy);
                   },
                   deadline);
        return copy;
    }
};

} // namespace quorvel
