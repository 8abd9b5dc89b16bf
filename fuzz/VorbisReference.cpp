/*
 * Decodes an in-memory Ogg Vorbis stream through libvorbisfile with a read-only byte cursor. The
 * first link's channel count and rate fix the expected shape. Float blocks are then read until the
 * end, a read error or a link of another shape. Each block's channels are checked for non-finite
 * values and hashed, and its frames are counted.
 */
#include "fuzz/ReferenceDecode.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quorvel::fuzz {

namespace {

// Cursor over caller-owned bytes; position only grows by what readBytes copies, so it never passes
// size.
struct Bytes
{
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

// Works like fread and returns whole items copied, 0 at the end; e.g. size 10, position 8,
// itemSize 1, count 4096 gives 2.
std::size_t readBytes (void* buffer, std::size_t itemSize, std::size_t count, void* source)
{
    auto& bytes = *static_cast<Bytes*> (source);
    // A zero item size would divide by zero below.
    if (itemSize == 0)
        return 0;
    const auto items = std::min (count, (bytes.size - bytes.position) / itemSize);
    std::memcpy (buffer, bytes.data + bytes.position, items * itemSize);
    bytes.position += items * itemSize;
    return items;
}

} // namespace

ReferenceDecode decodeWithVorbisfile (const std::uint8_t* data, std::size_t size)
{
    ReferenceDecode result;
    Bytes bytes { data, size };
    // No seek or tell: the stream is read once, front to back, link after link.
    const ov_callbacks callbacks { readBytes, nullptr, nullptr, nullptr };
    OggVorbis_File file;
    if (ov_open_callbacks (&bytes, &file, nullptr, 0, callbacks) < 0) // clears `file` itself
        return result;

    // -1 asks for the current link's info; a stream without at least one channel and a positive
    // rate stays unopened.
    const auto* first = ov_info (&file, -1);
    if (first == nullptr || first->channels < 1 || first->rate <= 0)
    {
        ov_clear (&file);
        return result;
    }
    result.numChannels = first->channels;
    result.sampleRate = static_cast<double> (first->rate);
    const auto rate = first->rate;
    // Only from here on can the outcome be anything but unopened.
    result.outcome = ReferenceDecode::Outcome::whole;

    for (;;)
    {
        float** pcm = nullptr;
        int link = 0;
        // Returns frames per channel, at most 4096, or 0 at the end or a negative error code.
        const auto read = ov_read_float (&file, &pcm, 4096, &link);
        if (read == 0)
            break;
        if (read == OV_HOLE)
            continue;
        if (read < 0)
        {
            result.outcome = ReferenceDecode::Outcome::broken;
            break;
        }
        const auto* info = ov_info (&file, -1);
        // Checked after each read, so the block from a differing link is neither hashed nor
        // counted.
        if (info == nullptr || info->channels != result.numChannels || info->rate != rate)
        {
            result.outcome = ReferenceDecode::Outcome::reshaped;
            break;
        }
        const auto frames = static_cast<std::size_t> (read);
        for (int c = 0; c < result.numChannels; ++c)
        {
            const auto* samples = pcm[c];
            // Once false it stays false, and the && skips scanning later blocks.
            result.allFinite = result.allFinite && std::all_of (samples, samples + frames, [] (float x) { return std::isfinite (x); });
            result.digest.add (static_cast<std::size_t> (c), samples, frames);
        }
        result.frames += read;
    }
    // Reached on every path after a successful open, so the decoder is always released.
    ov_clear (&file);
    return result;
}

} // namespace quorvel::fuzz
