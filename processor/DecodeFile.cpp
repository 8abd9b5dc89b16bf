// The processor's side of decoding: the worker's cancellation and progress around the decoder.

#include "decoding/FileDecoding.h"
#include "processor/QuorvelAudioProcessor.h"

namespace quorvel {

// On success fills bits, isFloat and info and returns the audio; on failure sets only error and
// returns null; on supersession throws instead of returning.
std::shared_ptr<Audio> QuorvelAudioProcessor::decodeFile (const juce::File& file, int& bits, bool& isFloat,
                                                          juce::String& info, juce::String& error,
                                                          float progressFrom, float progressTo)
{
    // The worker's progress is mapped into its share of the overall range; e.g. from 0.2 to 0.6,
    // half done reports 0.4.
    auto decoded = decodeAudioFile (
        formatManager, file, [this] { return isSuperseded (*worker); },
        [this, progressFrom, progressTo] (float fraction)
        { progress.exchange (fraction * (progressTo - progressFrom) + progressFrom); },
        openFileBytes);
    // Checked before the null test so a cancelled decode is never reported as an error.
    if (decoded.superseded)
        throwSuperseded();
    if (decoded.audio == nullptr)
    {
        error = decoded.error;
        return nullptr;
    }
    bits = decoded.bits;
    isFloat = decoded.isFloat;
    info = decoded.info;
    return decoded.audio;
}

} // namespace quorvel
