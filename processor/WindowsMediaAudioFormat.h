#pragma once

// Reads Windows Media files (.wma, .wmv, .asf, .wm) where the framework has no platform reader
// for them: the first audio stream, decoded to float. Reading only; there is no writer.

#include <juce_audio_formats/juce_audio_formats.h>

namespace quorvel {

class WindowsMediaAudioFormat : public juce::AudioFormat
{
public:
    WindowsMediaAudioFormat();
    ~WindowsMediaAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;

    // Null for anything that is not a decodable Windows Media stream; never throws.
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowsMediaAudioFormat)
};

} // namespace quorvel
