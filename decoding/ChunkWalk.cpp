#include "decoding/ChunkWalk.h"

#include <algorithm>
#include <array>

namespace quorvel {

namespace {

using ByteRange = juce::Range<juce::int64>;
using Samples = FrameFormat::Samples;

template <std::size_t n>
bool isOneOf (int type, const int (&types)[n])
{
    return std::find (std::begin (types), std::end (types), type) != std::end (types);
}

constexpr int chunkName (const char* name)
{
    return static_cast<int> (juce::ByteOrder::littleEndianInt (name));
}

// Where the framework's reader would land after skipping `size` bytes from `from`, or -1 when
// that is past the stream's end, where its walk stops. The size is held against the stream
// before it is added, so no claimed size can overflow the sum.
juce::int64 skipWithin (juce::int64 from, juce::uint64 size, juce::int64 total)
{
    return size > static_cast<juce::uint64> (total - from) ? -1 : from + static_cast<juce::int64> (size);
}

// The part of [start, start + size) that the stream holds; none when it starts outside.
ByteRange heldPart (juce::int64 start, juce::uint64 size, juce::int64 total)
{
    if (start < 0 || start > total)
        return {};
    const auto end = skipWithin (start, size, total);
    return { start, end < 0 ? total : end };
}

juce::MemoryBlock readBytes (juce::InputStream& in, int count)
{
    juce::MemoryBlock bytes (static_cast<std::size_t> (count), true);
    in.read (bytes.getData(), count);
    return bytes;
}

struct SubFormat
{
    juce::uint32 data1;
    juce::uint16 data2, data3;
    std::array<juce::uint8, 8> data4;

    bool operator== (const SubFormat& other) const
    {
        return data1 == other.data1 && data2 == other.data2 && data3 == other.data3 && data4 == other.data4;
    }
};

constexpr SubFormat pcmSubFormat { 1, 0, 0x10, { 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 } };
constexpr SubFormat floatSubFormat { 3, 0, 0x10, { 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 } };
constexpr SubFormat ambisonicSubFormat { 1, 0x721, 0x11d3, { 0x86, 0x44, 0xc8, 0xc1, 0xca, 0, 0, 0 } };

// A format chunk read as the framework's WAV reader reads it, field by field from the stream
// (a chunk too short for a field takes it from the bytes that follow). The reader widens the
// 16-bit counts with their sign, and for a depth above 64 bits it takes the frame's size from the
// byte rate and works the depth back from that.
FrameFormat readWavFormat (juce::InputStream& in, juce::uint32 length)
{
    FrameFormat f;
    const auto tag = static_cast<juce::uint16> (in.readShort());
    f.channels = static_cast<juce::uint32> (in.readShort());
    f.sampleRate = readBytes (in, 4);
    const auto rate = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt (f.sampleRate.getData()));
    const auto rateField = static_cast<juce::int32> (rate);
    const juce::int64 bytesPerSecond = in.readInt();
    in.skipNextBytes (2);
    f.bitsPerSample = static_cast<juce::uint32> (static_cast<int> (in.readShort()));

    if (f.bitsPerSample > 64 && rateField != 0)
    {
        f.bytesPerFrame = bytesPerSecond / rateField;
        if (f.bytesPerFrame != static_cast<juce::int32> (f.bytesPerFrame))
            return {};
        if (f.channels != 0)
            f.bitsPerSample = 8 * static_cast<juce::uint32> (f.bytesPerFrame) / f.channels;
    }
    else
    {
        f.bytesPerFrame = static_cast<juce::int32> (f.channels * f.bitsPerSample / 8);
    }

    constexpr juce::uint16 oggVorbisTags[] = { 0x674f, 0x6750, 0x6751, 0x676f, 0x6770, 0x6771 };
    if (tag == 1)
    {
        f.samples = Samples::integer;
    }
    else if (tag == 3)
    {
        f.samples = Samples::floatingPoint;
    }
    else if (tag == 0xfffe && length >= 40)
    {
        in.skipNextBytes (8); // size, valid bits and channel mask
        SubFormat sub {};
        sub.data1 = static_cast<juce::uint32> (in.readInt());
        sub.data2 = static_cast<juce::uint16> (in.readShort());
        sub.data3 = static_cast<juce::uint16> (in.readShort());
        in.read (sub.data4.data(), static_cast<int> (sub.data4.size()));
        if (sub == floatSubFormat)
            f.samples = Samples::floatingPoint;
        else if (sub == pcmSubFormat || sub == ambisonicSubFormat)
            f.samples = Samples::integer;
    }
    else if (std::find (std::begin (oggVorbisTags), std::end (oggVorbisTags), tag) != std::end (oggVorbisTags))
    {
        f.samples = Samples::oggVorbis;
    }

    // The checks with which the reader refuses to be made.
    if (f.samples != Samples::oggVorbis && (f.channels == 0 || f.bytesPerFrame <= 0 || f.bitsPerSample > 32))
        f.samples = Samples::unsupported;
    return f;
}

// Where a form's chunks end. A writer that streams where it can't seek back leaves the size as
// 0 or all ones; the framework's readers would walk no chunk at all for 0 (or for an AIFF form
// read as a negative size), but the chunks then run to the file's end.
juce::uint64 formEnd (juce::uint32 size, juce::int64 sizeEnd, juce::int64 total)
{
    return size == 0 ? static_cast<juce::uint64> (total) : size + static_cast<juce::uint64> (sizeEnd);
}

// The framework's WAV reader walks chunks up to the form's end (RIFF) or the end that ds64 gives
// (RF64, where ds64 must come first); a zero-sized chunk it doesn't know ends the walk, and the
// last data chunk it meets is the one it reads; at a format chunk for Ogg Vorbis it hands the
// whole stream to the Ogg Vorbis reader. These are the same steps, read the same way, but for a
// form size of 0 (formEnd).
ChunkWalk walkWav (juce::InputStream& in, juce::int64 total)
{
    const auto form = in.readInt();
    const bool rf64 = form == chunkName ("RF64");
    juce::uint64 end = 0;
    if (rf64)
        in.skipNextBytes (4);
    else if (form == chunkName ("RIFF"))
        end = formEnd (static_cast<juce::uint32> (in.readInt()), in.getPosition(), total);
    else
        return {};
    if (in.readInt() != chunkName ("WAVE"))
        return {};

    juce::int64 rf64DataSize = 0;
    if (rf64 && in.readInt() == chunkName ("ds64"))
    {
        const auto length = static_cast<juce::uint32> (in.readInt());
        if (length < 28)
            return {};
        const auto next = in.getPosition() + length + (length & 1);
        end = static_cast<juce::uint64> (in.readInt64()) + 8;
        rf64DataSize = in.readInt64();
        in.setPosition (next);
    }

    const int knownChunks[] = { chunkName ("fmt "), chunkName ("bext"), chunkName ("smpl"), chunkName ("inst"),
                                chunkName ("INST"), chunkName ("cue "), chunkName ("axml"), chunkName ("iXML"),
                                chunkName ("LIST"), chunkName ("acid"), chunkName ("Trkn") };
    ChunkWalk walk;
    bool hasFormat = false, hasData = false;
    while (static_cast<juce::uint64> (in.getPosition()) < end && ! in.isExhausted())
    {
        const auto type = in.readInt();
        const auto length = static_cast<juce::uint32> (in.readInt());
        const auto body = in.getPosition();
        auto next = body + length + (length & 1);

        if (type == chunkName ("fmt "))
        {
            hasFormat = true;
            walk.format = readWavFormat (in, length);
            if (walk.format.samples == Samples::oggVorbis)
            {
                walk.found = true;
                return walk;
            }
        }
        else if (type == chunkName ("data"))
        {
            hasData = true;
            walk.claimedDataBytes = rf64 ? std::max<juce::int64> (rf64DataSize, 0) : juce::int64 { length };
            walk.sampleData = heldPart (body, static_cast<juce::uint64> (walk.claimedDataBytes), total);
            if (rf64 && walk.claimedDataBytes > 0)
                next = skipWithin (body, static_cast<juce::uint64> (walk.claimedDataBytes) + (walk.claimedDataBytes & 1), total);
        }
        else if (length == 0 && ! isOneOf (type, knownChunks))
        {
            break;
        }

        if (next < 0 || next > total)
            break;
        in.setPosition (next);
    }
    walk.found = hasFormat && hasData;
    return walk;
}

// For the uncompressed AIFF-C types that name their depth ('in24', 'in32', 'raw '): the type
// decides it, whatever the common chunk's own field says.
void setNamedDepth (FrameFormat& f, juce::uint32 bits)
{
    f.bitsPerSample = bits;
    f.bytesPerFrame = static_cast<juce::int32> (f.channels * bits / 8);
}

// A common chunk read as the framework's AIFF reader reads it; unsupported where the reader
// stops at a rate or a compression it doesn't take. Beyond that reader, it takes the types
// setNamedDepth knows, and a frame count that is a placeholder or above 2^31.
FrameFormat readAiffCommon (juce::InputStream& in, juce::uint32 length)
{
    FrameFormat f;
    f.channels = static_cast<juce::uint32> (in.readShortBigEndian());
    // All ones is a streaming writer's placeholder, which leaves the count to the sound data.
    const auto frames = static_cast<juce::uint32> (in.readIntBigEndian());
    if (frames != 0xffffffff)
        f.declaredFrames = frames;
    f.bitsPerSample = static_cast<juce::uint32> (in.readShortBigEndian());
    f.bytesPerFrame = static_cast<juce::int32> ((f.channels * f.bitsPerSample) >> 3);
    f.sampleRate = readBytes (in, 10);
    const auto* rate = static_cast<const juce::uint8*> (f.sampleRate.getData());
    if ((rate[0] & 0x80) != 0 || rate[0] <= 0x3f || rate[0] > 0x40 || (rate[0] == 0x40 && rate[1] > 0x1c))
        return f;

    f.littleEndian = false;
    f.samples = Samples::integer;
    if (length > 18)
    {
        const auto compression = in.readInt();
        if (compression == chunkName ("sowt"))
            f.littleEndian = true;
        else if (compression == chunkName ("fl32") || compression == chunkName ("FL32"))
            f.samples = Samples::floatingPoint;
        else if (compression == chunkName ("in24"))
            setNamedDepth (f, 24);
        else if (compression == chunkName ("in32"))
            setNamedDepth (f, 32);
        else if (compression == chunkName ("raw "))
        {
            setNamedDepth (f, 8);
            f.offsetBinary = true;
        }
        else if (compression != chunkName ("NONE") && compression != chunkName ("twos"))
            f.samples = Samples::unsupported;
    }
    if (f.channels == 0)
        f.samples = Samples::unsupported;
    return f;
}

// The framework's AIFF reader walks chunks up to the form's end; it stops at a version or a
// common chunk it refuses, and at a chunk it doesn't know once it has seen the version, the
// common and the sound data chunk (or when the stream is exhausted). The last SSND it meets is
// the one it reads, from the offset that chunk gives. The same steps, read the same way.
ChunkWalk walkAiff (juce::InputStream& in, juce::int64 total)
{
    if (in.readInt() != chunkName ("FORM"))
        return {};
    const auto formSize = static_cast<juce::uint32> (in.readIntBigEndian());
    const auto end = static_cast<juce::int64> (formEnd (formSize, in.getPosition(), total));
    const auto kind = in.readInt();
    if (kind != chunkName ("AIFF") && kind != chunkName ("AIFC"))
        return {};

    const int knownChunks[] = { chunkName ("FVER"), chunkName ("COMM"), chunkName ("SSND"), chunkName ("MARK"),
                                chunkName ("COMT"), chunkName ("INST"), chunkName ("basc"), chunkName ("cate") };
    bool hasVersion = false, hasCommon = false, hasData = false;
    ChunkWalk walk;
    while (in.getPosition() < end)
    {
        const auto type = in.readInt();
        const auto length = static_cast<juce::uint32> (in.readIntBigEndian());
        const auto body = in.getPosition();
        const auto chunkEnd = body + length;

        if (type == chunkName ("FVER"))
        {
            hasVersion = true;
            const auto version = in.readIntBigEndian();
            if (version != 0 && version != static_cast<int> (0xa2805140))
                break;
        }
        else if (type == chunkName ("COMM"))
        {
            hasCommon = true;
            walk.format = readAiffCommon (in, length);
            if (walk.format.samples == Samples::unsupported)
                break;
        }
        else if (type == chunkName ("SSND"))
        {
            hasData = true;
            // The offset (signed, as the reader takes it) skips bytes before the frames, after
            // the offset and block size fields; the reader counts frames in the chunk's whole size.
            const auto offset = in.readIntBigEndian();
            const auto start = in.getPosition() + 4 + offset;
            walk.claimedDataBytes = length;
            walk.sampleData = heldPart (start, static_cast<juce::uint64> (std::max<juce::int64> (chunkEnd - start, 0)), total);
        }
        else if (! isOneOf (type, knownChunks) && ((hasVersion && hasCommon && hasData) || in.isExhausted()))
        {
            break;
        }

        const auto next = chunkEnd + (chunkEnd & 1); // chunks start on even bytes
        if (next > total)
            break;
        in.setPosition (next);
    }
    walk.found = hasCommon && hasData;
    return walk;
}

template <typename Walk>
ChunkWalk walkFromStart (juce::InputStream& stream, Walk walk)
{
    const auto total = stream.getTotalLength();
    if (total < 0 || ! stream.setPosition (0))
        return {};
    return walk (stream, total);
}

} // namespace

ChunkWalk walkWavChunks (juce::InputStream& stream)
{
    return walkFromStart (stream, walkWav);
}

ChunkWalk walkAiffChunks (juce::InputStream& stream)
{
    return walkFromStart (stream, walkAiff);
}

} // namespace quorvel
