// Chained Ogg Vorbis files, made by ffmpeg one link at a time and joined byte for byte as
// `cat a.ogg b.ogg` would, checked link against link.

#include "decoding/OggLinks.h"

#include "tests/support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

namespace quorvel {
namespace {

using test::Link;
using test::chain;

// A RIFF WAV whose format tag says Ogg Vorbis and whose data chunk holds the Ogg bytes.
juce::MemoryBlock wrapInRiff (const juce::MemoryBlock& ogg, const Link& first)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (static_cast<int> (4 + 24 + 8 + ogg.getSize()));
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (0x674f);
    out.writeShort (static_cast<short> (first.channels));
    out.writeInt (static_cast<int> (first.sampleRate));
    out.writeInt (16000); // average bytes per second: a guess, as for any compressed data
    out.writeShort (1);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (static_cast<int> (ogg.getSize()));
    out.write (ogg.getData(), ogg.getSize());
    return out.getMemoryBlock();
}

OggLinks check (const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream stream (bytes, false);
    return checkOggLinks (stream);
}

constexpr Link stereo44 { 2, 44100.0 };
constexpr Link mono44 { 1, 44100.0 };
constexpr Link stereo22 { 2, 22050.0 };

struct ChainCase
{
    const char* name;
    std::vector<Link> links;
    OggLinks expected;
};

void PrintTo (const ChainCase& chainCase, std::ostream* out)
{
    *out << chainCase.name;
}

class OggLinksChain : public testing::TestWithParam<ChainCase>
{
};

TEST_P (OggLinksChain, PlainAndWrappedInRiff)
{
    const auto ogg = chain (GetParam().links);
    if (ogg.isEmpty())
        GTEST_SKIP() << "ffmpeg with libvorbis is needed to make the links";

    EXPECT_EQ (check (ogg), GetParam().expected);
    EXPECT_EQ (check (wrapInRiff (ogg, GetParam().links.front())), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P (Links, OggLinksChain,
                          testing::Values (ChainCase { "OneLink", { stereo44 }, OggLinks::agree },
                                           ChainCase { "TwoAgreeing", { stereo44, stereo44 }, OggLinks::agree },
                                           ChainCase { "StereoThenMono", { stereo44, mono44 }, OggLinks::differ },
                                           ChainCase { "MonoThenStereo", { mono44, stereo44 }, OggLinks::differ },
                                           ChainCase { "RateHalvesLater", { stereo44, stereo22 }, OggLinks::differ },
                                           ChainCase { "ThirdLinkDiffers", { stereo44, stereo44, mono44 }, OggLinks::differ }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (OggLinks, ReadsFromTheStartWhereverTheStreamIs)
{
    const auto ogg = chain ({ stereo44, mono44 });
    if (ogg.isEmpty())
        GTEST_SKIP() << "ffmpeg with libvorbis is needed to make the links";

    juce::MemoryInputStream stream (ogg, false);
    stream.setPosition (static_cast<juce::int64> (ogg.getSize() / 2));
    EXPECT_EQ (checkOggLinks (stream), OggLinks::differ);
}

TEST (OggLinks, DamagedOrForeignStreamsAreUnreadable)
{
    const auto ogg = chain ({ stereo44, mono44 });
    if (ogg.isEmpty())
        GTEST_SKIP() << "ffmpeg with libvorbis is needed to make the links";

    // The first link whole, the second cut off inside its header pages.
    const auto* data = static_cast<const char*> (ogg.getData());
    size_t secondLink = 0;
    for (size_t i = 4; i + 6 <= ogg.getSize() && secondLink == 0; ++i)
        if (std::memcmp (data + i, "OggS\0\2", 6) == 0) // a page that begins a stream
            secondLink = i;
    ASSERT_NE (secondLink, 0u);
    juce::MemoryBlock cut (data, secondLink + 200);

    juce::Random random (7);
    juce::MemoryBlock noise (1 << 16);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = static_cast<char> (random.nextInt (256));
    for (size_t i = 0; i + 4 <= noise.getSize(); i += 4096) // page captures leading nowhere
        std::memcpy (static_cast<char*> (noise.getData()) + i, "OggS", 4);

    EXPECT_EQ (check (cut), OggLinks::unreadable);
    EXPECT_EQ (check (noise), OggLinks::unreadable);
    EXPECT_EQ (check ({}), OggLinks::unreadable);
}

} // namespace
} // namespace quorvel
