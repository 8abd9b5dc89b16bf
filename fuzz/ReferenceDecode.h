#pragma once

// Compressed inputs decoded a second time, straight through the libraries and to their end, as
// FFmpeg's command-line tool and libvorbisfile's own examples read them: what the product loads
// must be this audio, neither cut short nor padded out.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::fuzz {

// One running hash of each channel's sample bits, fed in pieces of any size.
class SampleDigest
{
public:
    void add (std::size_t channel, const float* samples, std::size_t count);
    const std::vector<std::uint64_t>& values() const noexcept { return hashes; }

private:
    std::vector<std::uint64_t> hashes;
};

struct ReferenceDecode
{
    enum class Outcome
    {
        whole,     // read to its end; a damaged packet may have been left out, as the tool does
        unopened,  // the library can't open the stream or has nothing of it to decode
        broken,    // a read or decode error that ends the stream before its end
        reshaped,  // a later part has other channels or another rate than the first, lastingly
        foreign    // read to its end, but its frames are too few or too scattered to be MPEG audio
    };

    Outcome outcome = Outcome::unopened;
    int numChannels = 0;
    double sampleRate = 0.0;
    std::int64_t frames = 0;
    bool allFinite = true;
    SampleDigest digest;
};

const char* describe (ReferenceDecode::Outcome outcome);

// The file's first audio stream through FFmpeg's demuxer of that name ("mp3" or "asf"), opened
// as FFmpeg's tool opens a file (libavformat's own I/O and ID3v2 reading, none of the product's
// demuxing), and libavcodec: every packet, a packet that fails to decode left out, a lone frame
// of another rate or channel count left out and a second in a row taken for a change (after which
// the rest is still read, to judge the content), the decoder flushed at the end. Bare MPEG audio
// ("mp3") is another format's content unless 12 frames of the stream's shape decode back to back
// (the packet of each after the first is one whole frame by its header's length), or its shape
// never changed and its kept frames' packets cover a twenty-fifth of the bytes after the leading
// ID3v2 tags.
ReferenceDecode decodeWithFfmpeg (const char* path, const char* demuxerName);

// The bytes as an Ogg Vorbis stream that can't seek, read with ov_read_float to the end; a hole
// in the data is passed over.
ReferenceDecode decodeWithVorbisfile (const std::uint8_t* data, std::size_t size);

} // namespace quorvel::fuzz
