/*
 * Writes a master to a WAV file by way of a temporary file beside the target, which replaces the
 * target only after every sample, the writer's flush and the file's status have all succeeded.
 * Float masters go to the writer straight from their channel arrays; integer masters are first
 * converted by ditherToInt to the export depth. Both paths write through writeInPieces, so no
 * single call passes more samples than an int holds. Every failure deletes the temporary and
 * returns error text; success returns an empty string.
 */
#include "processor/MasterWavWriter.h"

#include "engine/LevelMatchAndExport.h"
#include "juce8/AudioFormatWriterOptions.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace quorvel {
namespace {

// The writers take an int sample count; a master longer than that goes in several calls.
template <typename Write>
bool writeInPieces (std::size_t numSamples, Write&& write)
{
    // With 3,000,000,000 samples this makes two calls: 2,147,483,647 samples at 0, then
    // 852,516,353 at 2,147,483,647.
    constexpr std::size_t largestCall = static_cast<std::size_t> (std::numeric_limits<int>::max());
    for (std::size_t start = 0; start < numSamples; start += largestCall)
        if (! write (start, static_cast<int> (std::min (largestCall, numSamples - start))))
            return false;
    return true;
}

} // namespace

juce::String writeMasterWav (const Audio& master, const ExportFormat& format, const juce::File& target)
{
    const auto cannotWrite = "Cannot write " + target.getFullPathName();
    if (target.isDirectory())
        return cannotWrite;

    // Kept in the target's own directory so that the final replaceFileIn only has to move it
    // within that directory.
    const auto temporary = target.getParentDirectory().getNonexistentChildFile (".quorvel-export", ".tmp", false);
    auto fileStream = std::make_unique<juce::FileOutputStream> (temporary, 16384);
    if (fileStream->failedToOpen())
    {
        fileStream.reset();
        temporary.deleteFile();
        return cannotWrite;
    }

    // The raw pointer outlives the move below, so the file can still be flushed and its status
    // read once the writer owns the stream.
    auto* const file = fileStream.get(); // still ours to flush and ask after the writer has it
    std::unique_ptr<juce::OutputStream> stream (std::move (fileStream));

    const auto options = juce8::AudioFormatWriterOptions()
                             .withSampleRate (master.sampleRate)
                             .withNumChannels (static_cast<int> (master.channels.size()))
                             .withBitsPerSample (format.bitsPerSample)
                             .withSampleFormat (format.isFloat ? juce8::AudioFormatWriterOptions::SampleFormat::floatingPoint
                                                               : juce8::AudioFormatWriterOptions::SampleFormat::integral);

    juce8::WavAudioFormat wav;
    auto writer = wav.createWriterFor (stream, options);
    if (writer == nullptr)
    {
        // Closes the stream, if it is still held here, before its temporary file is deleted.
        stream.reset();
        temporary.deleteFile();
        return "This WAV format can't be written.";
    }

    const auto numSamples = sampleCount (master);
    const auto numChannels = master.channels.size();
    bool written = false;

    if (format.isFloat)
    {
        std::vector<const float*> channels (numChannels);
        written = writeInPieces (numSamples, [&] (std::size_t start, int count)
        {
            for (std::size_t c = 0; c < numChannels; ++c)
                channels[c] = master.channels[c].data() + start;
            return writer->writeFromFloatArrays (channels.data(), static_cast<int> (numChannels), count);
        });
    }
    else
    {
        const auto samples = ditherToInt (master, format.bitsPerSample, 0);
        // The integer write call finds the channel count from the null pointer, so the extra slot
        // must stay null.
        std::vector<const int*> channels (numChannels + 1, nullptr); // ended by a null pointer
        written = writeInPieces (numSamples, [&] (std::size_t start, int count)
        {
            for (std::size_t c = 0; c < numChannels; ++c)
                channels[c] = samples[c].data() + start;
            return writer->write (channels.data(), count);
        });
    }

    // The header and the last buffered bytes must be on disk before the file may replace the target.
    if (written)
    {
        written = writer->flush();
        file->flush();
        written = written && file->getStatus().wasOk();
    }
    // Destroying the writer here closes the output before the temporary is either deleted or moved
    // over the target.
    writer.reset();

    if (! written)
    {
        temporary.deleteFile();
        return "Writing failed: " + target.getFullPathName();
    }

    // If the move fails, the target is left as it was and only the temporary is removed.
    if (! temporary.replaceFileIn (target))
    {
        temporary.deleteFile();
        return cannotWrite;
    }
    return {};
}

} // namespace quorvel
