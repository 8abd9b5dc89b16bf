#include "processor/SampleDataChunk.h"

#include <algorithm>

namespace quorvel {

namespace {

using Bytes = juce::Range<juce::int64>;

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
Bytes heldPart (juce::int64 start, juce::uint64 size, juce::int64 total)
{
    if (start < 0 || start > total)
        return {};
    const auto end = skipWithin (start, size, total);
    return { start, end < 0 ? total : end };
}

// The framework's WAV reader walks chunks up to the form's end (RIFF) or the end that ds64 gives
// (RF64, where ds64 must come first); a zero-sized chunk it doesn't know ends the walk, and the
// last data chunk it meets is the one it reads. These are the same steps, read the same way.
// On its way it allocates some chunks whole at their claimed size, and walks an adtl list until
// the list's claimed end, never advancing once the stream is exhausted.
ChunkWalk walkWav (juce::InputStream& in, juce::int64 total)
{
    const auto form = in.readInt();
    const bool rf64 = form == chunkName ("RF64");
    juce::uint64 end = 0;
    if (rf64)
        in.skipNextBytes (4);
    else if (form == chunkName ("RIFF"))
        end = static_cast<juce::uint32> (in.readInt()) + static_cast<juce::uint64> (in.getPosition());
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
    const int allocatedWhole[] = { chunkName ("bext"), chunkName ("smpl"), chunkName ("inst"), chunkName ("INST"),
                                   chunkName ("cue ") };
    ChunkWalk walk;
    while (static_cast<juce::uint64> (in.getPosition()) < end && ! in.isExhausted())
    {
        const auto type = in.readInt();
        const auto length = static_cast<juce::uint32> (in.readInt());
        const auto body = in.getPosition();
        auto next = body + length + (length & 1);

        if (type == chunkName ("data"))
        {
            const auto size = rf64 ? std::max<juce::int64> (rf64DataSize, 0) : juce::int64 { length };
            walk.sampleData = heldPart (body, static_cast<juce::uint64> (size), total);
            if (rf64 && size > 0)
                next = skipWithin (body, static_cast<juce::uint64> (size) + (size & 1), total);
        }
        else if (isOneOf (type, allocatedWhole) ? length > total - body
                                                : type == chunkName ("LIST") && next > total && in.readInt() == chunkName ("adtl"))
        {
            walk.readerWouldOverreach = true;
            break;
        }
        else if (next <= body && ! isOneOf (type, knownChunks))
        {
            break;
        }

        if (next < 0 || next > total)
            break;
        in.setPosition (next);
    }
    return walk;
}

// The framework's AIFF reader walks chunks up to the form's end; it stops at a version or a
// common chunk it refuses, and at a chunk it doesn't know once it has seen the version, the
// common and the sound data chunk (or when the stream is exhausted). The last SSND it meets is
// the one it reads, from the offset that chunk gives. The same steps, read the same way. On its
// way it allocates an INST chunk whole at its claimed size.
ChunkWalk walkAiff (juce::InputStream& in, juce::int64 total)
{
    if (in.readInt() != chunkName ("FORM"))
        return {};
    const auto formSize = in.readIntBigEndian();
    const auto end = in.getPosition() + formSize;
    const auto kind = in.readInt();
    if (kind != chunkName ("AIFF") && kind != chunkName ("AIFC"))
        return {};

    const int knownChunks[] = { chunkName ("FVER"), chunkName ("COMM"), chunkName ("SSND"), chunkName ("MARK"),
                                chunkName ("COMT"), chunkName ("INST"), chunkName ("basc"), chunkName ("cate") };
    const int knownCompressions[] = { chunkName ("NONE"), chunkName ("twos"), chunkName ("sowt"),
                                      chunkName ("fl32"), chunkName ("FL32") };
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
            in.skipNextBytes (8); // channels, frames, bits
            unsigned char rate[10] = {};
            in.read (rate, 10);
            if ((rate[0] & 0x80) != 0 || rate[0] <= 0x3f || rate[0] > 0x40 || (rate[0] == 0x40 && rate[1] > 0x1c))
                break;
            if (length > 18)
            {
                if (! isOneOf (in.readInt(), knownCompressions))
                    break;
            }
        }
        else if (type == chunkName ("SSND"))
        {
            hasData = true;
            // The offset (signed, as the reader takes it) skips bytes before the frames, after
            // the offset and block size fields.
            const auto offset = in.readIntBigEndian();
            const auto start = in.getPosition() + 4 + offset;
            walk.sampleData = heldPart (start, static_cast<juce::uint64> (std::max<juce::int64> (chunkEnd - start, 0)), total);
        }
        else if (type == chunkName ("INST") && length > total - body)
        {
            walk.readerWouldOverreach = true;
            break;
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
    return walk;
}

} // namespace

ChunkWalk walkChunks (juce::InputStream& stream)
{
    const auto total = stream.getTotalLength();
    if (total < 0 || ! stream.setPosition (0))
        return {};
    const bool aiff = stream.readInt() == chunkName ("FORM");
    if (! stream.setPosition (0))
        return {};
    return aiff ? walkAiff (stream, total) : walkWav (stream, total);
}

} // namespace quorvel
