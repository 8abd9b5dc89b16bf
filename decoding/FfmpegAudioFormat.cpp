/*
 * Registers one container read through FFmpeg as a framework audio format, giving its name, its
 * extensions and the capabilities it reports. It opens neither a reader nor a writer;
 * FfmpegDecoder decodes these files whole.
 */
#include "decoding/FfmpegAudioFormat.h"

#if ! JUCE_WINDOWS

namespace quorvel {

namespace {

juce::String nameOf (FfmpegContainer container)
{
    // MP3 gets "MP3 file"; the other container, Windows Media, gets "Windows Media".
    return container == FfmpegContainer::mp3 ? "MP3 file" : "Windows Media";
}

juce::StringArray extensionsOf (FfmpegContainer container)
{
    if (container == FfmpegContainer::mp3)
        return { ".mp3" };
    return { ".wma", ".wmv", ".asf", ".wm" };
}

} // namespace

FfmpegAudioFormat::FfmpegAudioFormat (FfmpegContainer containerToRead)
    : juce::AudioFormat (nameOf (containerToRead), extensionsOf (containerToRead)), container (containerToRead)
{
}

FfmpegAudioFormat::~FfmpegAudioFormat() = default;

// Empty lists, as there is no writer whose rates or depths could be chosen.
juce::Array<int> FfmpegAudioFormat::getPossibleSampleRates() { return {}; }
juce::Array<int> FfmpegAudioFormat::getPossibleBitDepths() { return {}; }
bool FfmpegAudioFormat::canDoStereo() { return true; }
bool FfmpegAudioFormat::canDoMono() { return true; }
bool FfmpegAudioFormat::isCompressed() { return true; }

// These streams are decoded whole, from their start, by FfmpegDecoder: no reader for random access.
juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    // No reader takes the stream, so it is deleted here when the caller asks; otherwise the caller
    // still owns it.
    if (deleteStreamIfOpeningFails)
        delete sourceStream;
    return nullptr;
}

juce::AudioFormatWriter* FfmpegAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                             const juce::StringPairArray&, int)
{
    return nullptr;
}

} // namespace quorvel

#endif
