#include "decoding/FfmpegAudioFormat.h"

#if ! JUCE_WINDOWS

#include "decoding/FfmpegDecoder.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

namespace {

juce::String nameOf (FfmpegContainer container)
{
    return container == FfmpegContainer::mp3 ? "MP3 file" : "Windows Media";
}

juce::StringArray extensionsOf (FfmpegContainer container)
{
    if (container == FfmpegContainer::mp3)
        return { ".mp3" };
    return { ".wma", ".wmv", ".asf", ".wm" };
}

// An ASF container's duration is rounded and includes the codec's last, partly filled frame, so
// the decoded stream may end a little before it. A shortfall within this tail reads as silence;
// an earlier end means the file is cut short and the read fails. A counted length has no tail:
// any shortfall fails the read.
constexpr double tailToleranceSeconds = 0.5;

class FfmpegReader : public juce::AudioFormatReader
{
public:
    FfmpegReader (juce::InputStream* source, const juce::String& name, std::unique_ptr<FfmpegDecoder> decoderToUse)
        : juce::AudioFormatReader (source, name), decoder (std::move (decoderToUse))
    {
        const auto& info = decoder->getInfo();
        sampleRate = info.sampleRate;
        numChannels = (unsigned int) info.numChannels;
        lengthInSamples = info.lengthInSamples;
        bitsPerSample = (unsigned int) info.bitsPerSample;
        usesFloatingPointData = true;
        decoded.resize ((std::size_t) info.numChannels);
        tailStart = lengthInSamples - (info.lengthIsExact ? 0 : (juce::int64) (sampleRate * tailToleranceSeconds));
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        const auto wanted = (int) juce::jlimit<juce::int64> (0, numSamples, lengthInSamples - startSampleInFile);
        int done = 0;

        if (wanted > 0 && moveTo (startSampleInFile))
        {
            while (done < wanted && (buffered() > 0 || decodeMore()))
            {
                const auto n = (int) std::min<std::size_t> ((std::size_t) (wanted - done), buffered());
                for (int c = 0; c < numDestChannels; ++c)
                    if (destChannels[c] != nullptr)
                        std::memcpy (reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer + done,
                                     decoded[(std::size_t) c].data() + consumed, (std::size_t) n * sizeof (float));
                consumed += (std::size_t) n;
                nextSample += n;
                done += n;
            }
        }

        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                std::fill_n (reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer + done,
                             numSamples - done, 0.0f);

        return done == wanted || (decoder != nullptr && streamEnd > 0 && streamEnd >= tailStart);
    }

private:
    std::size_t buffered() const noexcept { return decoded.front().size() - consumed; }

    // Decodes until at least one new sample is buffered; false once the stream has ended.
    bool decodeMore()
    {
        for (auto& channel : decoded)
            channel.clear();
        consumed = 0;

        while (decoder != nullptr && buffered() == 0)
            if (! decoder->decodeNextFrame (decoded))
                break;

        if (buffered() > 0)
            return true;
        streamEnd = std::max (streamEnd, nextSample);
        return false;
    }

    // Sample-exact positioning: the container's timestamps are too coarse to land on a given
    // sample, so a step back decodes again from the start and a step forward decodes past the gap.
    bool moveTo (juce::int64 target)
    {
        if (target < nextSample)
        {
            decoder = decoder != nullptr ? decoder->reopen (*input) : nullptr;
            for (auto& channel : decoded)
                channel.clear();
            consumed = 0;
            nextSample = 0;
        }

        while (nextSample < target)
        {
            if (buffered() == 0 && ! decodeMore())
                return false;
            const auto skip = std::min<std::size_t> (buffered(), (std::size_t) (target - nextSample));
            consumed += skip;
            nextSample += (juce::int64) skip;
        }
        return true;
    }

    std::unique_ptr<FfmpegDecoder> decoder;  // reads from the base class's input stream
    std::vector<std::vector<float>> decoded; // the current frame, per channel
    std::size_t consumed = 0;                // samples of the current frame already handed out
    juce::int64 nextSample = 0;              // file position of the next buffered sample
    juce::int64 streamEnd = -1;              // where decoding ended, once it has
    juce::int64 tailStart = 0;
};

} // namespace

FfmpegAudioFormat::FfmpegAudioFormat (FfmpegContainer containerToRead)
    : juce::AudioFormat (nameOf (containerToRead), extensionsOf (containerToRead)), container (containerToRead)
{
}

FfmpegAudioFormat::~FfmpegAudioFormat() = default;

juce::Array<int> FfmpegAudioFormat::getPossibleSampleRates() { return {}; }
juce::Array<int> FfmpegAudioFormat::getPossibleBitDepths() { return {}; }
bool FfmpegAudioFormat::canDoStereo() { return true; }
bool FfmpegAudioFormat::canDoMono() { return true; }
bool FfmpegAudioFormat::isCompressed() { return true; }

juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    std::unique_ptr<FfmpegDecoder> decoder;
    try
    {
        decoder = FfmpegDecoder::open (*sourceStream, container);
    }
    catch (const std::bad_alloc&)
    {
    }

    if (decoder == nullptr)
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;
        return nullptr;
    }

    return new FfmpegReader (sourceStream, getFormatName(), std::move (decoder));
}

juce::AudioFormatWriter* FfmpegAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                             const juce::StringPairArray&, int)
{
    return nullptr;
}

} // namespace quorvel

#endif
