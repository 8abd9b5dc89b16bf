#include "decoding/ReaderView.h"

#include <algorithm>

namespace quorvel {

namespace {

// The framework's WAV and AIFF readers convert through a buffer of this many bytes (480 * 3 * 4),
// a whole number of frames at a time: for a wider frame their read loop never advances.
constexpr juce::int64 readerConversionBytes = 5760;

// A header, then a part of another stream; unsigned bytes in that part are handed out signed,
// the only 8-bit samples the AIFF reader takes.
class SplicedStream : public juce::InputStream
{
public:
    SplicedStream (juce::MemoryBlock headerToUse, std::unique_ptr<juce::InputStream> sourceToUse,
                   juce::Range<juce::int64> partToUse, bool partIsOffsetBinary)
        : header (std::move (headerToUse)), source (std::move (sourceToUse)), part (partToUse),
          offsetBinary (partIsOffsetBinary)
    {
    }

    juce::int64 getTotalLength() override { return headerSize() + part.getLength(); }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit<juce::int64> (0, getTotalLength(), newPosition);
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        auto* out = static_cast<char*> (destination);
        int done = 0;
        if (position < headerSize() && maxBytes > 0)
        {
            const auto n = static_cast<int> (std::min<juce::int64> (maxBytes, headerSize() - position));
            std::copy_n (static_cast<const char*> (header.getData()) + position, n, out);
            done += n;
            position += n;
        }
        const auto wanted = static_cast<int> (std::min<juce::int64> (maxBytes - done, getTotalLength() - position));
        if (wanted > 0 && source->setPosition (part.getStart() + position - headerSize()))
        {
            const auto n = std::max (0, source->read (out + done, wanted));
            if (offsetBinary)
                for (auto* byte = out + done; byte != out + done + n; ++byte)
                    *byte = static_cast<char> (*byte ^ 0x80);
            done += n;
            position += n;
        }
        return done;
    }

private:
    juce::int64 headerSize() const { return static_cast<juce::int64> (header.getSize()); }

    juce::MemoryBlock header;
    std::unique_ptr<juce::InputStream> source;
    juce::Range<juce::int64> part;
    bool offsetBinary;
    juce::int64 position = 0;
};

bool isDecodableDepth (juce::uint32 bits)
{
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// What the reader takes its length to be, before it reads a byte of the frames.
juce::int64 claimedFrames (const ChunkWalk& walk)
{
    return std::min (walk.claimedDataBytes / walk.format.bytesPerFrame, walk.format.declaredFrames);
}

// The readers ask for a few kilobytes at a time; one system call each would cost more than
// copying the bytes once more from a buffer of our own.
std::unique_ptr<juce::InputStream> readAhead (std::unique_ptr<juce::InputStream> file)
{
    constexpr int readAheadBytes = 1 << 18;
    return std::make_unique<juce::BufferedInputStream> (file.release(), readAheadBytes, true);
}

juce::MemoryBlock wavHeader (const FrameFormat& f, juce::int64 dataBytes)
{
    constexpr juce::int64 formatChunkBytes = 8 + 16;
    const bool rf64 = 4 + formatChunkBytes + 8 + dataBytes > 0xffffffffLL;
    juce::MemoryOutputStream out;
    out.write (rf64 ? "RF64" : "RIFF", 4);
    out.writeInt (rf64 ? -1 : static_cast<int> (4 + formatChunkBytes + 8 + dataBytes));
    out.write ("WAVE", 4);
    if (rf64)
    {
        out.write ("ds64", 4);
        out.writeInt (28);
        out.writeInt64 (4 + 36 + formatChunkBytes + 8 + dataBytes); // the form, from WAVE on
        out.writeInt64 (dataBytes);
        out.writeInt64 (dataBytes / f.bytesPerFrame);
        out.writeInt (0); // no table
    }
    const auto rate = juce::ByteOrder::littleEndianInt (f.sampleRate.getData());
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (f.samples == FrameFormat::Samples::floatingPoint ? 3 : 1);
    out.writeShort (static_cast<short> (f.channels));
    out.write (f.sampleRate.getData(), 4);
    out.writeInt (static_cast<int> (rate * static_cast<juce::uint32> (f.bytesPerFrame)));
    out.writeShort (static_cast<short> (f.bytesPerFrame));
    out.writeShort (static_cast<short> (f.bitsPerSample));
    out.write ("data", 4);
    out.writeInt (rf64 ? -1 : static_cast<int> (dataBytes));
    return out.getMemoryBlock();
}

juce::MemoryBlock aiffHeader (const FrameFormat& f, juce::int64 dataBytes)
{
    constexpr juce::int64 commonChunkBytes = 8 + 24, soundHeaderBytes = 8 + 8;
    const auto formBytes = std::min<juce::int64> (4 + commonChunkBytes + soundHeaderBytes + dataBytes, 0x7fffffff);
    const char* compression = f.samples == FrameFormat::Samples::floatingPoint ? "fl32" : f.littleEndian ? "sowt" : "NONE";
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian (static_cast<int> (formBytes));
    out.write ("AIFC", 4);
    out.write ("COMM", 4);
    out.writeIntBigEndian (24);
    out.writeShortBigEndian (static_cast<short> (f.channels));
    out.writeIntBigEndian (static_cast<int> (dataBytes / f.bytesPerFrame));
    out.writeShortBigEndian (static_cast<short> (f.bitsPerSample));
    out.write (f.sampleRate.getData(), 10);
    out.write (compression, 4);
    out.writeShort (0); // an empty name
    out.write ("SSND", 4);
    out.writeIntBigEndian (static_cast<int> (std::min<juce::int64> (8 + dataBytes, 0xffffffff)));
    out.writeInt64 (0); // offset and block size
    return out.getMemoryBlock();
}

} // namespace

FrameVerdict judgeFrames (const ChunkWalk& walk)
{
    const auto& f = walk.format;
    if (! walk.found || f.samples == FrameFormat::Samples::unsupported || f.samples == FrameFormat::Samples::oggVorbis)
        return FrameVerdict::unreadable;
    // The readers convert these depths only (leaving the caller's buffer as it was for any other),
    // take float data as float at 32 bits only, and step by the frame the header gives.
    if (! isDecodableDepth (f.bitsPerSample) || (f.samples == FrameFormat::Samples::floatingPoint && f.bitsPerSample != 32)
        || f.bytesPerFrame != static_cast<juce::int64> (juce::uint64 { f.channels } * f.bitsPerSample / 8)
        || f.bytesPerFrame > readerConversionBytes)
        return FrameVerdict::undecodable;
    if (claimedFrames (walk) < 1)
        return FrameVerdict::unreadable;
    return heldFrames (walk) < 1 ? FrameVerdict::undecodable : FrameVerdict::decodable;
}

juce::int64 heldFrames (const ChunkWalk& walk)
{
    return std::min (walk.sampleData.getLength() / walk.format.bytesPerFrame, claimedFrames (walk));
}

std::unique_ptr<juce::InputStream> makeReaderView (std::unique_ptr<juce::InputStream> file, const ChunkWalk& walk, bool aiff)
{
    const auto dataBytes = heldFrames (walk) * walk.format.bytesPerFrame;
    auto header = aiff ? aiffHeader (walk.format, dataBytes) : wavHeader (walk.format, dataBytes);
    return std::make_unique<SplicedStream> (std::move (header), readAhead (std::move (file)),
                                            juce::Range<juce::int64>::withStartAndLength (walk.sampleData.getStart(), dataBytes),
                                            walk.format.offsetBinary);
}

} // namespace quorvel
