// Writes the current master as a WAV file (message thread).

#include "processor/QuorvelAudioProcessor.h"

#include "processor/MasterWavWriter.h"

namespace quorvel {

juce::String QuorvelAudioProcessor::exportMaster (const juce::File& target)
{
    std::shared_ptr<const Audio> master;
    ExportFormat format;
    {
        // Both are taken under one lock so the format goes with this master; the shared pointer
        // keeps it alive while it is written outside the lock.
        const juce::ScopedLock lock (audioLock);
        master = masterAudio;
        format = exportFormat;
    }

    if (master == nullptr)
        return "Nothing to export yet.";

    const auto error = writeMasterWav (*master, format, target);
    if (error.isNotEmpty())
        return error;

    // For example "24-bit", or "32-bit float" whenever the format is float.
    const auto label = format.isFloat ? juce::String ("32-bit float") : juce::String (format.bitsPerSample) + "-bit";
    const auto fileName = target.getFullPathName().fromLastOccurrenceOf (
        juce::String::charToString (juce::File::getSeparatorChar()), false, false);

    // Only a successful export touches the snapshot; an error goes back to the caller alone.
    updateSnapshot ([&] (Snapshot& s)
    {
        s.message = "Saved: " + fileName + "  (" + label + ")";
        s.messageOk = true;
    });
    return {};
}

} // namespace quorvel
