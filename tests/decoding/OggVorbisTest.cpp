// Ogg Vorbis through decodeAudioFile: read forward to the stream's end whatever its granule
// positions claim, chained links loaded only when they keep the first link's shape, and the Ogg
// stream a RIFF WAV carries taken the same way. Files are made by ffmpeg's Vorbis encoder.

#include "decoding/FileDecoding.h"

#include "tests/support/ChunkFiles.h"
#include "tests/support/OggPages.h"
#include "tests/support/TestAudioFiles.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>

namespace quorvel {
namespace {

using test::Link;
using Channels = std::vector<std::vector<float>>;

constexpr Link mono44 { 1, 44100.0 };
constexpr Link stereo44 { 2, 44100.0 };
constexpr Link stereo22 { 2, 22050.0 };

constexpr const char* needsFfmpeg = "ffmpeg with libvorbis is needed to make Ogg Vorbis files";

// One Ogg Vorbis stream of a sine `frames` long, its serial number fixed.
juce::MemoryBlock encodeOgg (int channels, int frames)
{
    test::TempFolder folder;
    const auto source = folder.file ("source.wav");
    const auto target = folder.file ("encoded.ogg");
    juce::MemoryBlock bytes;
    if (test::writeAudioFile (source, test::makeSine (channels, frames, 44100.0), 44100.0)
        && test::runFfmpeg ({ "-i", source.getFullPathName(), "-c:a", "libvorbis", "-fflags", "+bitexact",
                              "-serial_offset", "77", target.getFullPathName() }))
        target.loadFileAsData (bytes);
    return bytes;
}

// A RIFF WAV whose format tag says Ogg Vorbis and whose data chunk holds the Ogg bytes.
juce::MemoryBlock wrapInRiff (const juce::MemoryBlock& ogg, int channels)
{
    return test::riffWave ({ test::formatFields (0x674f, channels, 4, 16), test::chunk ("data", ogg) });
}

DecodedFile decodeBytes (const test::TempFolder& folder, const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto file = folder.file (name);
    if (! test::writeBytes (file, bytes))
        return {};
    juce::AudioFormatManager formats;
    registerDecodableFormats (formats);
    return decodeAudioFile (formats, file, [] { return false; }, [] (float) {});
}

Channels channelsOf (const DecodedFile& decoded)
{
    return decoded.audio != nullptr ? decoded.audio->channels : Channels {};
}

struct MemorySource
{
    const juce::MemoryBlock& bytes;
    std::size_t position = 0;
};

size_t readMemory (void* buffer, size_t size, size_t count, void* source)
{
    auto& memory = *static_cast<MemorySource*> (source);
    const auto n = std::min (size * count, memory.bytes.getSize() - memory.position) / size;
    std::memcpy (buffer, static_cast<const char*> (memory.bytes.getData()) + memory.position, n * size);
    memory.position += n * size;
    return n;
}

// What libvorbisfile itself delivers reading the bytes forward, never seeking.
Channels readForward (const juce::MemoryBlock& bytes)
{
    MemorySource source { bytes };
    OggVorbis_File file {};
    if (ov_open_callbacks (&source, &file, nullptr, 0, { readMemory, nullptr, nullptr, nullptr }) != 0)
        return {};
    Channels channels (static_cast<std::size_t> (ov_info (&file, -1)->channels));
    for (;;)
    {
        float** pcm = nullptr;
        const auto got = ov_read_float (&file, &pcm, 4096, nullptr);
        if (got == OV_HOLE)
            continue;
        if (got <= 0)
            break;
        for (std::size_t c = 0; c < channels.size(); ++c)
            channels[c].insert (channels[c].end(), pcm[c], pcm[c] + got);
    }
    ov_clear (&file);
    return channels;
}

// What the framework's Ogg Vorbis reader gave for the file, read from 0 to its length.
Channels readWithFrameworkReader (const juce::File& file)
{
    juce::OggVorbisAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return {};
    const auto length = static_cast<int> (reader->lengthInSamples);
    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), length);
    reader->read (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), 0, length);
    Channels channels;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        channels.emplace_back (buffer.getReadPointer (c), buffer.getReadPointer (c) + length);
    return channels;
}

struct ChainCase
{
    const char* name;
    std::vector<Link> links;
    bool loads;
};

void PrintTo (const ChainCase& chainCase, std::ostream* out)
{
    *out << chainCase.name;
}

class OggVorbisChain : public testing::TestWithParam<ChainCase>
{
};

// Links that keep the first link's channel count and rate load one after another, whole; any
// other chain is refused, in a .ogg file and inside a RIFF WAV alike.
TEST_P (OggVorbisChain, LoadsOnlyWhenEveryLinkHasTheFirstLinksShape)
{
    const auto& links = GetParam().links;
    const auto ogg = test::chain (links);
    if (ogg.isEmpty())
        GTEST_SKIP() << needsFfmpeg;

    test::TempFolder folder;
    const auto plain = decodeBytes (folder, "chain.ogg", ogg);
    const auto wrapped = decodeBytes (folder, "chain.wav", wrapInRiff (ogg, links.front().channels));
    if (! GetParam().loads)
    {
        EXPECT_EQ (plain.audio, nullptr);
        EXPECT_EQ (plain.error, "Cannot decode file: chain.ogg");
        EXPECT_EQ (wrapped.audio, nullptr);
        EXPECT_EQ (wrapped.error, "Cannot decode file: chain.wav");
        return;
    }

    ASSERT_NE (plain.audio, nullptr) << plain.error;
    const auto channels = channelsOf (plain);
    ASSERT_EQ (channels.size(), static_cast<std::size_t> (links.front().channels));
    // Each link holds a tenth of a second.
    EXPECT_EQ (channels.front().size(), links.size() * 4410);
    EXPECT_EQ (plain.audio->sampleRate, links.front().sampleRate);
    EXPECT_EQ (channelsOf (wrapped), channels) << wrapped.error;
}

INSTANTIATE_TEST_SUITE_P (Links, OggVorbisChain,
                          testing::Values (ChainCase { "OneLink", { stereo44 }, true },
                                           ChainCase { "TwoAgreeing", { stereo44, stereo44 }, true },
                                           ChainCase { "StereoThenMono", { stereo44, mono44 }, false },
                                           ChainCase { "MonoThenStereo", { mono44, stereo44 }, false },
                                           ChainCase { "RateHalvesLater", { stereo44, stereo22 }, false },
                                           ChainCase { "ThirdLinkDiffers", { stereo44, stereo44, mono44 }, false }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

// An intact file gives exactly the samples, depth and info line the framework's reader gave.
TEST (OggVorbis, IntactFilesDecodeAsTheFrameworksReaderDecodedThem)
{
    const auto mono = encodeOgg (1, 50000);
    const auto stereo = encodeOgg (2, 50000);
    const auto chained = test::chain ({ stereo44, stereo44, stereo44 });
    if (mono.isEmpty() || stereo.isEmpty() || chained.isEmpty())
        GTEST_SKIP() << needsFfmpeg;

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* depth;
    } cases[] = {
        { "mono.ogg", mono, "OGG" },
        { "stereo.ogg", stereo, "OGG" },
        { "chained.ogg", chained, "OGG" },
        { "wrapped.wav", wrapInRiff (stereo, 2), "16-bit float" },
    };
    test::TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto decoded = decodeBytes (folder, c.name, c.bytes);
        ASSERT_NE (decoded.audio, nullptr) << decoded.error;
        const auto expected = readWithFrameworkReader (folder.file (c.name));
        ASSERT_FALSE (expected.empty());
        EXPECT_EQ (channelsOf (decoded), expected);
        EXPECT_EQ (decoded.bits, 16);
        EXPECT_TRUE (decoded.isFloat);
        EXPECT_TRUE (decoded.info.contains (juce::String::fromUTF8 ("  \xc2\xb7  ") + c.depth + juce::String::fromUTF8 ("  \xc2\xb7  ")))
            << decoded.info;
    }
}

// Granule positions are claims: whatever they say, the file loads exactly what libvorbisfile
// delivers reading forward, neither padded to a claimed length nor cut short of the audio.
TEST (OggVorbis, LoadsWhatTheStreamHoldsWhateverItsGranulesClaim)
{
    const auto intact = encodeOgg (2, 264600);
    if (intact.isEmpty())
        GTEST_SKIP() << needsFfmpeg;
    const auto pages = test::oggPageOffsets (intact);
    ASSERT_GE (pages.size(), 6u);
    const auto intactFrames = readForward (intact).front().size();
    ASSERT_EQ (intactFrames, 264600u);

    const auto middle = pages[pages.size() / 2];
    const struct
    {
        const char* name;
        std::function<void (juce::MemoryBlock&)> edit;
        bool audioIntact;
    } cases[] = {
        { "last granule 2^62", [&] (auto& b) { test::setOggGranule (b, pages.back(), std::int64_t { 1 } << 62); }, true },
        { "last granule 100000 too high",
          [&] (auto& b) { test::setOggGranule (b, pages.back(), test::oggGranule (b, pages.back()) + 100000); }, true },
        { "granule running backwards mid-stream",
          [&] (auto& b) { test::setOggGranule (b, middle, test::oggGranule (b, middle) / 4); }, true },
        // Its checksum no longer matches: libvorbisfile reports a hole and decodes on after it.
        { "damaged page mid-stream", [&] (auto& b) { static_cast<char*> (b.getData())[middle + 100] ^= 0x5a; }, false },
    };
    test::TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = intact;
        c.edit (bytes);
        const auto expected = readForward (bytes);
        ASSERT_FALSE (expected.empty());
        // Every packet is still there: at most the end's trim is lost with the last granule.
        if (c.audioIntact)
        {
            EXPECT_NEAR (static_cast<double> (expected.front().size()), static_cast<double> (intactFrames), 2048.0);
        }

        const auto decoded = decodeBytes (folder, "edited.ogg", bytes);
        ASSERT_NE (decoded.audio, nullptr) << decoded.error;
        EXPECT_EQ (channelsOf (decoded), expected);
    }
}

// A chain whose later link is cut inside its headers, noise with page captures leading nowhere,
// and an empty file are refused with the read or decode error, never loaded in part.
TEST (OggVorbis, DamagedOrForeignStreamsAreRefused)
{
    const auto ogg = test::chain ({ stereo44, stereo44 });
    if (ogg.isEmpty())
        GTEST_SKIP() << needsFfmpeg;

    const auto* data = static_cast<const char*> (ogg.getData());
    size_t secondLink = 0;
    for (size_t i = 4; i + 6 <= ogg.getSize() && secondLink == 0; ++i)
        if (std::memcmp (data + i, "OggS\0\2", 6) == 0) // a page that begins a stream
            secondLink = i;
    ASSERT_NE (secondLink, 0u);

    juce::Random random (7);
    juce::MemoryBlock noise (1 << 16);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = static_cast<char> (random.nextInt (256));
    for (size_t i = 0; i + 4 <= noise.getSize(); i += 4096)
        std::memcpy (static_cast<char*> (noise.getData()) + i, "OggS", 4);

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* error;
    } cases[] = {
        { "cut.ogg", juce::MemoryBlock (data, secondLink + 200), "Cannot decode file: cut.ogg" },
        { "noise.ogg", noise, "Cannot read file: noise.ogg" },
        { "empty.ogg", {}, "Cannot read file: empty.ogg" },
    };
    test::TempFolder folder;
    for (const auto& c : cases)
    {
        const auto decoded = decodeBytes (folder, c.name, c.bytes);
        EXPECT_EQ (decoded.audio, nullptr) << c.name;
        EXPECT_EQ (decoded.error, c.error);
    }
}

} // namespace
} // namespace quorvel
