#pragma once

// The JUCE 8 writer options and WavAudioFormat::createWriterFor (stream, options), for JUCE 7.
// With JUCE 8 this header goes away and `juce8::` becomes `juce::`.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace juce8 {

class AudioFormatWriterOptions final
{
public:
    enum class SampleFormat
    {
        automatic,    // the writer decides from the other values (32-bit WAV: float)
        integral,     // PCM
        floatingPoint // IEEE float
    };

    [[nodiscard]] AudioFormatWriterOptions withSampleFormat (SampleFormat x) const { auto c = *this; c.sampleFormat = x; return c; }
    [[nodiscard]] AudioFormatWriterOptions withSampleRate (double x) const        { auto c = *this; c.sampleRate = x; return c; }
    [[nodiscard]] AudioFormatWriterOptions withNumChannels (int x) const          { auto c = *this; c.numChannels = x; return c; }
    [[nodiscard]] AudioFormatWriterOptions withBitsPerSample (int x) const        { auto c = *this; c.bitsPerSample = x; return c; }

    [[nodiscard]] SampleFormat getSampleFormat() const { return sampleFormat; }
    [[nodiscard]] double getSampleRate() const         { return sampleRate; }
    [[nodiscard]] int getNumChannels() const           { return numChannels; }
    [[nodiscard]] int getBitsPerSample() const         { return bitsPerSample; }

private:
    double sampleRate = 48000.0;
    int numChannels = 1;
    int bitsPerSample = 16;
    SampleFormat sampleFormat = SampleFormat::automatic;
};

class WavAudioFormat : public juce::WavAudioFormat
{
public:
    using juce::WavAudioFormat::createWriterFor;

    // Takes the stream over only when a writer is returned; otherwise the caller keeps it.
    // A 32-bit integral request gets PCM: JUCE 7's own writer would store IEEE float there.
    std::unique_ptr<juce::AudioFormatWriter> createWriterFor (std::unique_ptr<juce::OutputStream>& streamToWriteTo,
                                                              const AudioFormatWriterOptions& options);
};

} // namespace juce8
