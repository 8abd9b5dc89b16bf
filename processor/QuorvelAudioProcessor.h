#pragma once

#include "engine/Records.h"
#include "processor/Snapshot.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace quorvel {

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

    // Framework overrides.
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

    // Requests (message thread, constructor, state restore).
    void loadFile (const juce::File& file);
    void setReferenceFile (const juce::File& file);
    void clearReference();
    void setAllowLimiter (bool shouldAllow);

    // Queries.
    bool isSupportedAudioFile (const juce::File& file) const;
    juce::String getFilePath() const;
    juce::String getAudioFileWildcard() const;
    Snapshot getSnapshot() const;
    std::int32_t getSnapshotCounter() const noexcept { return snapshotCounter.load(); }
    float getProgress() const noexcept { return progress.load(); }

    // Transport (message thread).
    void seekTo (double fraction);
    double getPlayPosition() const;
    void setPlayMode (std::int32_t mode);
    std::int32_t getPlayMode() const noexcept { return playMode.load(); }
    std::uint64_t getPlayLength() const noexcept { return playLength.load(); }

    // Writes the current master as WAV; empty on success, else the error text.
    juce::String exportMaster (const juce::File& target);

private:
    friend class Worker;
    friend struct ProcessorTestAccess; // tests reach the pending request and the worker's steps
    friend struct PlaybackTestAccess;  // tests install previews and masters without the engine

    void updateSnapshot (const std::function<void (Snapshot&)>& change);
    void runWorker (juce::Thread& thread);
    struct Job;
    void runJob (juce::Thread& thread, Job& job);
    void putBack (const Job& job);
    std::shared_ptr<Audio> decodeFile (const juce::File& file, int& bits, bool& isFloat, juce::String& info,
                                       juce::String& error, float progressFrom, float progressTo);
    void requestFileFromCommandLine();
    // Throws the worker's cancellation exception when a newer request waits or the thread must end.
    void throwIfSuperseded (const juce::Thread& thread) const;

    juce::AudioFormatManager formatManager;
    std::unique_ptr<Worker> worker;

    juce::CriticalSection requestLock;
    juce::String pendingFile;
    juce::String pendingReference;
    bool pendingLoadFile = false;
    bool pendingLoadReference = false;
    bool pendingClearReference = false;
    std::atomic<bool> workPending { false };
    std::atomic<bool> allowLimiter { false };

    mutable juce::CriticalSection audioLock;
    std::shared_ptr<const Audio> originalAudio;
    std::shared_ptr<const Audio> referenceAudio;
    std::shared_ptr<const Audio> masterAudio;
    juce::String filePath;
    juce::String referencePath;
    ExportFormat exportFormat;

    mutable juce::CriticalSection snapshotLock;
    Snapshot snapshot;
    std::atomic<std::int32_t> snapshotCounter { 0 };
    std::atomic<float> progress { 0.0f };

    juce::SpinLock previewLock;
    std::shared_ptr<const Preview> preview;
    std::atomic<std::int32_t> playMode { 0 };
    std::atomic<double> playPosition { 0.0 };
    std::atomic<double> seekRequest { -1.0 };
    std::atomic<std::uint64_t> playLength { 0 };
    double hostSampleRate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvelAudioProcessor)
};

} // namespace quorvel
