/*
 * Runs the background worker. It takes each pending request (load a track, load or clear a
 * reference) out of the shared fields under requestLock and applies its steps in order: decode the
 * track, swap the reference, then analyse and master whatever track is installed. Decoded audio is
 * installed under audioLock, the playback preview is swapped under previewLock, and every visible
 * change goes through updateSnapshot with one of the helpers below. Progress checks throw
 * Superseded once a newer request is pending or the thread must exit, and putBack returns the
 * steps not yet done to the pending fields.
 */
#include "processor/QuorvelAudioProcessor.h"

#include "decoding/FileDecoding.h"
#include "decoding/MemoryPages.h"

#include "engine/LevelMatchAndExport.h"
#include "engine/Loudness.h"
#include "engine/MasteringDriver.h"
#include "engine/SpectrumBands.h"
#include "engine/Targets.h"
#include "processor/WaveformOverview.h"

#include <cmath>
#include <exception>

namespace quorvel {

namespace {

// Ends a job that a newer request or the end of the thread has overtaken.
struct Superseded
{
};

// Upper end of the progress range handed to decodeFile for the track; the analysis then carries
// progress on from 0.3, as reportProgress shows.
constexpr float trackProgressEnd = 0.3f;
constexpr float referenceProgressEnd = 0.1f;
// The master counts as identical to the original when the largest level-matched sample difference
// is at most this.
constexpr double identityTolerance = 1.0e-6;

//==============================================================================
// The job's changes to the published state; each runs inside updateSnapshot.

// A missing-track error outlives every job until a track is published after its restore.
void snapshotMarkWorking (Snapshot& s, bool allowLimiter, const juce::String& missingTrackError)
{
    // With an empty error the message is cleared and messageOk keeps its previous value; with an
    // error it stays on screen as a failure while the job runs.
    s.status = SnapshotStatus::working;
    s.message = missingTrackError;
    if (missingTrackError.isNotEmpty())
        s.messageOk = false;
    s.allowLimiter = allowLimiter;
}

void showError (Snapshot& s, const juce::String& text)
{
    s.status = SnapshotStatus::error;
    s.message = text;
    s.messageOk = false;
}

void snapshotFileError (Snapshot& s, const juce::String& decodeError) { showError (s, decodeError); }
void snapshotReferenceError (Snapshot& s, const juce::String& decodeError) { showError (s, decodeError); }
void snapshotException (Snapshot& s, const juce::String& what) { showError (s, what); }

// Starts a new track with no result. The duration is samples over rate, e.g. 441000 samples at
// 44100 Hz gives 10 seconds.
void snapshotFileLoaded (Snapshot& s, const juce::String& path, const juce::String& info, const Audio& track)
{
    s.fileName = nameFromPath (path);
    s.fileInfo = info;
    s.hasResult = false;
    s.durationSeconds = static_cast<double> (sampleCount (track)) / track.sampleRate;
    s.waveform = makeWaveformOverview (track);
}

void snapshotReferenceCleared (Snapshot& s)
{
    s.referenceName = {};
    s.referenceLufs.reset();
}

void snapshotReferenceLoaded (Snapshot& s, const juce::String& path, double loudness)
{
    s.referenceName = nameFromPath (path);
    // A non-finite loudness is shown as no loudness at all rather than as a number.
    s.referenceLufs = std::isfinite (loudness) ? std::optional<double> (loudness) : std::nullopt;
}

// Without a track, a pending missing-track error is shown as an error instead of the plain no-file
// state.
void snapshotNoFile (Snapshot& s, const juce::String& missingTrackError)
{
    if (missingTrackError.isNotEmpty())
        showError (s, missingTrackError);
    else
        s.status = SnapshotStatus::noFile;
}

void snapshotResult (Snapshot& s, const MasteringResult& result, const SpectrumSet& spectrum, bool masterEqualsOriginal)
{
    s.status = SnapshotStatus::done;
    s.hasResult = true;
    s.result = result;
    s.spectrum = spectrum;
    s.masterEqualsOriginal = masterEqualsOriginal;
}

} // namespace

//==============================================================================
// One request taken from the pending fields; each flag is cleared once its step has installed
// its result, so the flags still set name what is left to do.
struct QuorvelAudioProcessor::Job
{
    juce::String filePath;
    juce::String referencePath;
    bool loadFile = false;
    bool loadReference = false;
    bool clearReference = false;
    bool allowLimiter = false;
};

bool QuorvelAudioProcessor::isSuperseded (const juce::Thread& thread) const
{
    // workPending is set again by any request that arrives after this job was taken, so a true
    // value means this job's results would be overwritten at once.
    return thread.threadShouldExit() || workPending.load();
}

void QuorvelAudioProcessor::throwIfSuperseded (const juce::Thread& thread) const
{
    if (isSuperseded (thread))
        throwSuperseded();
}

void QuorvelAudioProcessor::throwSuperseded()
{
    throw Superseded {};
}

void QuorvelAudioProcessor::runWorker (juce::Thread& thread)
{
    while (! thread.threadShouldExit())
    {
        // Requests set the flag before they wake us, so nothing arrives unseen between these two.
        if (! workPending.exchange (false))
        {
            // Waits without a timeout until a request or thread shutdown notifies the thread; the
            // loop then rechecks both conditions.
            thread.wait (-1);
            continue;
        }

        // Copies and clears the pending request under requestLock, so a request arriving during
        // the job starts a fresh set of pending fields for putBack to merge with.
        Job job;
        {
            const juce::ScopedLock lock (requestLock);
            job.filePath = pendingFile;
            job.referencePath = pendingReference;
            job.loadFile = pendingLoadFile;
            job.loadReference = pendingLoadReference;
            job.clearReference = pendingClearReference;
            pendingFile = {};
            pendingReference = {};
            pendingLoadFile = pendingLoadReference = pendingClearReference = false;
        }
        // Read once so that every step of this job, and the snapshot, see the same limiter
        // setting.
        job.allowLimiter = allowLimiter.load();
        progress = 0.0f;
        updateSnapshot ([&] (Snapshot& s) { snapshotMarkWorking (s, job.allowLimiter, missingTrackError()); });

        try
        {
            runJob (thread, job);
        }
        catch (const Superseded&)
        {
            // Unfinished steps go back into the pending fields. workPending is already set by
            // whichever request superseded this job, so the next pass picks up the merged request;
            // on thread exit the loop simply ends.
            putBack (job);
        }
        catch (const std::exception& e)
        {
            // A null what() yields an empty message rather than a crash in the string conversion.
            const auto* what = e.what();
            const auto text = what != nullptr ? juce::String::fromUTF8 (what) : juce::String();
            updateSnapshot ([&] (Snapshot& s) { snapshotException (s, text); });
        }
    }
}

void QuorvelAudioProcessor::runJob (juce::Thread& thread, Job& job)
{
    if (job.loadFile)
    {
        int bits = 32;
        bool isFloat = true;
        juce::String info, error;
        const auto track = decodeFile (juce::File (job.filePath), bits, isFloat, info, error, 0.0f, trackProgressEnd);
        if (track == nullptr)
        {
            updateSnapshot ([&] (Snapshot& s) { snapshotFileError (s, error); });
            return;
        }

        // The old preview is taken out under the spin lock so playback stops using it. It is
        // released later, outside every lock, so freeing large buffers never happens while the
        // spin lock is held.
        std::shared_ptr<const Preview> oldPreview;
        {
            const juce::SpinLock::ScopedLockType lock (previewLock);
            oldPreview = std::move (preview);
            preview.reset();
        }
        playMode = PlayMode::stopped;
        playLength = 0;
        {
            const juce::ScopedLock lock (audioLock);
            originalAudio = track;
            filePath = job.filePath;
            masterAudio.reset();
            exportFormat = resolveExportFormat (bits, isFloat);
        }
        // Cleared only after the track is installed, so putBack does not repeat a step whose
        // result is already in place.
        job.loadFile = false;
        updateSnapshot ([&] (Snapshot& s)
        {
            snapshotFileLoaded (s, job.filePath, info, *track);
            // The project's missing track is no longer what it names; the job goes on.
            if (missingFilePath.isNotEmpty() && s.message == missingTrackError())
                snapshotMarkWorking (s, job.allowLimiter, {});
            // Runs inside updateSnapshot, after the message check above has compared against the
            // error that still names the missing file.
            missingFilePath = {};
        });
        oldPreview.reset();
    }

    if (job.clearReference)
    {
        {
            const juce::ScopedLock lock (audioLock);
            referenceAudio.reset();
            referencePath = {};
        }
        job.clearReference = false;
        updateSnapshot ([this] (Snapshot& s)
        {
            snapshotReferenceCleared (s);
            missingReferencePath = {};
        });
    }

    if (job.loadReference)
    {
        int bits = 32;
        bool isFloat = true;
        juce::String info, error;
        const auto reference = decodeFile (juce::File (job.referencePath), bits, isFloat, info, error, 0.0f,
                                           referenceProgressEnd);
        if (reference == nullptr)
        {
            updateSnapshot ([&] (Snapshot& s) { snapshotReferenceError (s, error); });
            // A failed reference ends the job with no analysis. The track installed earlier in
            // this job stays installed.
            return;
        }

        const auto loudness = integratedLoudness (*reference);
        {
            const juce::ScopedLock lock (audioLock);
            referenceAudio = reference;
            referencePath = job.referencePath;
        }
        job.loadReference = false;
        updateSnapshot ([&] (Snapshot& s)
        {
            snapshotReferenceLoaded (s, job.referencePath, loudness);
            missingReferencePath = {};
        });
    }

    // Shared pointers copied under the lock keep both inputs alive through the lock-free analysis,
    // even if another step replaces them.
    std::shared_ptr<const Audio> track, reference;
    {
        const juce::ScopedLock lock (audioLock);
        track = originalAudio;
        reference = referenceAudio;
    }
    if (track == nullptr)
    {
        updateSnapshot ([this] (Snapshot& s) { snapshotNoFile (s, missingTrackError()); });
        return;
    }

    // The analysis, with no lock held.
    auto master = std::make_shared<Audio>();
    MasteringOptions options;
    options.reference = reference.get();
    options.allowLimiter = job.allowLimiter;
    options.normalizeToTarget = true;
    options.maxCorrectionDb = referenceMatchCapDb;

    // Throwing from the callback aborts the analysis as soon as the job is superseded. The
    // fraction maps to 0.3–0.85, e.g. 0.5 gives 0.575.
    const auto reportProgress = [this, &thread] (float fraction)
    {
        throwIfSuperseded (thread);
        progress = fraction * 0.55f + 0.3f;
    };
    MasteringSupport support;
    support.adviseFresh = adviseHugePages;
    const auto result = analyseAndMaster (*track, *master, options, reportProgress, support);

    const auto match = computeLevelMatch (*track, *master);
    const auto difference = maxLevelMatchedDifference (*track, *master, match);
    const bool masterEqualsOriginal = difference <= identityTolerance;
    progress = 0.9f;

    std::optional<double> referenceLufs;
    if (reference != nullptr)
        if (const auto loudness = integratedLoudness (*reference); std::isfinite (loudness))
            referenceLufs = loudness;
    const auto spectrum = buildSpectrumSet (*track, *master, result, reference.get(), referenceLufs);

    // A newer request would only overwrite these results at once; its job starts next.
    if (workPending.load())
        return;

    {
        const juce::ScopedLock lock (audioLock);
        masterAudio = master;
    }

    auto newPreview = std::make_shared<Preview>();
    newPreview->original = track;
    newPreview->master = master;
    newPreview->originalGain = static_cast<float> (match.originalGain);
    newPreview->masterGain = static_cast<float> (match.masterGain);

    // Switches to the original only if the master is what is playing now. A stopped or
    // already-original mode is left unchanged.
    if (masterEqualsOriginal)
    {
        auto playingMaster = PlayMode::master;
        playMode.compare_exchange_strong (playingMaster, PlayMode::original);
    }

    // Swapping under the spin lock installs the new preview and leaves the old one in oldPreview,
    // to be released outside the lock at the end.
    std::shared_ptr<const Preview> oldPreview = std::move (newPreview);
    {
        const juce::SpinLock::ScopedLockType lock (previewLock);
        std::swap (preview, oldPreview);
    }
    playLength = static_cast<std::uint64_t> (sampleCount (*track));
    progress = 1.0f;
    updateSnapshot ([&] (Snapshot& s) { snapshotResult (s, result, spectrum, masterEqualsOriginal); });
    oldPreview.reset();
}

// Restores each step only if no newer request has claimed the same slot. Track and reference are
// handled independently, and a newer reference load or clear always wins over this job's reference
// step.
void QuorvelAudioProcessor::putBack (const Job& job)
{
    const juce::ScopedLock lock (requestLock);

    if (job.loadFile && ! pendingLoadFile)
    {
        pendingFile = job.filePath;
        pendingLoadFile = true;
    }

    if ((job.loadReference || job.clearReference) && ! pendingLoadReference && ! pendingClearReference)
    {
        pendingReference = job.referencePath;
        pendingLoadReference = job.loadReference;
        pendingClearReference = job.clearReference;
    }
}

} // namespace quorvel
