#include "processor/FileDecoding.h"

#include "processor/DurationText.h"
#include "processor/FfmpegAudioFormat.h"
#include "processor/FlacIntegrity.h"
#include "processor/OggLinks.h"
#include "processor/QuorvelAudioProcessor.h"
#include "processor/ReaderView.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr int decodeBlockSize = 65536;
constexpr int overviewPoints = 1200;
constexpr float overviewFloor = 1.0e-9f;
// More samples than a compressed file of low bit rate holds per byte (stereo at 44.1 kHz and
// 32 kbit/s holds about 22); what a file decodes to beyond this is still read, just not reserved.
constexpr juce::int64 compressedSamplesPerByte = 32;

// Containers whose integer samples keep their depth on export.
constexpr const char* integerDepthExtensions = "wav;wave;aif;aiff;flac";

// Two spaces, a middle dot, two spaces.
juce::String infoSeparator()
{
    return juce::String::fromUTF8 ("  \xc2\xb7  ");
}

// WAV and AIFF store raw frames; their readers are made from a view of the file (ReaderView.h).
bool storesRawFrames (const juce::String& formatName)
{
    return formatName == "WAV file" || formatName == "AIFF file";
}

struct OpenedReader
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    const char* refusal = "Cannot read file: "; // when there is no reader
};

// WAV and AIFF readers see only the frames they decode, under a header of our own; the Ogg Vorbis
// stream a WAV may carry goes to the Ogg Vorbis reader whole, as the WAV reader would hand it on.
OpenedReader openReader (juce::AudioFormatManager& formats, const juce::File& file)
{
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    if (format == nullptr || ! storesRawFrames (format->getFormatName()))
        return { std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file)) };

    auto in = std::make_unique<juce::FileInputStream> (file);
    if (! in->openedOk())
        return {};
    const bool aiff = format->getFormatName() == "AIFF file";
    const auto walk = aiff ? walkAiffChunks (*in) : walkWavChunks (*in);
    if (walk.found && walk.format.samples == FrameFormat::Samples::oggVorbis)
    {
        auto* ogg = formats.findFormatForFileExtension (".ogg");
        if (ogg == nullptr || ! in->setPosition (0))
            return {};
        return { std::unique_ptr<juce::AudioFormatReader> (ogg->createReaderFor (in.release(), true)) };
    }

    switch (judgeFrames (walk))
    {
        case FrameVerdict::unreadable:
            return {};
        case FrameVerdict::undecodable:
            return { nullptr, "Cannot decode file: " };
        case FrameVerdict::decodable:
            break;
    }
    return { std::unique_ptr<juce::AudioFormatReader> (format->createReaderFor (makeReaderView (std::move (in), walk, aiff).release(), true)) };
}

// Not-a-number and infinite samples are no audio: every measurement of them would be absent.
bool allFinite (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* samples = buffer.getReadPointer (c);
        if (! std::all_of (samples, samples + numSamples, [] (float x) { return std::isfinite (x); }))
            return false;
    }
    return true;
}

// Whether the source counts as float for export: anything but integer data in a container whose
// depth the export keeps.
bool countsAsFloat (const juce::File& file, const juce::AudioFormatReader& reader)
{
    return ! file.hasFileExtension (integerDepthExtensions) || reader.usesFloatingPointData;
}

// The depth part of the info line ("24-bit", "32-bit float", or the container's name where it
// keeps no integer depth); also says whether the source counts as float for export.
juce::String depthText (const juce::File& file, const juce::AudioFormatReader& reader, bool& isFloat)
{
    isFloat = countsAsFloat (file, reader);
    if (file.hasFileExtension (integerDepthExtensions))
        return juce::String (static_cast<int> (reader.bitsPerSample)) + (isFloat ? "-bit float" : "-bit");
    return file.getFileExtension().substring (1).toUpperCase();
}

} // namespace

void registerDecodableFormats (juce::AudioFormatManager& formats)
{
    formats.registerBasicFormats();
#if ! JUCE_WINDOWS
    // The platform reads both on Windows.
    formats.registerFormat (new FfmpegAudioFormat (FfmpegContainer::windowsMedia), false);
    formats.registerFormat (new FfmpegAudioFormat (FfmpegContainer::mp3), false);
#endif
}

juce::String nameFromPath (const juce::String& path)
{
    return path.fromLastOccurrenceOf (juce::String::charToString (juce::File::getSeparatorChar()), false, false);
}

std::vector<float> makeWaveformOverview (const Audio& audio)
{
    const auto mono = mixToMono (audio);
    std::vector<float> out (overviewPoints, 0.0f);
    if (mono.empty())
        return out;

    const auto length = mono.size();
    const auto bucket = std::max<std::size_t> (1, length / overviewPoints);
    float loudest = overviewFloor;
    for (std::size_t k = 0; k < overviewPoints; ++k)
    {
        const auto begin = std::min (k * bucket, length);
        const auto end = std::min (k * bucket + bucket, length);
        for (auto i = begin; i < end; ++i)
            out[k] = std::max (out[k], std::abs (mono[i]));
        loudest = std::max (loudest, out[k]);
    }
    for (auto& value : out)
        value = value / loudest;
    return out;
}

DecodedFile decodeAudioFile (juce::AudioFormatManager& formats, const juce::File& file,
                             const std::function<bool()>& superseded, const std::function<void (float)>& progress)
{
    DecodedFile result;
    const auto refuse = [&] (const char* prefix)
    {
        result.error = prefix + nameFromPath (file.getFullPathName());
        return result;
    };

    const auto opened = openReader (formats, file);
    const auto& reader = opened.reader;
    if (reader == nullptr)
        return refuse (opened.refusal);
    if (reader->lengthInSamples < 1 || ! (reader->sampleRate > 0.0))
        return refuse ("Cannot read file: ");
    const auto length = reader->lengthInSamples;
    if (reader->getFormatName() == "Ogg-Vorbis file")
    {
        // Before a block is read: the reader would read every link with the first link's shape.
        juce::FileInputStream in (file);
        if (checkOggLinks (in) != OggLinks::agree)
            return refuse ("Cannot decode file: ");
    }
    if (reader->getFormatName() == "FLAC file")
    {
        const auto check = checkFlacStream (file, superseded);
        if (check == FlacCheck::stopped)
        {
            result.superseded = true;
            return result;
        }
        if (check != FlacCheck::intact)
            return refuse ("Cannot decode file: ");
    }

    const int numChannels = std::max (1, static_cast<int> (reader->numChannels));

    // Filled block by block rather than sized up front: a compressed stream's claimed length is
    // only believed as far as its decoder delivers, and reserved for only as far as its file
    // could hold such audio.
    auto audio = std::make_shared<Audio>();
    audio->sampleRate = reader->sampleRate;
    audio->channels.resize (static_cast<std::size_t> (numChannels));
    const auto expected = storesRawFrames (reader->getFormatName())
                              ? length
                              : std::min ({ length, juce::int64 { 1 } << 24,
                                            compressedSamplesPerByte * file.getSize() / numChannels });
    for (auto& channel : audio->channels)
        channel.reserve (static_cast<std::size_t> (expected));

    juce::AudioBuffer<float> buffer (numChannels, static_cast<int> (std::min<juce::int64> (decodeBlockSize, length)));
    juce::int64 read = 0;
    for (juce::int64 pos = 0; pos < length; pos += decodeBlockSize)
    {
        if (superseded())
        {
            result.superseded = true;
            return result;
        }

        const auto n = static_cast<int> (std::min<juce::int64> (decodeBlockSize, length - pos));
        if (! reader->read (buffer.getArrayOfWritePointers(), numChannels, pos, n))
            break;
        if (! allFinite (buffer, n))
            return refuse ("Cannot decode file: ");

        for (int c = 0; c < numChannels; ++c)
        {
            const auto* samples = buffer.getReadPointer (c);
            audio->channels[(std::size_t) c].insert (audio->channels[(std::size_t) c].end(), samples, samples + n);
        }
        read += n;
        progress (static_cast<float> (static_cast<double> (pos + n) / static_cast<double> (length)));
    }

    if (read == 0)
        return refuse ("Cannot decode file: ");
    for (auto& channel : audio->channels)
        channel.shrink_to_fit();

    result.bits = static_cast<int> (reader->bitsPerSample);
    const auto depth = depthText (file, *reader, result.isFloat);
    const auto separator = infoSeparator();
    result.info = juce::String (static_cast<juce::int64> (reader->sampleRate)) + " Hz" + separator
                + juce::String (numChannels) + (numChannels == 1 ? " channel" : " channels") + separator
                + depth + separator
                + formatDuration (static_cast<double> (read) / reader->sampleRate);
    result.formatName = reader->getFormatName();
    result.audio = std::move (audio);
    return result;
}

std::shared_ptr<Audio> QuorvelAudioProcessor::decodeFile (const juce::File& file, int& bits, bool& isFloat,
                                                          juce::String& info, juce::String& error,
                                                          float progressFrom, float progressTo)
{
    auto decoded = decodeAudioFile (
        formatManager, file, [this] { return isSuperseded (*worker); },
        [this, progressFrom, progressTo] (float fraction)
        { progress.exchange (fraction * (progressTo - progressFrom) + progressFrom); });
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
