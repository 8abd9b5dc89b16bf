#pragma once

// The pages of an Ogg stream found in its bytes, and their granule positions rewritten with the
// page checksum made again, so that the pages stay valid and only the claim changes.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace quorvel::test {

constexpr std::size_t oggPageHeaderBytes = 27;

// Where each page starts, walking page by page from the first byte; stops at the first byte
// that doesn't begin a whole page.
inline std::vector<std::size_t> oggPageOffsets (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    std::vector<std::size_t> offsets;
    std::size_t pos = 0;
    while (pos + oggPageHeaderBytes <= bytes.getSize() && std::memcmp (data + pos, "OggS", 4) == 0)
    {
        const std::size_t segments = data[pos + 26];
        if (pos + oggPageHeaderBytes + segments > bytes.getSize())
            break;
        std::size_t body = 0;
        for (std::size_t s = 0; s < segments; ++s)
            body += data[pos + oggPageHeaderBytes + s];
        const auto end = pos + oggPageHeaderBytes + segments + body;
        if (end > bytes.getSize())
            break;
        offsets.push_back (pos);
        pos = end;
    }
    return offsets;
}

inline std::size_t oggPageSize (const juce::MemoryBlock& bytes, std::size_t page)
{
    const auto* data = static_cast<const unsigned char*> (bytes.getData()) + page;
    std::size_t size = oggPageHeaderBytes + data[26];
    for (std::size_t s = 0; s < data[26]; ++s)
        size += data[oggPageHeaderBytes + s];
    return size;
}

inline std::int64_t oggGranule (const juce::MemoryBlock& bytes, std::size_t page)
{
    const auto* data = static_cast<const unsigned char*> (bytes.getData()) + page;
    std::uint64_t granule = 0;
    for (int b = 7; b >= 0; --b)
        granule = (granule << 8) | data[6 + b];
    return static_cast<std::int64_t> (granule);
}

// The page's checksum: CRC-32 with polynomial 0x04c11db7, not reflected, over the whole page
// with its checksum field taken as zero.
inline void resealOggPage (juce::MemoryBlock& bytes, std::size_t page)
{
    auto* data = static_cast<unsigned char*> (bytes.getData()) + page;
    std::memset (data + 22, 0, 4);
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < oggPageSize (bytes, page); ++i)
    {
        crc ^= std::uint32_t { data[i] } << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    for (int b = 0; b < 4; ++b)
        data[22 + b] = static_cast<unsigned char> (crc >> (8 * b));
}

inline void setOggGranule (juce::MemoryBlock& bytes, std::size_t page, std::int64_t granule)
{
    auto* data = static_cast<unsigned char*> (bytes.getData()) + page;
    for (int b = 0; b < 8; ++b)
        data[6 + b] = static_cast<unsigned char> (static_cast<std::uint64_t> (granule) >> (8 * b));
    resealOggPage (bytes, page);
}

} // namespace quorvel::test
