#pragma once

// WAV and AIFF files put together chunk by chunk, for headers no writer would produce: depths and
// channel counts the readers can't decode, repeated data chunks, sizes that overflow.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <initializer_list>
#include <optional>

namespace quorvel::test {

using Bytes = juce::MemoryBlock;

inline Bytes join (std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& part : parts)
        out.append (part.getData(), part.getSize());
    return out;
}

inline Bytes zeros (std::size_t count)
{
    return Bytes (count, true);
}

// One chunk: its id, its size (the body's own unless `claimedSize` says otherwise), its body and
// a pad byte after an odd body. AIFF sizes are big-endian.
inline Bytes chunk (const char* id, const Bytes& body, bool bigEndian = false,
                    std::optional<std::uint32_t> claimedSize = std::nullopt)
{
    juce::MemoryOutputStream out;
    out.write (id, 4);
    const auto size = static_cast<int> (claimedSize.value_or (static_cast<std::uint32_t> (body.getSize())));
    if (bigEndian)
        out.writeIntBigEndian (size);
    else
        out.writeInt (size);
    out.write (body.getData(), body.getSize());
    if (body.getSize() % 2 == 1)
        out.writeByte (0);
    return out.getMemoryBlock();
}

// A RIFF WAVE form around the chunks, its size covering them all.
inline Bytes riffWave (std::initializer_list<Bytes> chunks)
{
    const auto body = join (chunks);
    return join ({ chunk ("RIFF", join ({ Bytes ("WAVE", 4), body })) });
}

// A format chunk given field by field, its byte rate and block align from `bytesPerFrame`.
inline Bytes formatFields (int formatTag, int channels, int bytesPerFrame, int bitsField, int sampleRate = 44100)
{
    juce::MemoryOutputStream out;
    out.writeShort (static_cast<short> (formatTag));
    out.writeShort (static_cast<short> (channels));
    out.writeInt (sampleRate);
    out.writeInt (sampleRate * bytesPerFrame);
    out.writeShort (static_cast<short> (bytesPerFrame));
    out.writeShort (static_cast<short> (bitsField));
    return chunk ("fmt ", out.getMemoryBlock());
}

// A format chunk: PCM (1) or IEEE float (3), frames of whole bytes per sample.
inline Bytes wavFormat (int channels, int bits, int formatTag = 1, int sampleRate = 44100)
{
    return formatFields (formatTag, channels, channels * ((bits + 7) / 8), bits, sampleRate);
}

// 16-bit little-endian samples.
inline Bytes pcm16 (std::initializer_list<int> samples)
{
    juce::MemoryOutputStream out;
    for (const auto s : samples)
        out.writeShort (static_cast<short> (s));
    return out.getMemoryBlock();
}

// A FORM AIFF (or, with "AIFC", AIFF-C) around the chunks, its size covering them all.
inline Bytes formAiff (std::initializer_list<Bytes> chunks, const char* kind = "AIFF")
{
    const auto body = join (chunks);
    return join ({ chunk ("FORM", join ({ Bytes (kind, 4), body }), true) });
}

// A common chunk at 44100 Hz, the rate as an 80-bit extended float; with a compression type (and
// an empty name) as AIFF-C writes it.
inline Bytes aiffCommon (int channels, std::uint32_t frames, int bits, const char* compression = nullptr)
{
    juce::MemoryOutputStream out;
    out.writeShortBigEndian (static_cast<short> (channels));
    out.writeIntBigEndian (static_cast<int> (frames));
    out.writeShortBigEndian (static_cast<short> (bits));
    const unsigned char rate[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    out.write (rate, sizeof (rate));
    if (compression != nullptr)
    {
        out.write (compression, 4);
        out.writeShort (0);
    }
    return chunk ("COMM", out.getMemoryBlock(), true);
}

// A sound data chunk: offset and block size 0, then the frames.
inline Bytes aiffSoundData (const Bytes& frames)
{
    return chunk ("SSND", join ({ zeros (8), frames }), true);
}

inline bool writeBytes (const juce::File& file, const Bytes& bytes)
{
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

} // namespace quorvel::test
