#pragma once

// The bytes that taggers' tags take up, wherever they sit among MPEG audio frames: ID3v2 (with or
// without a footer), APEv2 (found by its header or its footer), Lyrics3 v2 and a closing ID3v1.
// What a tag claims of its size is taken as it stands, clipped to the bytes there are: the count
// only keeps a short sound's pictures and lyrics from outweighing its frames.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quorvel {

class TagSpans
{
public:
    // The bytes in order, from the first on, in pieces of any size.
    void feed (const std::uint8_t* bytes, std::size_t count);

    // Once every byte is fed: how many of them lie in at least one tag.
    std::int64_t bytesInTags();

private:
    void scan (bool toTheEnd);
    void add (std::int64_t begin, std::int64_t end);

    std::vector<std::uint8_t> window; // the bytes not yet scanned, and up to `kept` before them
    std::int64_t windowStart = 0;     // where window[0] lies
    std::int64_t scanned = 0;         // every position before this has been looked at
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
};

} // namespace quorvel
