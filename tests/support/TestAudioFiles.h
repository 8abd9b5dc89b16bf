#pragma once

// Audio files written by the tests themselves: signals from their definitions, the framework's
// writers for the ordinary formats, and a hand-made WAV for depths and headers they can't write.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace quorvel::test {

// A folder of its own under the temp directory, removed with everything in it.
class TempFolder
{
public:
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("quorvel-test-" + juce::Uuid().toString())) // unique across parallel test processes
    {
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    const juce::File& path() const { return folder; }

private:
    juce::File folder;
    JUCE_DECLARE_NON_COPYABLE (TempFolder)
};

// A sine per channel (frequency rising with the channel so channels differ), full scale 1.0.
inline juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double sampleRate,
                                         double frequencyHz = 1000.0, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
    {
        const auto step = 2.0 * juce::MathConstants<double>::pi * frequencyHz * (1.0 + 0.25 * c) / sampleRate;
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, amplitude * static_cast<float> (std::sin (step * i)));
    }
    return buffer;
}

// Writes the buffer with the framework's writer chosen by the file's extension
// (.wav/.aiff/.aif/.flac/.ogg). 32 bits in a WAV are written as float.
inline bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                            int bitsPerSample = 16)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    if (format == nullptr)
        return false;

    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;

    const int quality = file.hasFileExtension ("ogg") ? 5 : 0;
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
        stream.get(), sampleRate, static_cast<unsigned int> (buffer.getNumChannels()), bitsPerSample, {}, quality));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

// How a hand-made WAV departs from the canonical one.
struct WavShape
{
    bool placeholderSizes = false;   // RIFF and data sizes of 0xFFFFFFFF, as a writer streaming to a pipe leaves them
    bool rf64 = false;               // RF64, its true sizes in a ds64 chunk
    bool oddChunk = false;           // a 3-byte chunk and its pad byte between the format and the data
};

// A PCM (format 1) or IEEE-float (format 3) WAV written byte by byte, 8-bit data unsigned.
inline bool writeRawWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                         int bitsPerSample, bool isFloat, const WavShape& shape = {})
{
    const auto channels = static_cast<std::uint32_t> (buffer.getNumChannels());
    const auto frames = static_cast<std::uint32_t> (buffer.getNumSamples());
    const auto bytesPerSample = static_cast<std::uint32_t> (bitsPerSample / 8);
    const auto dataBytes = std::uint64_t { frames } * channels * bytesPerSample;
    const std::uint64_t headerBytes = 4 + (shape.rf64 ? 36 : 0) + 24 + (shape.oddChunk ? 12 : 0) + 8;
    const auto size32 = [&] (std::uint64_t size)
    {
        return static_cast<int> (shape.rf64 || shape.placeholderSizes ? 0xffffffffu : std::min<std::uint64_t> (size, 0xffffffffu));
    };

    juce::MemoryOutputStream out;
    out.write (shape.rf64 ? "RF64" : "RIFF", 4);
    out.writeInt (size32 (headerBytes + dataBytes));
    out.write ("WAVE", 4);
    if (shape.rf64)
    {
        out.write ("ds64", 4);
        out.writeInt (28);
        out.writeInt64 (static_cast<juce::int64> (headerBytes + dataBytes));
        out.writeInt64 (static_cast<juce::int64> (dataBytes));
        out.writeInt64 (static_cast<juce::int64> (frames));
        out.writeInt (0); // no table
    }
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (isFloat ? 3 : 1);
    out.writeShort (static_cast<short> (channels));
    out.writeInt (static_cast<int> (sampleRate));
    out.writeInt (static_cast<int> (static_cast<std::uint32_t> (sampleRate) * channels * bytesPerSample));
    out.writeShort (static_cast<short> (channels * bytesPerSample));
    out.writeShort (static_cast<short> (bitsPerSample));
    if (shape.oddChunk)
    {
        out.write ("JUNK", 4);
        out.writeInt (3);
        out.write ("ab\0\0", 4); // three bytes, then the pad byte
    }
    out.write ("data", 4);
    out.writeInt (size32 (dataBytes));

    for (std::uint32_t i = 0; i < frames; ++i)
        for (std::uint32_t c = 0; c < channels; ++c)
        {
            const double x = juce::jlimit (-1.0, 1.0, static_cast<double> (buffer.getSample ((int) c, (int) i)));
            if (isFloat)
            {
                out.writeFloat (static_cast<float> (x));
                continue;
            }
            const auto full = std::ldexp (1.0, bitsPerSample - 1);
            const auto code = static_cast<std::int64_t> (juce::jlimit (-full, full - 1.0, std::round (x * full)))
                            + (bitsPerSample == 8 ? 128 : 0);
            for (std::uint32_t b = 0; b < bytesPerSample; ++b)
                out.writeByte (static_cast<char> ((code >> (8 * b)) & 0xff));
        }

    return file.replaceWithData (out.getData(), out.getDataSize());
}

// Drops the file's last `count` bytes, as a recording stopped by a crash.
inline bool cutShort (const juce::File& file, juce::int64 count)
{
    const auto size = file.getSize();
    if (count < 0 || count > size)
        return false;
    juce::FileOutputStream out (file);
    return out.openedOk() && out.setPosition (size - count) && out.truncate().wasOk();
}

// Overwrites `count` bytes in the middle of the file with a pattern, or cuts the file there.
inline bool damageMiddle (const juce::File& file, size_t count, bool cutInstead = false)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.getSize() < 2 * count)
        return false;
    const auto middle = data.getSize() / 2;
    if (cutInstead)
        data.setSize (middle);
    else
        for (size_t i = middle; i < middle + count; ++i)
            data[i] = static_cast<char> (0xa5 ^ (i * 37));
    return file.replaceWithData (data.getData(), data.getSize());
}

// Runs the ffmpeg command-line tool quietly; false when it is missing or fails.
inline bool runFfmpeg (const juce::StringArray& arguments)
{
    juce::StringArray command { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y" };
    command.addArray (arguments);
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdErr))
        return false;
    process.readAllProcessOutput();
    return process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
}

// An MP3 of the buffer, encoded by ffmpeg from a WAV written beside it; an invalid File without ffmpeg.
inline juce::File writeMp3 (const juce::File& target, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const auto source = target.withFileExtension ("source.wav");
    if (! writeAudioFile (source, buffer, sampleRate, 16))
        return {};
    const bool ok = runFfmpeg ({ "-i", source.getFullPathName(), "-c:a", "libmp3lame", "-b:a", "192k",
                                 target.getFullPathName() });
    source.deleteFile();
    return ok ? target : juce::File();
}

// Chained Ogg Vorbis: links made by ffmpeg one at a time and joined byte for byte, as
// `cat a.ogg b.ogg` would.
struct Link
{
    int channels;
    double sampleRate;
};

// One Ogg Vorbis stream with the given serial number (ffmpeg draws one at random unless its
// output is bit-exact), so the links of a chain never share one.
inline juce::MemoryBlock encodeLink (const TempFolder& folder, const Link& link, int serial)
{
    const auto source = folder.file ("link" + juce::String (serial) + ".wav");
    const auto target = source.withFileExtension ("ogg");
    juce::MemoryBlock bytes;
    const auto frames = static_cast<int> (link.sampleRate / 10);
    if (writeAudioFile (source, makeSine (link.channels, frames, link.sampleRate), link.sampleRate)
        && runFfmpeg ({ "-i", source.getFullPathName(), "-c:a", "libvorbis", "-fflags", "+bitexact",
                              "-serial_offset", juce::String (serial), target.getFullPathName() }))
        target.loadFileAsData (bytes);
    return bytes;
}

// The links one after another; empty when ffmpeg is missing or fails.
inline juce::MemoryBlock chain (const std::vector<Link>& links)
{
    TempFolder folder;
    juce::MemoryBlock joined;
    int serial = 1000;
    for (const auto& link : links)
    {
        const auto bytes = encodeLink (folder, link, serial++);
        if (bytes.isEmpty())
            return {};
        joined.append (bytes.getData(), bytes.getSize());
    }
    return joined;
}

} // namespace quorvel::test
