#include "decoding/FileDecoding.h"

#include "decoding/ChunkWalk.h"
#include "decoding/DurationText.h"
#include "decoding/FfmpegAudioFormat.h"
#include "decoding/FfmpegDecoder.h"
#include "decoding/FlacIntegrity.h"
#include "decoding/OggVorbisDecoder.h"
#include "decoding/ReaderView.h"
#include "decoding/SampleStore.h"
#include "decoding/SourceBytes.h"
#include "decoding/StreamDecoder.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace quorvel {

namespace {

constexpr int decodeBlockSize = 65536;
// More samples than a compressed file of low bit rate holds per byte (stereo at 44.1 kHz and
// 32 kbit/s holds about 22): what a stream claims beyond this is not reserved for, only decoded.
constexpr std::int64_t compressedSamplesPerByte = 32;

// Containers whose integer samples keep their depth on export.
constexpr const char* integerDepthExtensions = "wav;wave;aif;aiff;flac";

constexpr const char* cannotRead = "Cannot read file: ";
constexpr const char* cannotDecode = "Cannot decode file: ";

// Two spaces, a middle dot, two spaces.
juce::String infoSeparator()
{
    return juce::String::fromUTF8 ("  \xc2\xb7  ");
}

std::optional<SourceFormat> sourceFormatOf (juce::AudioFormat* format)
{
    if (dynamic_cast<juce::WavAudioFormat*> (format) != nullptr)
        return SourceFormat::wav;
    if (dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr)
        return SourceFormat::aiff;
    if (dynamic_cast<juce::FlacAudioFormat*> (format) != nullptr)
        return SourceFormat::flac;
    if (dynamic_cast<juce::OggVorbisAudioFormat*> (format) != nullptr)
        return SourceFormat::oggVorbis;
#if ! JUCE_WINDOWS
    if (auto* ffmpeg = dynamic_cast<FfmpegAudioFormat*> (format))
        return ffmpeg->getContainer() == FfmpegContainer::mp3 ? SourceFormat::mp3 : SourceFormat::windowsMedia;
#endif
    return std::nullopt;
}

// A file opened for decoding: a reader whose length is known before reading (raw frames, or a
// FLAC stream checked whole), or a compressed stream that is decoded to its end.
struct OpenedSource
{
    SourceFormat format = SourceFormat::wav;
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::unique_ptr<StreamDecoder> stream;
    const char* refusal = cannotRead; // when there is neither
};

// The bytes of one file as one decode reads them: every stream it opens on the file sets the
// same flag when a read fails.
struct FileBytes
{
    const juce::File& file;
    const OpenFileBytes& open;
    bool readFailed = false;

    std::unique_ptr<juce::InputStream> checked()
    {
        auto bytes = open (file);
        if (bytes == nullptr)
            return nullptr;
        return std::make_unique<CheckedBytes> (std::move (bytes), readFailed);
    }
};

// Ogg Vorbis from the stream's first byte: a .ogg file, or a whole WAV that carries it.
OpenedSource openOggVorbisSource (std::unique_ptr<juce::InputStream> in)
{
    OpenedSource opened;
    opened.format = SourceFormat::oggVorbis;
    if (in != nullptr && in->setPosition (0))
        opened.stream = openOggVorbis (std::move (in));
    return opened;
}

// WAV and AIFF readers see only the frames they decode, under a header of our own; the Ogg Vorbis
// stream a WAV may carry is decoded from the WAV's first byte, as the WAV reader would hand it on.
OpenedSource openRawFrames (FileBytes& bytes, juce::AudioFormat& format, SourceFormat kind)
{
    OpenedSource opened;
    opened.format = kind;
    auto in = bytes.checked();
    if (in == nullptr)
        return opened;
    const bool aiff = kind == SourceFormat::aiff;
    const auto walk = aiff ? walkAiffChunks (*in) : walkWavChunks (*in);
    if (walk.found && walk.format.samples == FrameFormat::Samples::oggVorbis)
        return openOggVorbisSource (std::move (in));

    switch (judgeFrames (walk))
    {
        case FrameVerdict::unreadable:
            return opened;
        case FrameVerdict::undecodable:
            opened.refusal = cannotDecode;
            return opened;
        case FrameVerdict::decodable:
            break;
    }
    opened.reader.reset (format.createReaderFor (makeReaderView (std::move (in), walk, aiff).release(), true));
    return opened;
}

// `format` is the one the file's extension picks, null when none does.
OpenedSource openSource (juce::AudioFormat* format, FileBytes& bytes)
{
    const auto kind = sourceFormatOf (format);
    if (! kind)
        return {};
    if (*kind == SourceFormat::wav || *kind == SourceFormat::aiff)
        return openRawFrames (bytes, *format, *kind);
    if (*kind == SourceFormat::oggVorbis)
        return openOggVorbisSource (bytes.checked());

    OpenedSource opened;
    opened.format = *kind;
#if ! JUCE_WINDOWS
    if (*kind == SourceFormat::mp3 || *kind == SourceFormat::windowsMedia)
    {
        const auto container = *kind == SourceFormat::mp3 ? FfmpegContainer::mp3 : FfmpegContainer::windowsMedia;
        opened.stream = FfmpegDecoder::open (bytes.checked(), container);
        return opened;
    }
#endif
    if (auto in = bytes.checked())
        opened.reader.reset (format->createReaderFor (in.release(), true));
    return opened;
}

// The most frames a compressed stream's audio bytes hold, for all a reasonable codec packs into them.
std::int64_t framesTheBytesHold (const StreamShape& shape)
{
    return compressedSamplesPerByte * shape.audioBytes / shape.numChannels;
}

// What a compressed stream's samples are first given room for: what it claims, with some to spare
// for a claim a little short, but never more than its audio bytes hold. Room never written costs
// only address space; a stream that outgrows it still grows without a second copy.
std::int64_t firstReservation (const StreamShape& shape)
{
    const auto held = framesTheBytesHold (shape);
    const auto claimed = std::min (shape.framesGuess, held);
    return std::min (held, claimed + claimed / 16 + decodeBlockSize);
}

// What a reader must pass before a block is read: a length and a rate, and for some formats a
// look at the whole stream. Null when it passes.
const char* checkReader (FileBytes& bytes, const OpenedSource& opened, const std::function<bool()>& superseded,
                         bool& stopped)
{
    const auto& reader = *opened.reader;
    if (reader.lengthInSamples < 1 || ! (reader.sampleRate > 0.0))
        return cannotRead;
    if (opened.format == SourceFormat::flac)
    {
        auto in = bytes.checked();
        if (in == nullptr)
            return cannotRead;
        juce::BufferedInputStream buffered (in.get(), 1 << 18, false);
        const auto check = checkFlacStream (buffered, superseded);
        stopped = check == FlacCheck::stopped;
        if (check == FlacCheck::damaged)
            return cannotDecode;
    }
    return nullptr;
}

enum class Outcome
{
    whole,
    failed,
    foreign, // the content is not the format its name says
    notFinite,
    stopped
};

// Not-a-number and infinite samples are no audio: every measurement of them would be absent.
bool allFinite (const float* samples, std::size_t numSamples)
{
    return std::all_of (samples, samples + numSamples, [] (float x) { return std::isfinite (x); });
}

// The reader's whole length, block by block, each block straight into the store.
Outcome readWhole (juce::AudioFormatReader& reader, const bool& readFailed, SampleStore& store,
                   const std::function<bool()>& superseded, const std::function<void (float)>& progress)
{
    const auto length = reader.lengthInSamples;
    for (juce::int64 pos = 0; pos < length; pos += decodeBlockSize)
    {
        if (superseded())
            return Outcome::stopped;
        const auto n = static_cast<int> (std::min<juce::int64> (decodeBlockSize, length - pos));
        auto* const* block = store.append (n);
        const bool read = reader.read (block, store.numChannels(), pos, n);
        // The framework's readers fill what they could not read with silence and say nothing.
        if (readFailed || ! read)
            return Outcome::failed;
        // Integer samples scale to finite floats; only float data can carry what isn't audio.
        if (reader.usesFloatingPointData)
            for (int c = 0; c < store.numChannels(); ++c)
                if (! allFinite (block[c], static_cast<std::size_t> (n)))
                    return Outcome::notFinite;
        progress (static_cast<float> (static_cast<double> (pos + n) / static_cast<double> (length)));
    }
    return Outcome::whole;
}

// The stream to its end, asking `superseded` before every step (a long run of packets that
// decode to nothing must stay cancellable too) and reporting progress once a block's worth of
// frames has arrived since the last report.
Outcome decodeWhole (StreamDecoder& decoder, const bool& readFailed, SampleStore& store,
                     const std::function<bool()>& superseded, const std::function<void (float)>& progress)
{
    auto nextReport = std::int64_t { decodeBlockSize };
    for (;;)
    {
        if (superseded())
            return Outcome::stopped;
        const auto step = decoder.decodeNext (store);
        // libvorbisfile and FFmpeg take a failed read for the end of the stream.
        if (readFailed)
            return Outcome::failed;
        switch (step)
        {
            case StreamDecoder::Step::decoded:
                if (store.frames() >= nextReport)
                {
                    progress (static_cast<float> (std::clamp (decoder.fractionRead(), 0.0, 1.0)));
                    nextReport = store.frames() + decodeBlockSize;
                }
                break;
            case StreamDecoder::Step::ended:
                progress (1.0f);
                return Outcome::whole;
            case StreamDecoder::Step::failed:
                return Outcome::failed;
            case StreamDecoder::Step::foreign:
                return Outcome::foreign;
        }
    }
}

// The depth part of the info line ("24-bit", "32-bit float", or the container's name where it
// keeps no integer depth); also says whether the source counts as float for export: anything but
// integer data in a container whose depth the export keeps.
juce::String depthText (const juce::File& file, int bits, bool usesFloatingPointData, bool& isFloat)
{
    const auto keepsDepth = file.hasFileExtension (integerDepthExtensions);
    isFloat = ! keepsDepth || usesFloatingPointData;
    if (keepsDepth)
        return juce::String (bits) + (isFloat ? "-bit float" : "-bit");
    return file.getFileExtension().substring (1).toUpperCase();
}

DecodedFile refusal (const juce::File& file, SourceFormat format, const char* prefix)
{
    DecodedFile result;
    result.format = format;
    result.error = prefix + nameFromPath (file.getFullPathName());
    return result;
}

DecodedFile decodeFrom (juce::AudioFormat* format, FileBytes& bytes, const std::function<bool()>& superseded,
                        const std::function<void (float)>& progress)
{
    const auto& file = bytes.file;
    auto opened = openSource (format, bytes);
    const auto refuse = [&] (const char* prefix) { return refusal (file, opened.format, prefix); };
    const auto stop = []
    {
        DecodedFile result;
        result.superseded = true;
        return result;
    };

    double sampleRate = 0.0;
    int numChannels = 0;
    int bits = 32;
    bool usesFloatingPointData = true;
    std::int64_t expectedFrames = 0, mostFrames = 0;
    if (opened.reader != nullptr)
    {
        bool stopped = false;
        if (const auto* refusal = checkReader (bytes, opened, superseded, stopped))
            return refuse (refusal);
        if (stopped)
            return stop();
        const auto& reader = *opened.reader;
        sampleRate = reader.sampleRate;
        numChannels = std::max (1, static_cast<int> (reader.numChannels));
        bits = static_cast<int> (reader.bitsPerSample);
        usesFloatingPointData = reader.usesFloatingPointData;
        expectedFrames = reader.lengthInSamples;
    }
    else if (opened.stream != nullptr)
    {
        const auto& shape = opened.stream->shape();
        if (shape.numChannels < 1 || ! (shape.sampleRate > 0.0))
            return refuse (cannotRead);
        sampleRate = shape.sampleRate;
        numChannels = shape.numChannels;
        bits = shape.bitsPerSample;
        expectedFrames = firstReservation (shape);
        mostFrames = framesTheBytesHold (shape);
    }
    else
    {
        return refuse (opened.refusal);
    }

    SampleStore store (numChannels, expectedFrames, mostFrames);
    const auto outcome = opened.reader != nullptr
                           ? readWhole (*opened.reader, bytes.readFailed, store, superseded, progress)
                           : decodeWhole (*opened.stream, bytes.readFailed, store, superseded, progress);
    if (outcome == Outcome::stopped)
        return stop();
    if (outcome == Outcome::foreign)
        return refuse (cannotRead);
    // Partial audio is no success: a stream that can't be read to its end is refused whole (the
    // caller says so of a failed read).
    if (outcome != Outcome::whole || store.frames() == 0)
        return refuse (cannotDecode);

    const auto frames = store.frames();
    auto audio = std::make_shared<Audio>();
    audio->sampleRate = sampleRate;
    audio->channels = store.takeChannels();
    if (opened.stream != nullptr)
        for (const auto& channel : audio->channels)
            if (! allFinite (channel.data(), channel.size()))
                return refuse (cannotDecode);

    DecodedFile result;
    result.format = opened.format;
    result.bits = bits;
    const auto depth = depthText (file, bits, usesFloatingPointData, result.isFloat);
    const auto separator = infoSeparator();
    result.info = juce::String (static_cast<juce::int64> (sampleRate)) + " Hz" + separator
                + juce::String (numChannels) + (numChannels == 1 ? " channel" : " channels") + separator
                + depth + separator
                + formatDuration (static_cast<double> (frames) / sampleRate);
    result.audio = std::move (audio);
    return result;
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

DecodedFile decodeAudioFile (juce::AudioFormatManager& formats, const juce::File& file,
                             const std::function<bool()>& superseded, const std::function<void (float)>& progress,
                             const OpenFileBytes& openBytes)
{
    // Picked before anything is decoded, so that a refusal for want of memory names it too.
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    // Asked before anything opens it: opening a FIFO would wait for a writer, perhaps for ever.
    if (! isRegularFile (file))
        return refusal (file, sourceFormatOf (format).value_or (SourceFormat::wav), cannotRead);

    FileBytes bytes { file, openBytes };
    DecodedFile result;
    try
    {
        result = decodeFrom (format, bytes, superseded, progress);
    }
    catch (const std::bad_alloc&)
    {
        result = refusal (file, sourceFormatOf (format).value_or (SourceFormat::wav), cannotDecode);
    }
    // Whatever a decoder made of it, the audio after a failed read is not the file's.
    if (bytes.readFailed && ! result.superseded)
        result = refusal (file, result.format, cannotRead);
    return result;
}

} // namespace quorvel
