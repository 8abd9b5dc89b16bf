/*
 * Feeds decoded samples into one running FNV-1a hash per channel and turns each reference-decode
 * outcome into words for a report.
 */
#include "fuzz/ReferenceDecode.h"

#include <cstring>

namespace quorvel::fuzz {

void SampleDigest::add (std::size_t channel, const float* samples, std::size_t count)
{
    // FNV-1a over each sample's bits: equal only for the same samples in the same order.
    if (hashes.size() <= channel)
        hashes.resize (channel + 1, 0xcbf29ce484222325u);
    auto hash = hashes[channel];
    for (std::size_t i = 0; i < count; ++i)
    {
        std::uint32_t bits;
        // Copies the float's bits rather than converting its value, so 0.0 and -0.0 hash
        // differently.
        std::memcpy (&bits, samples + i, sizeof bits);
        hash = (hash ^ bits) * 0x100000001b3u;
    }
    hashes[channel] = hash;
}

const char* describe (ReferenceDecode::Outcome outcome)
{
    switch (outcome)
    {
        case ReferenceDecode::Outcome::whole:
            return "read it to its end";
        case ReferenceDecode::Outcome::unopened:
            return "found nothing to decode";
        case ReferenceDecode::Outcome::broken:
            return "met an error before its end";
        case ReferenceDecode::Outcome::reshaped:
            return "met a change of channels or rate";
        case ReferenceDecode::Outcome::foreign:
            return "found too few frames, or too scattered, for MPEG audio";
    }
    // Reached only for a value outside the named enumerators.
    return "";
}

} // namespace quorvel::fuzz
