#include "decoding/OggLinks.h"

// The header's ready-made callback sets are static objects this file would never use.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <limits>

namespace quorvel {

namespace {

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
    return got > 0 ? static_cast<size_t> (got) / size : 0;
}

// Fails where the stream can't go, so the library stops instead of reading from the wrong place.
int seekIn (void* source, ogg_int64_t offset, int whence)
{
    auto& stream = streamOf (source);
    juce::int64 base = 0;
    if (whence == SEEK_CUR)
        base = stream.getPosition();
    else if (whence == SEEK_END)
        base = stream.getTotalLength();
    else if (whence != SEEK_SET)
        return -1;

    if (base < 0 || offset < -base || offset > std::numeric_limits<juce::int64>::max() - base)
        return -1;
    return stream.setPosition (base + offset) ? 0 : -1;
}

long tellOf (void* source)
{
    return static_cast<long> (streamOf (source).getPosition());
}

// Only an opened file is cleared: a failed open has already released everything itself.
class OpenedFile
{
public:
    explicit OpenedFile (OggVorbis_File& openedFile) : file (openedFile) {}
    ~OpenedFile() { ov_clear (&file); }

private:
    OggVorbis_File& file;
    JUCE_DECLARE_NON_COPYABLE (OpenedFile)
};

} // namespace

OggLinks checkOggLinks (juce::InputStream& stream)
{
    if (! stream.setPosition (0))
        return OggLinks::unreadable;

    // No close callback: the caller owns the stream.
    const ov_callbacks callbacks { readFrom, seekIn, nullptr, tellOf };
    OggVorbis_File file {};
    if (ov_open_callbacks (&stream, &file, nullptr, 0, callbacks) != 0)
        return OggLinks::unreadable;
    const OpenedFile opened (file);

    // Unseekable, the library knows only the first link.
    if (ov_seekable (&file) == 0)
        return OggLinks::unreadable;

    const auto* first = ov_info (&file, 0);
    if (first == nullptr)
        return OggLinks::unreadable;

    const auto links = ov_streams (&file);
    for (long link = 1; link < links; ++link)
    {
        const auto* info = ov_info (&file, static_cast<int> (link));
        if (info == nullptr || info->channels != first->channels || info->rate != first->rate)
            return OggLinks::differ;
    }
    return OggLinks::agree;
}

} // namespace quorvel
