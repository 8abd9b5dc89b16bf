#pragma once

// Where the message thread, the worker and the audio thread meet.
//
// Threads. The message thread makes the requests, asks the queries, drives the transport and
// exports; in a plug-in the host may save and restore the state from a thread of its own. A
// restore stores the limiter switch and, in one snapshot update, publishes it, sets what the
// state names but could not find and shows or takes back the missing-track error; it then
// requests the reference and the track it found (a track request also writes playMode). It
// cancels no request: one made before it goes on, and where the restore requests a track or
// reference of its own, the newer request wins. A track or reference the restore could not find
// is what the saved state names, so that an autosave keeps the project's record of it, until a
// track (or a reference, or its removal) is published after that restore, or another state is
// restored; the missing-track error shows for exactly as long. The file on the standalone's
// command line, requested before the application restores its settings as it starts, stands
// unless those settings name a track that exists: their missing track is neither kept nor
// reported, whether or not that file has loaded by then. The worker (runWorker) decodes, analyses
// and publishes. The audio thread runs processBlock; prepareToPlay comes from the host or the
// device before playback.
//
// Locks. No two are ever held at once, and each only for a copy, an assignment or one snapshot
// update (the one for a loaded track draws its waveform overview under the lock).
// - requestLock: the pending request. Requests write it, the worker takes it whole and puts back
//   what a superseded job left undone.
// - audioLock: the decoded and mastered audio, both paths and the export format. The worker
//   installs; the export, the saved state and getFilePath copy them.
// - snapshotLock: snapshot and the paths a restore could not find, changed only through
//   updateSnapshot; getSnapshot copies the snapshot. The missing paths live with what the window
//   is shown, so that the restore that sets them and the update that publishes an install (and
//   clears the path of its kind) each change both in one step, in one order for every thread.
// - previewLock, a spin flag: preview. The audio thread tries it once per block and plays silence
//   when the worker holds it; the worker spins for it only to swap the pointer.
// Audio and Preview objects are built whole, installed by replacing a pointer and never changed
// again, so a pointer copied under its lock may be used after the lock is gone.
//
// Atomics, each one value handed between threads without a lock: workPending and allowLimiter
// (requests to the worker; workPending is also the worker's cancellation test), progress and
// snapshotCounter (read by the editor's timer), and the transport: playMode, playPosition and
// seekRequest (editor and audio thread; a track request stops playback, as the worker does when
// a track loads, and the worker moves a master playback to the original when the master equals
// it), and playLength (written by the worker, read by the editor). hostSampleRate is plain: only
// prepareToPlay writes it.

#include "decoding/SourceBytes.h"
#include "engine/Records.h"
#include "processor/Snapshot.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace quorvel {

// What the audio thread plays.
enum class PlayMode : std::int32_t
{
    stopped = 0,
    original = 1,
    master = 2,
};

class QuorvelAudioProcessor : public juce::AudioProcessor
{
public:
    class Worker : public juce::Thread
    {
    public:
        explicit Worker (QuorvelAudioProcessor& ownerToUse);
        ~Worker() override = default;
        void run() override;

    private:
        QuorvelAudioProcessor& owner;
    };

    struct Preview
    {
        std::shared_ptr<const Audio> original;
        std::shared_ptr<const Audio> master;
        float originalGain = 1.0f;
        float masterGain = 1.0f;
    };

    QuorvelAudioProcessor();
    ~QuorvelAudioProcessor() override;

    // Framework overrides: processBlock on the audio thread, the state on the message thread or
    // the host's, the rest on the message thread.
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Requests: message thread, constructor or state restore. Each queues its work and wakes the
    // worker; none waits longer than a string assignment.
    void loadFile (const juce::File& file);
    void setReferenceFile (const juce::File& file);
    void clearReference();
    void setAllowLimiter (bool shouldAllow);

    // Queries: any thread but the audio thread.
    bool isSupportedAudioFile (const juce::File& file) const;
    juce::String getFilePath() const;
    juce::String getAudioFileWildcard() const;
    Snapshot getSnapshot() const;
    std::int32_t getSnapshotCounter() const noexcept { return snapshotCounter.load(); }
    float getProgress() const noexcept { return progress.load(); }

    // Transport: message thread, through the atomics the audio thread plays from.
    void seekTo (double fraction);
    double getPlayPosition() const;
    void setPlayMode (PlayMode mode);
    PlayMode getPlayMode() const noexcept { return playMode.load(); }
    std::uint64_t getPlayLength() const noexcept { return playLength.load(); }

    // Message thread. Writes the current master as WAV; empty on success, else the error text.
    juce::String exportMaster (const juce::File& target);

private:
    friend class Worker;
    friend struct ProcessorTestAccess; // tests reach the pending request and the worker's steps
    friend struct PlaybackTestAccess;  // tests install previews and masters without the engine

    // Any thread but the audio thread; change runs under snapshotLock and takes no other lock.
    void updateSnapshot (const std::function<void (Snapshot&)>& change);
    // Under snapshotLock: "File from the project not found: " and the missing track, or empty.
    juce::String missingTrackError() const;

    // Constructor only, in the standalone application: the process's arguments.
    void requestFileFromCommandLine (const juce::StringArray& arguments);

    // The worker thread only, from here to the fields.
    void runWorker (juce::Thread& thread);
    struct Job;
    void runJob (juce::Thread& thread, Job& job);
    void putBack (const Job& job);
    std::shared_ptr<Audio> decodeFile (const juce::File& file, int& bits, bool& isFloat, juce::String& info,
                                       juce::String& error, float progressFrom, float progressTo);
    // Whether a newer request waits or the thread must end; the job then ends with the worker's
    // cancellation exception.
    bool isSuperseded (const juce::Thread& thread) const;
    void throwIfSuperseded (const juce::Thread& thread) const;
    [[noreturn]] static void throwSuperseded();

    juce::AudioFormatManager formatManager;
    OpenFileBytes openFileBytes = openFileOnDisk; // the worker's way to a file's bytes; tests fail reads behind it
    // Set when the constructor requests a command-line file, cleared once the message loop runs:
    // the application has restored its settings by then.
    std::shared_ptr<std::atomic<bool>> commandLineFileStands = std::make_shared<std::atomic<bool>> (false);
    std::unique_ptr<Worker> worker;

    juce::CriticalSection requestLock; // the five pending fields
    juce::String pendingFile;
    juce::String pendingReference;
    bool pendingLoadFile = false;
    bool pendingLoadReference = false;
    bool pendingClearReference = false;
    std::atomic<bool> workPending { false };
    std::atomic<bool> allowLimiter { false };

    mutable juce::CriticalSection audioLock; // the six fields below
    std::shared_ptr<const Audio> originalAudio;
    std::shared_ptr<const Audio> referenceAudio;
    std::shared_ptr<const Audio> masterAudio;
    juce::String filePath;
    juce::String referencePath;
    ExportFormat exportFormat;

    mutable juce::CriticalSection snapshotLock; // the three fields below
    Snapshot snapshot;
    juce::String missingFilePath;      // saved in place of filePath, and its error shown, while not empty
    juce::String missingReferencePath; // saved in place of referencePath while not empty
    std::atomic<std::int32_t> snapshotCounter { 0 };
    std::atomic<float> progress { 0.0f };

    juce::SpinLock previewLock; // preview
    std::shared_ptr<const Preview> preview;
    std::atomic<PlayMode> playMode { PlayMode::stopped };
    std::atomic<double> playPosition { 0.0 };
    std::atomic<double> seekRequest { -1.0 };
    std::atomic<std::uint64_t> playLength { 0 };
    double hostSampleRate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvelAudioProcessor)
};

static_assert (std::atomic<PlayMode>::is_always_lock_free, "the audio thread must never wait for its play mode");

} // namespace quorvel
