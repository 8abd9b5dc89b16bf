/*
 * Builds streams of filler bytes with ID3v2, APEv2, ID3v1 and Lyrics3 tags written by hand before
 * or after them, and checks that TagSpans reports the same total of bytes inside tags however the
 * stream is sliced. The helpers append each tag layout to a byte vector. tagCases pairs each
 * stream with its expected count. countedInPieces feeds one fresh TagSpans slice by slice and
 * reads the total only after the last slice, so a tag split across slice boundaries must still be
 * counted once.
 */
#include "decoding/TagSpans.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using Bytes = std::vector<std::uint8_t>;

void append (Bytes& bytes, const std::string& text) { bytes.insert (bytes.end(), text.begin(), text.end()); }
void appendFill (Bytes& bytes, std::size_t count, std::uint8_t value) { bytes.insert (bytes.end(), count, value); }
// Least significant byte first, so 32 becomes 20 00 00 00 in hex.
void appendLittleEndian32 (Bytes& bytes, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back ((std::uint8_t) (value >> shift));
}

// An ID3v2 tag of `body` bytes after its 10-byte header, with a footer when asked (version 4).
void appendId3v2 (Bytes& bytes, std::uint32_t body, bool footer)
{
    append (bytes, "ID3");
    // The body size goes into four 7-bit groups, high group first; a body of 300 = 2 * 128 + 44 is
    // written as 0, 0, 2, 44. Version 4 sets flag 0x10 for the footer, while version 3 carries no
    // flags.
    bytes.insert (bytes.end(), { (std::uint8_t) (footer ? 4 : 3), 0, (std::uint8_t) (footer ? 0x10 : 0),
                                 (std::uint8_t) ((body >> 21) & 0x7f), (std::uint8_t) ((body >> 14) & 0x7f),
                                 (std::uint8_t) ((body >> 7) & 0x7f), (std::uint8_t) (body & 0x7f) });
    appendFill (bytes, body, 0xff); // a picture's bytes may look like anything, frame syncs too
    if (footer)
        bytes.insert (bytes.end(), { '3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, 0 });
}

// An APEv2 tag of `items` bytes with its footer, and a header before them when asked.
void appendApe (Bytes& bytes, std::uint32_t items, bool header)
{
    // Writes one 32-byte block: the 8-byte marker, the version, a size of items + 32 (footer
    // included, header not), an item count of 1, the flags and 8 zero bytes. Bit 31 says a header
    // exists, and bit 29 marks this block as that header.
    auto mark = [&] (bool isHeader)
    {
        append (bytes, "APETAGEX");
        appendLittleEndian32 (bytes, 2000);
        appendLittleEndian32 (bytes, items + 32);
        appendLittleEndian32 (bytes, 1);
        appendLittleEndian32 (bytes, (header ? 1u << 31 : 0u) | (isHeader ? 1u << 29 : 0u));
        appendFill (bytes, 8, 0);
    };
    if (header)
        mark (true);
    appendFill (bytes, items, 'i');
    mark (false);
}

std::int64_t countedInPieces (const Bytes& bytes, std::size_t piece)
{
    TagSpans spans;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        spans.feed (bytes.data() + at, std::min (piece, bytes.size() - at));
    return spans.bytesInTags();
}

struct TagCase
{
    const char* name;
    Bytes bytes;
    std::int64_t inTags;
};

std::vector<TagCase> tagCases()
{
    std::vector<TagCase> cases;
    const Bytes frames (5000, 0x55);

    Bytes b = frames;
    appendApe (b, 70000, true);
    append (b, "TAG");
    appendFill (b, 125, ' ');
    // 32 for the APE header, 70000 for the items, 32 for the footer, and 128 for the ID3v1 tag
    // ("TAG" plus 125 spaces).
    cases.push_back ({ "ape with header, then id3v1", b, 32 + 70000 + 32 + 128 });

    b = frames;
    appendApe (b, 70000, false);
    cases.push_back ({ "ape by its footer alone", b, 70000 + 32 });

    b = frames;
    appendId3v2 (b, 100000, true);
    cases.push_back ({ "id3v2.4 with footer appended", b, 10 + 100000 + 10 });

    b = {};
    appendId3v2 (b, 300, false);
    appendFill (b, 4096, 0);
    appendId3v2 (b, 90000, false);
    b.insert (b.end(), frames.begin(), frames.end());
    // Each tag counts its 10-byte header plus its body (310 and 90010); the 4096 zero bytes
    // between them are not counted.
    cases.push_back ({ "two id3v2 tags with padding between", b, 310 + 90010 });

    b = frames;
    const std::string lyrics = "LYRICSBEGIN" + std::string (80000, 'l');
    append (b, lyrics);
    const auto size = std::to_string (lyrics.size());
    // The size field is six zero-padded digits: 11 + 80000 = 80011 is written as "080011".
    append (b, std::string (6 - size.size(), '0') + size + "LYRICS200");
    cases.push_back ({ "lyrics3 v2", b, (std::int64_t) lyrics.size() + 6 + 9 });

    b = frames;
    append (b, "ID3");
    // 0x40 is 2^6 in the top 7-bit group, so the claim is 2^(21 + 6) = 2^27. The expected count is
    // everything after the 5000 filler bytes, 10 + 1000, meaning the tag is counted only up to the
    // end of the stream.
    b.insert (b.end(), { 3, 0, 0, 0x40, 0, 0, 0 }); // 2^27 bytes claimed, 1000 there
    appendFill (b, 1000, 0xff);
    cases.push_back ({ "a tag that claims more than there is", b, (std::int64_t) b.size() - 5000 });

    b = frames;
    cases.push_back ({ "no tag", b, 0 });
    return cases;
}

TEST (TagSpans, CountsEachTagOnceWhateverPiecesTheBytesComeIn)
{
    for (const auto& c : tagCases())
        for (const std::size_t piece : { (std::size_t) 1, (std::size_t) 31, (std::size_t) 4096, (std::size_t) 1 << 16, c.bytes.size() })
            EXPECT_EQ (countedInPieces (c.bytes, piece), c.inTags) << c.name << ", in pieces of " << piece;
}

} // namespace
} // namespace quorvel
