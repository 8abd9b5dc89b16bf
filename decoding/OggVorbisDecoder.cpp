#include "decoding/OggVorbisDecoder.h"

// The header's ready-made callback sets are static objects this file would never use.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace quorvel {

namespace {

// libvorbisfile hands out at most one packet's samples per read, however many are asked for.
constexpr int framesPerRead = 8192;

// The tail searched for the last page's granule position.
constexpr int tailBytes = 65536;

constexpr int pageHeaderBytes = 27;

juce::InputStream& streamOf (void* source)
{
    return *static_cast<juce::InputStream*> (source);
}

size_t readFrom (void* buffer, size_t size, size_t count, void* source)
{
    if (size == 0 || count == 0)
        return 0;
    const auto wanted = count > static_cast<size_t> (std::numeric_limits<int>::max()) / size
                            ? std::numeric_limits<int>::max()
                            : static_cast<int> (size * count);
    const auto got = streamOf (source).read (buffer, wanted);
    // Nothing read is the end: the library clears errno before every read, and nothing read with
    // errno unset is the end to it. A failed read ends the stream as well, as CheckedBytes reads
    // nothing more after one; the decode refuses the file by its flag.
    return got > 0 ? static_cast<size_t> (got) / size : 0;
}

// The granule position of the last page in the stream's tail, with the stream put back where it
// was: what a file claims of its length, so only a first guess; 0 when no page says.
std::int64_t lastPageGranule (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    const auto total = stream.getTotalLength();
    if (start < 0 || total <= start)
        return 0;
    const auto tailStart = std::max (start, total - tailBytes);
    std::vector<char> tail (static_cast<size_t> (total - tailStart));
    const bool readWhole = stream.setPosition (tailStart)
                           && stream.read (tail.data(), static_cast<int> (tail.size())) == static_cast<int> (tail.size());
    if (! stream.setPosition (start) || ! readWhole)
        return 0;

    for (auto page = static_cast<std::ptrdiff_t> (tail.size()) - pageHeaderBytes; page >= 0; --page)
    {
        const auto* header = tail.data() + page;
        if (std::memcmp (header, "OggS", 4) != 0 || header[4] != 0)
            continue;
        std::uint64_t granule = 0;
        for (int b = 7; b >= 0; --b)
            granule = (granule << 8) | static_cast<unsigned char> (header[6 + b]);
        // A page on which no packet ends has granule -1; an earlier page may still say.
        if (granule <= static_cast<std::uint64_t> (std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t> (granule);
    }
    return 0;
}

class OggVorbisDecoder final : public StreamDecoder
{
public:
    explicit OggVorbisDecoder (std::unique_ptr<juce::InputStream> sourceToRead) : source (std::move (sourceToRead)) {}

    ~OggVorbisDecoder() override
    {
        if (opened)
            ov_clear (&file);
    }

    bool open()
    {
        const auto framesGuess = lastPageGranule (*source);
        // No seek callback: the library then reads only forward. No close callback: we own the source.
        const ov_callbacks callbacks { readFrom, nullptr, nullptr, nullptr };
        // A failed open has released everything itself.
        opened = ov_open_callbacks (source.get(), &file, nullptr, 0, callbacks) == 0;
        if (! opened)
            return false;
        const auto* info = ov_info (&file, -1);
        if (info == nullptr)
            return false;
        firstRate = info->rate;
        streamShape.sampleRate = static_cast<double> (info->rate);
        streamShape.numChannels = info->channels;
        // What the framework's reader reported: the info line and the export depth go by it.
        streamShape.bitsPerSample = 16;
        streamShape.framesGuess = framesGuess;
        streamShape.audioBytes = std::max<std::int64_t> (source->getTotalLength(), 0);
        return true;
    }

    const StreamShape& shape() const noexcept override { return streamShape; }

    Step decodeNext (SampleStore& store) override
    {
        float** pcm = nullptr;
        const auto got = ov_read_float (&file, &pcm, framesPerRead, nullptr);
        // A gap or a damaged page: the library resynchronises and decodes on after it.
        if (got == OV_HOLE)
            return Step::decoded;
        if (got == 0)
            return Step::ended;
        // A packet's samples are stored only once its link has passed the check.
        if (got < 0 || got > framesPerRead || ! inFirstLinksShape())
            return Step::failed;
        auto* const* out = store.append (static_cast<int> (got));
        for (int c = 0; c < streamShape.numChannels; ++c)
            std::copy (pcm[c], pcm[c] + got, out[c]);
        return Step::decoded;
    }

    double fractionRead() const override
    {
        const auto total = source->getTotalLength();
        return total > 0 ? static_cast<double> (source->getPosition()) / static_cast<double> (total) : 0.0;
    }

private:
    // Samples are asked for in the first link's shape: a later link with another channel count
    // or rate would be read at the wrong speed or lose channels.
    bool inFirstLinksShape()
    {
        const auto* info = ov_info (&file, -1);
        return info != nullptr && info->channels == streamShape.numChannels && info->rate == firstRate;
    }

    std::unique_ptr<juce::InputStream> source;
    OggVorbis_File file {}; // holds pointers into itself, so it stays where it is
    bool opened = false;
    long firstRate = 0;
    StreamShape streamShape;

    JUCE_DECLARE_NON_COPYABLE (OggVorbisDecoder)
};

} // namespace

std::unique_ptr<StreamDecoder> openOggVorbis (std::unique_ptr<juce::InputStream> source)
{
    if (source == nullptr)
        return nullptr;
    auto decoder = std::make_unique<OggVorbisDecoder> (std::move (source));
    if (! decoder->open())
        return nullptr;
    return decoder;
}

} // namespace quorvel
