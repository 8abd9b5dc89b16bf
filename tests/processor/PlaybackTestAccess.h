#pragma once

// Installs what the worker would install (preview, master, loaded paths) so that playback, export
// and saved state can be tested with exact, short material and without the engine.

#include "processor/QuorvelAudioProcessor.h"
#include "tests/support/PrintProcessorEnums.h"

#include <memory>
#include <utility>

namespace quorvel {

struct PlaybackTestAccess
{
    static std::shared_ptr<const Audio> makeAudio (std::vector<std::vector<float>> channels, double sampleRate)
    {
        auto audio = std::make_shared<Audio>();
        audio->channels = std::move (channels);
        audio->sampleRate = sampleRate;
        return audio;
    }

    // Installs a preview as the worker does and sets the playable length to the original's.
    static void installPreview (QuorvelAudioProcessor& p, std::shared_ptr<const Audio> original,
                                std::shared_ptr<const Audio> master, float originalGain = 1.0f,
                                float masterGain = 1.0f)
    {
        auto next = std::make_shared<QuorvelAudioProcessor::Preview>();
        next->original = std::move (original);
        next->master = std::move (master);
        next->originalGain = originalGain;
        next->masterGain = masterGain;
        const auto length = sampleCount (*next->original);
        {
            const juce::SpinLock::ScopedLockType lock (p.previewLock);
            p.preview = std::move (next);
        }
        p.playLength = length;
    }

    static juce::SpinLock& previewLock (QuorvelAudioProcessor& p) { return p.previewLock; }
    static double playPosition (const QuorvelAudioProcessor& p) { return p.playPosition.load(); }
    static double seekRequest (const QuorvelAudioProcessor& p) { return p.seekRequest.load(); }
    static void setPlayPosition (QuorvelAudioProcessor& p, double position) { p.playPosition = position; }
    static void setSeekRequest (QuorvelAudioProcessor& p, double position) { p.seekRequest = position; }
    static void setPlayLength (QuorvelAudioProcessor& p, std::uint64_t length) { p.playLength = length; }

    static void installMaster (QuorvelAudioProcessor& p, std::shared_ptr<const Audio> master, ExportFormat format)
    {
        const juce::ScopedLock lock (p.audioLock);
        p.masterAudio = std::move (master);
        p.exportFormat = format;
    }

    static void installPaths (QuorvelAudioProcessor& p, const juce::String& file, const juce::String& reference)
    {
        const juce::ScopedLock lock (p.audioLock);
        p.filePath = file;
        p.referencePath = reference;
    }

    // Runs `work` while this thread holds the processor's three critical sections.
    template <typename Work>
    static void whileHoldingLocks (QuorvelAudioProcessor& p, Work&& work)
    {
        const juce::ScopedLock request (p.requestLock), audio (p.audioLock), snapshot (p.snapshotLock);
        work();
    }

    static void setAllowLimiter (QuorvelAudioProcessor& p, bool value) { p.allowLimiter = value; }
    static bool allowLimiter (const QuorvelAudioProcessor& p) { return p.allowLimiter.load(); }
};

} // namespace quorvel
