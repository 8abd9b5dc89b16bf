#pragma once

// One kind of container read through FFmpeg, where the framework has no platform reader for it
// (Windows Media: .wma, .wmv, .asf, .wm) or its own reader falls short (MP3: .mp3). Registered for
// its name and extensions; FfmpegDecoder decodes the files. There is no writer.

#include "decoding/FfmpegContainer.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace quorvel {

class FfmpegAudioFormat : public juce::AudioFormat
{
public:
    explicit FfmpegAudioFormat (FfmpegContainer containerToRead);
    ~FfmpegAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;

    FfmpegContainer getContainer() const noexcept { return container; }

    // Always null: see FfmpegDecoder.
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;

private:
    FfmpegContainer container;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FfmpegAudioFormat)
};

} // namespace quorvel
