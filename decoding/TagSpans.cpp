/*
 * Finds the spans that tags occupy in a byte stream fed piece by piece. feed appends to a sliding
 * window, scans every position that has at least 32 bytes after it, then drops bytes that no mark
 * can still reach. bytesInTags scans the remaining bytes, adds a closing ID3v1 tag and counts the
 * union of the recorded spans. Spans are begin/end offsets from the first byte fed.
 */
#include "decoding/TagSpans.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

namespace {

// Every mark is read from at most 32 bytes after its position and 6 before; an ID3v1 tag is the
// last 128 bytes.
constexpr std::size_t ahead = 32;
// Keeping 128 bytes behind the scan point covers the 6 digits a Lyrics3 mark reads behind it and
// leaves the file's last 128 bytes in the window for the ID3v1 check.
constexpr std::size_t kept = 128;

std::uint32_t littleEndian32 (const std::uint8_t* b)
{
    return std::uint32_t { b[0] } | std::uint32_t { b[1] } << 8 | std::uint32_t { b[2] } << 16 | std::uint32_t { b[3] } << 24;
}

bool startsWith (const std::uint8_t* b, std::size_t available, const char* mark)
{
    const auto length = std::strlen (mark);
    return available >= length && std::memcmp (b, mark, length) == 0;
}

} // namespace

void TagSpans::feed (const std::uint8_t* bytes, std::size_t count)
{
    window.insert (window.end(), bytes, bytes + count);
    scan (false);
    // Keep what the next marks may still read: the unscanned bytes and a few before them.
    const auto keepFrom = std::max<std::int64_t> (windowStart, scanned - (std::int64_t) kept);
    // keepFrom never passes scanned, so unscanned bytes stay; nothing is erased until the scan is
    // more than 128 bytes in.
    window.erase (window.begin(), window.begin() + (keepFrom - windowStart));
    windowStart = keepFrom;
}

void TagSpans::scan (bool toTheEnd)
{
    const auto end = windowStart + (std::int64_t) window.size();
    // Holding back the last 32 bytes means a mark near the window's end is read only once its
    // whole header has arrived; the final scan takes those bytes too.
    const auto last = toTheEnd ? end : end - (std::int64_t) ahead;
    for (; scanned < last; ++scanned)
    {
        const auto i = (std::size_t) (scanned - windowStart);
        const std::uint8_t* b = window.data() + i;
        const auto available = window.size() - i;
        // The ID3v2 size is four 7-bit bytes. Example: 00 00 02 01 gives 2·128+1 = 257, so the
        // span is 10+257 bytes, or 10 more when a version 4 tag sets its footer flag.
        if (startsWith (b, available, "ID3") && available >= 10 && b[3] >= 2 && b[3] <= 4 && b[4] != 0xff
            && (b[6] | b[7] | b[8] | b[9]) < 0x80)
        {
            const std::int64_t size = std::int64_t { b[6] } << 21 | std::int64_t { b[7] } << 14 | std::int64_t { b[8] } << 7 | b[9];
            const bool footer = b[3] == 4 && (b[5] & 0x10) != 0;
            add (scanned, scanned + 10 + size + (footer ? 10 : 0));
        }
        else if (startsWith (b, available, "APETAGEX") && available >= 32)
        {
            const std::int64_t size = littleEndian32 (b + 12); // the items and the footer
            const auto flags = littleEndian32 (b + 20);
            // Bit 29 marks this 32-byte block as the header, so the tag runs forward from it.
            // Otherwise it is the footer, and the size (items plus footer) runs back from its end,
            // 32 bytes further when bit 31 says a header comes first.
            const bool isHeader = (flags & (1u << 29)) != 0;
            const bool hasHeader = (flags & (1u << 31)) != 0;
            if (isHeader)
                add (scanned, scanned + 32 + size);
            else
                add (scanned + 32 - size - (hasHeader ? 32 : 0), scanned + 32);
        }
        else if (startsWith (b, available, "LYRICS200") && i >= 6)
        {
            // The six digits before LYRICS200 give the size of what precedes them. Example: digits
            // 000100 with the mark at 1000 give a span from 894 to 1009.
            const std::uint8_t* digits = b - 6;
            if (std::all_of (digits, b, [] (std::uint8_t d) { return d >= '0' && d <= '9'; }))
            {
                std::int64_t size = 0;
                for (const auto* d = digits; d < b; ++d)
                    size = size * 10 + (*d - '0');
                add (scanned - 6 - size, scanned + 9);
            }
        }
    }
}

void TagSpans::add (std::int64_t begin, std::int64_t end)
{
    // Empty spans, such as a zero-size APE footer with no header, are dropped.
    if (end <= begin)
        return;
    // Tags met in order extend the span before them, so that a run of them costs no memory.
    if (! spans.empty() && begin >= spans.back().first && begin <= spans.back().second)
        spans.back().second = std::max (spans.back().second, end);
    else
        spans.emplace_back (begin, end);
}

std::int64_t TagSpans::bytesInTags()
{
    scan (true);
    const auto total = windowStart + (std::int64_t) window.size();
    // ID3v1 counts only as the last 128 bytes beginning with TAG. Sorting follows because footers
    // and Lyrics3 add spans that begin before earlier ones.
    if (total >= 128 && startsWith (window.data() + window.size() - 128, 128, "TAG"))
        add (total - 128, total);

    std::sort (spans.begin(), spans.end());
    std::int64_t inTags = 0;
    std::int64_t coveredTo = 0;
    for (auto [begin, end] : spans)
    {
        // Clipping to the covered end and to the file's length counts each byte once however spans
        // overlap, and a span that claims bytes before 0 or past the end counts only those that
        // exist. Example: spans 0–100 and 50–300 in a 200-byte file count 100 + 100 = 200.
        begin = std::max (begin, coveredTo);
        end = std::min (end, total);
        if (end > begin)
        {
            inTags += end - begin;
            coveredTo = end;
        }
    }
    return inTags;
}

} // namespace quorvel
