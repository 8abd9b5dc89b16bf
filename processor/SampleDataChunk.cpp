#include "processor/SampleDataChunk.h"

#include <cstring>

namespace quorvel {

namespace {

bool is (const char* id, const char* name)
{
    return std::memcmp (id, name, 4) == 0;
}

// The bytes the data chunk claims, which may run past the end of the stream.
juce::Range<juce::int64> claimedSampleData (juce::InputStream& in)
{
    char form[12];
    if (in.read (form, 12) != 12)
        return {};
    // The form's own size is not consulted: a streamed or cut file gets it wrong as well.
    const bool aiff = is (form, "FORM") && (is (form + 8, "AIFF") || is (form + 8, "AIFC"));
    const bool rf64 = is (form, "RF64") && is (form + 8, "WAVE");
    if (! aiff && ! rf64 && ! (is (form, "RIFF") && is (form + 8, "WAVE")))
        return {};

    juce::int64 rf64DataSize = 0;
    for (;;)
    {
        char header[8];
        if (in.read (header, 8) != 8)
            return {};
        const auto size = aiff ? juce::ByteOrder::bigEndianInt (header + 4) : juce::ByteOrder::littleEndianInt (header + 4);
        const auto body = in.getPosition();

        if (aiff && is (header, "SSND"))
        {
            char offset[4];
            if (in.read (offset, 4) != 4)
                return {};
            // The offset and block size fields come first; the offset skips bytes before the frames.
            return { body + 8 + juce::ByteOrder::bigEndianInt (offset), body + size };
        }
        if (! aiff && is (header, "data"))
            return { body, body + (rf64 ? rf64DataSize : size) };
        if (rf64 && is (header, "ds64"))
        {
            char sizes[16]; // the form's size, then the data's
            if (in.read (sizes, 16) != 16)
                return {};
            rf64DataSize = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt64 (sizes + 8));
        }

        // A chunk of odd size is followed by a pad byte.
        if (! in.setPosition (body + size + (size & 1)))
            return {};
    }
}

} // namespace

juce::int64 framesHeld (juce::InputStream& stream, int bytesPerFrame)
{
    const auto total = stream.getTotalLength();
    if (bytesPerFrame < 1 || total < 0)
        return 0;
    stream.setPosition (0);
    const auto claimed = claimedSampleData (stream);
    return claimed.getIntersectionWith ({ 0, total }).getLength() / bytesPerFrame;
}

} // namespace quorvel
