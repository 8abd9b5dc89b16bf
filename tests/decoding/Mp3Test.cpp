// MP3 input: files encoded by FFmpeg's command-line tool at every MPEG sampling rate, loaded
// through the product's decoding and compared sample for sample with that tool's own decode; and
// other content under an .mp3 name.

#include "decoding/FileDecoding.h"

#include "tests/support/FfmpegReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace quorvel {
namespace {

struct Mp3Case
{
    const char* name;
    int sampleRate;
    int numChannels;
    bool vbr;
    bool xing;   // the Xing/LAME header that carries the frame count and the encoder's delay and padding
    bool joined; // a second, shorter encode appended to the first, as `cat` joins files
    double keptFraction = 1.0; // below 1 for a file cut part-way, as a download broken off
    const char* encoder = "libmp3lame";
};

void PrintTo (const Mp3Case& c, std::ostream* os) { *os << c.name; }

constexpr double firstSeconds = 1.5;
constexpr double appendedSeconds = 0.7;

// A tone per channel, pitched apart so that swapped channels show.
bool encodeTone (const juce::File& target, const Mp3Case& c, double seconds)
{
    const juce::String expression = c.numChannels == 1 ? "sin(440*2*PI*t)" : "sin(440*2*PI*t)|0.5*sin(660*2*PI*t)";
    juce::StringArray arguments { "-f", "lavfi", "-i",
                                  "aevalsrc=" + expression + ":s=" + juce::String (c.sampleRate) + ":d=" + juce::String (seconds),
                                  "-c:a", c.encoder };
    arguments.addArray (c.vbr ? juce::StringArray { "-q:a", "5" } : juce::StringArray { "-b:a", "32k" });
    if (juce::String (c.encoder) == "mp2")
        arguments.addArray ({ "-f", "mp2" }); // bare frames: the mp3 muxer takes Layer III only
    else if (! c.xing)
        arguments.addArray ({ "-write_xing", "0" });
    arguments.add (target.getFullPathName());
    return test::runFfmpeg (arguments);
}

juce::File encodeFixture (const test::TempFolder& folder, const Mp3Case& c)
{
    const auto file = folder.file (c.name);
    if (! encodeTone (file, c, firstSeconds))
        return {};
    if (c.keptFraction < 1.0)
    {
        juce::MemoryBlock bytes;
        return file.loadFileAsData (bytes) && file.replaceWithData (bytes.getData(), (size_t) ((double) bytes.getSize() * c.keptFraction))
                   ? file
                   : juce::File();
    }
    if (! c.joined)
        return file;

    const auto tail = folder.file (juce::String ("tail-") + c.name);
    juce::MemoryBlock first, second;
    if (! encodeTone (tail, c, appendedSeconds) || ! file.loadFileAsData (first) || ! tail.loadFileAsData (second))
        return {};
    first.append (second.getData(), second.getSize());
    return file.replaceWithData (first.getData(), first.getSize()) ? file : juce::File();
}

DecodedFile decode (const juce::File& file)
{
    juce::AudioFormatManager formats;
    registerDecodableFormats (formats);
    return decodeAudioFile (formats, file, [] { return false; }, [] (float) {});
}

class Mp3Decodes : public ::testing::TestWithParam<Mp3Case>
{
};

TEST_P (Mp3Decodes, ExactlyAsFfmpegDecodesIt)
{
    const auto& c = GetParam();
    test::TempFolder folder;
    const auto file = encodeFixture (folder, c);
    if (file == juce::File())
        GTEST_SKIP() << "ffmpeg with an MP3 encoder is not installed";
    const auto expected = test::decodeWithFfmpeg (file);
    ASSERT_FALSE (expected.empty());

    const auto decoded = decode (file);

    ASSERT_NE (decoded.audio, nullptr) << decoded.error;
    const auto& audio = *decoded.audio;
    EXPECT_EQ (audio.sampleRate, c.sampleRate);
    ASSERT_EQ ((int) audio.channels.size(), c.numChannels);
    EXPECT_EQ ((juce::int64) audio.channels.front().size() * c.numChannels, (juce::int64) expected.size());
    EXPECT_EQ (test::firstDifference (audio.channels, expected), -1);
    if (c.xing && ! c.joined && c.keptFraction == 1.0) // the encoder's delay and padding trimmed off
    {
        EXPECT_EQ ((juce::int64) audio.channels.front().size(), (juce::int64) (firstSeconds * c.sampleRate));
    }
    EXPECT_TRUE (decoded.info.contains (juce::String::fromUTF8 ("  \xc2\xb7  MP3  \xc2\xb7  "))) << decoded.info;
    EXPECT_TRUE (decoded.isFloat);
}

INSTANTIATE_TEST_SUITE_P (
    EveryRate, Mp3Decodes,
    ::testing::Values (Mp3Case { "8k-mono-cbr.mp3", 8000, 1, false, true, false },
                       Mp3Case { "11k-stereo-vbr-no-xing.mp3", 11025, 2, true, false, false },
                       Mp3Case { "12k-mono-vbr.mp3", 12000, 1, true, true, false },
                       Mp3Case { "16k-stereo-cbr-no-xing.mp3", 16000, 2, false, false, false },
                       Mp3Case { "22k-stereo-cbr.mp3", 22050, 2, false, true, false },
                       Mp3Case { "24k-mono-vbr-no-xing.mp3", 24000, 1, true, false, false },
                       Mp3Case { "32k-stereo-vbr.mp3", 32000, 2, true, true, false },
                       Mp3Case { "44k-stereo-vbr-no-xing.mp3", 44100, 2, true, false, false },
                       Mp3Case { "48k-mono-cbr-no-xing.mp3", 48000, 1, false, false, false },
                       Mp3Case { "44k-stereo-vbr-joined.mp3", 44100, 2, true, true, true },
                       Mp3Case { "22k-mono-cbr-joined.mp3", 22050, 1, false, true, true },
                       Mp3Case { "8k-stereo-vbr-no-xing-joined.mp3", 8000, 2, true, false, true },
                       Mp3Case { "44k-stereo-vbr-cut.mp3", 44100, 2, true, true, false, 0.61 },
                       Mp3Case { "16k-mono-cbr-no-xing-cut.mp3", 16000, 1, false, false, false, 0.777 },
                       Mp3Case { "22k-stereo-layer-2.mp3", 22050, 2, false, false, false, 1.0, "mp2" }),
    [] (const auto& testCase) { return juce::File::createLegalFileName (testCase.param.name).replaceCharacters (".-", "__").toStdString(); });

struct DamagedCase
{
    const char* name;
    double seconds;
    double damagedAt; // where the damaged frame lies, as a fraction of the file
};

void PrintTo (const DamagedCase& c, std::ostream* os) { *os << c.name; }

// Makes the first frame at or after `fraction` of the file undecodable: its first granule's
// side information claims more big values (511) than a granule holds (288), which libavcodec
// rejects. The frames are MPEG-1 Layer III at 32 kbit/s and 44.1 kHz, without CRC.
bool damageFrame (const juce::File& file, double fraction)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return false;
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    const auto isFrameStart = [&] (size_t i) {
        return i + 3 < bytes.getSize() && data[i] == 0xff && data[i + 1] == 0xfb && (data[i + 2] & 0xfc) == 0x10;
    };
    auto frame = (size_t) ((double) bytes.getSize() * fraction);
    while (! (isFrameStart (frame) && (isFrameStart (frame + 104) || isFrameStart (frame + 105))))
        if (++frame >= bytes.getSize())
            return false;
    bytes[frame + 8] = (char) 0xff;
    bytes[frame + 9] = (char) (bytes[frame + 9] | 0x80);
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

class Mp3WithADamagedFrame : public ::testing::TestWithParam<DamagedCase>
{
};

// As FFmpeg's tool does, the frame is left out and decoding goes on to the end.
TEST_P (Mp3WithADamagedFrame, LoadsAsFfmpegDecodesIt)
{
    const auto& c = GetParam();
    test::TempFolder folder;
    const auto file = folder.file (c.name);
    if (! encodeTone (file, { c.name, 44100, 2, false, false, false }, c.seconds))
        GTEST_SKIP() << "ffmpeg with an MP3 encoder is not installed";
    const auto intact = test::decodeWithFfmpeg (file);
    ASSERT_TRUE (damageFrame (file, c.damagedAt));
    const auto expected = test::decodeWithFfmpeg (file);
    ASSERT_LT (expected.size(), intact.size()); // the damage took: the tool left the frame out

    const auto decoded = decode (file);

    ASSERT_NE (decoded.audio, nullptr) << decoded.error;
    EXPECT_EQ (test::firstDifference (decoded.audio->channels, expected), -1);
}

INSTANTIATE_TEST_SUITE_P (
    Anywhere, Mp3WithADamagedFrame,
    ::testing::Values (DamagedCase { "near-start.mp3", 4.0, 0.05 }, DamagedCase { "middle.mp3", 4.0, 0.5 },
                       DamagedCase { "near-end.mp3", 4.0, 0.95 }, DamagedCase { "one-second.mp3", 1.0, 0.5 }),
    [] (const auto& testCase) { return juce::File::createLegalFileName (testCase.param.name).replaceCharacters (".-", "__").toStdString(); });

// FFmpeg's tool would resample what follows a change of rate; the product can't continue the
// same audio at another rate, and refuses the file.
TEST (Mp3, AStreamWhoseRateChangesIsRefused)
{
    test::TempFolder folder;
    const auto file = encodeFixture (folder, { "first.mp3", 44100, 2, true, true, false });
    const auto other = encodeFixture (folder, { "second.mp3", 48000, 2, true, true, false });
    if (file == juce::File() || other == juce::File())
        GTEST_SKIP() << "ffmpeg with an MP3 encoder is not installed";
    juce::MemoryBlock bytes, appended;
    ASSERT_TRUE (file.loadFileAsData (bytes) && other.loadFileAsData (appended));
    bytes.append (appended.getData(), appended.getSize());
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto decoded = decode (file);

    EXPECT_EQ (decoded.audio, nullptr);
    EXPECT_EQ (decoded.error, "Cannot decode file: first.mp3");
}

constexpr int samplesPerFrame = 1152; // MPEG-1 Layer III
constexpr int atTheEnd = std::numeric_limits<int>::max();

// CBR at 128 kbit/s without the bit reservoir, so that no frame's data lies in the one before.
bool encodeCbrTone (const juce::File& target, int sampleRate, const juce::String& expression, double seconds)
{
    return test::runFfmpeg ({ "-f", "lavfi", "-i",
                              "aevalsrc=" + expression + ":s=" + juce::String (sampleRate) + ":d=" + juce::String (seconds),
                              "-c:a", "libmp3lame", "-b:a", "128k", "-reservoir", "0", "-write_xing", "0",
                              target.getFullPathName() });
}

// Where each MPEG-1 Layer III frame starts, past a leading ID3v2 tag, and where the last one ends.
std::vector<size_t> frameStarts (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    size_t at = 0;
    if (bytes.getSize() >= 10 && std::memcmp (data, "ID3", 3) == 0)
        at = 10 + (size_t) ((data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9]);
    std::vector<size_t> starts;
    while (at + 4 <= bytes.getSize() && data[at] == 0xff && (data[at + 1] & 0xfe) == 0xfa)
    {
        static constexpr int kbits[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 };
        static constexpr int rates[] = { 44100, 48000, 32000, 0 };
        const int rate = rates[(data[at + 2] >> 2) & 3];
        const int kbit = kbits[data[at + 2] >> 4];
        if (rate == 0 || kbit == 0)
            break;
        starts.push_back (at);
        at += (size_t) (144000 * kbit / rate + ((data[at + 2] >> 1) & 1));
    }
    starts.push_back (at);
    return starts;
}

struct StrayCase
{
    const char* name;
    std::vector<int> strayBefore; // the frames of the intact file that a 48 kHz frame goes in front of
    bool loads;
};

void PrintTo (const StrayCase& c, std::ostream* os) { *os << c.name; }

class Mp3WithStrayFrames : public ::testing::TestWithParam<StrayCase>
{
};

// A lone frame at another rate is damage and is left out; two in a row are a change of rate that
// lasts, and refuse the file.
TEST_P (Mp3WithStrayFrames, LeavesOutALoneOneAndRefusesTwoInARow)
{
    const auto& c = GetParam();
    test::TempFolder folder;
    const auto intactFile = folder.file ("intact.mp3");
    const auto otherFile = folder.file ("other.mp3");
    if (! encodeCbrTone (intactFile, 44100, "sin(440*2*PI*t)|0.5*sin(660*2*PI*t)", 1.0)
        || ! encodeCbrTone (otherFile, 48000, "0.7*sin(1000*2*PI*t)|0.3*sin(300*2*PI*t)", 0.3))
        GTEST_SKIP() << "ffmpeg with an MP3 encoder is not installed";
    juce::MemoryBlock intact, other;
    ASSERT_TRUE (intactFile.loadFileAsData (intact) && otherFile.loadFileAsData (other));
    const auto starts = frameStarts (intact);
    const auto otherStarts = frameStarts (other);
    const auto frames = (int) starts.size() - 1;
    ASSERT_GT (frames, 30);
    ASSERT_GT (otherStarts.size(), 6u);
    // A frame from the middle of the other encode, its own encoder's priming long past.
    const juce::MemoryBlock stray (static_cast<const char*> (other.getData()) + otherStarts[5], otherStarts[6] - otherStarts[5]);

    juce::MemoryBlock damaged (intact.getData(), starts.front());
    for (int f = 0; f <= frames; ++f)
    {
        for (const auto before : c.strayBefore)
            if (std::min (before, frames) == f)
                damaged.append (stray.getData(), stray.getSize());
        if (f < frames)
            damaged.append (static_cast<const char*> (intact.getData()) + starts[(size_t) f], starts[(size_t) f + 1] - starts[(size_t) f]);
    }
    const auto file = folder.file (c.name);
    ASSERT_TRUE (file.replaceWithData (damaged.getData(), damaged.getSize()));
    const auto expected = test::decodeWithFfmpeg (intactFile);
    ASSERT_EQ (expected.size(), (size_t) frames * samplesPerFrame * 2);
    ASSERT_GT (test::decodeWithFfmpeg (file).size(), expected.size()); // the tool decoded the stray frames too

    const auto decoded = decode (file);

    if (! c.loads)
    {
        EXPECT_EQ (decoded.audio, nullptr);
        EXPECT_EQ (decoded.error, juce::String ("Cannot decode file: ") + c.name);
        return;
    }
    ASSERT_NE (decoded.audio, nullptr) << decoded.error;
    const auto& audio = *decoded.audio;
    EXPECT_EQ (audio.sampleRate, 44100.0);
    ASSERT_EQ (audio.channels.size(), 2u);
    ASSERT_EQ (audio.channels.front().size() * 2, expected.size());
    // The frame after a stray one starts with the stray frame's overlap, which the synthesis
    // filter's history carries on: measured, its first 1056 samples differ and nothing else does
    // (with the bit reservoir on, that frame and the next two would differ throughout).
    constexpr size_t disturbed = 1056;
    for (size_t i = 0; i < audio.channels.front().size(); ++i)
    {
        const auto frame = (int) (i / samplesPerFrame);
        if (i % samplesPerFrame < disturbed && std::find (c.strayBefore.begin(), c.strayBefore.end(), frame) != c.strayBefore.end())
            continue;
        for (size_t ch = 0; ch < 2; ++ch)
            ASSERT_EQ (audio.channels[ch][i], expected[i * 2 + ch]) << "frame " << frame << ", sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Anywhere, Mp3WithStrayFrames,
    ::testing::Values (StrayCase { "one-mid.mp3", { 20 }, true },
                       StrayCase { "one-near-the-start.mp3", { 4 }, true },
                       StrayCase { "one-at-the-end.mp3", { atTheEnd }, true },
                       StrayCase { "two-with-a-frame-between.mp3", { 15, 16 }, true },
                       StrayCase { "two-in-a-row.mp3", { 20, 20 }, false },
                       StrayCase { "three-in-a-row.mp3", { 20, 20, 20 }, false },
                       StrayCase { "two-in-a-row-at-the-end.mp3", { atTheEnd, atTheEnd }, false }),
    [] (const auto& testCase) { return juce::File::createLegalFileName (testCase.param.name).replaceCharacters (".-", "__").toStdString(); });

TEST (Mp3, WhatHoldsNoFramesIsRefused)
{
    test::TempFolder folder;
    juce::MemoryBlock wav;
    ASSERT_TRUE (test::writeAudioFile (folder.file ("tone.wav"), test::makeSine (2, 4410, 44100.0), 44100.0));
    ASSERT_TRUE (folder.file ("tone.wav").loadFileAsData (wav));

    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "empty.mp3", juce::MemoryBlock() },
        { "text.mp3", juce::MemoryBlock ("just some words, no audio\n", 26) },
        { "wave-inside.mp3", wav },
    };
    for (const auto& [name, bytes] : cases)
    {
        const auto file = folder.file (name);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize())) << name;
        const auto decoded = decode (file);
        EXPECT_EQ (decoded.audio, nullptr) << name;
        EXPECT_EQ (decoded.error, juce::String ("Cannot read file: ") + name);
    }
}

// What a fixture under an .mp3 name holds: MPEG audio (in another wrapper, or among tags), another
// format with a false frame sync that the encoder left in the noise, written over samples, or in a
// tag's text, or a program, whose table of jumps holds runs of frames.
enum class Content
{
    mpegAudio,
    syncInNoise,
    syncOverSamples,
    syncInTags,
    program
};

// Where a tagger put its tags, with a picture or lyrics in them, around the audio it encoded.
enum class Tagging
{
    none,
    apeCoverThenId3v1,
    id3v24WithFooterAppended,
    apeCoverAppended,
    id3v23Appended,
    strayByteThenId3v23,
    id3v2PaddingThenId3v2,
    apeCoverFirst,
    lyrics3v2ThenId3v1
};

struct ContentCase
{
    const char* name;
    const char* source; // ffmpeg's lavfi input, or the program's path
    std::vector<const char*> output;
    Content content;
    Tagging tagging = Tagging::none;
    int pictureBytes = 0; // or lyrics
};

void PrintTo (const ContentCase& c, std::ostream* os) { *os << c.name; }

// Two MPEG-1 Layer I frames at 32 kbit/s, 32 kHz and mono, 48 bytes each, their bodies anything:
// enough for the demuxer to take them for a stream.
juce::MemoryBlock falseFrames()
{
    static constexpr unsigned char header[] = { 0xff, 0xff, 0x18, 0xc0 };
    const std::vector<char> body (44, 0x11);
    juce::MemoryBlock frames;
    for (int f = 0; f < 2; ++f)
    {
        frames.append (header, sizeof (header));
        frames.append (body.data(), body.size());
    }
    return frames;
}

// FFmpeg's metadata file with the frames as the comment. Windows Media keeps text as UTF-16, so
// there each pair of bytes is written as the character of that UTF-16 unit.
juce::MemoryBlock commentWithFalseFrames (bool utf16)
{
    juce::MemoryBlock text (";FFMETADATA1\ncomment=", 21);
    const auto frames = falseFrames();
    const auto* bytes = static_cast<const unsigned char*> (frames.getData());
    for (size_t i = 0; i < frames.getSize(); i += utf16 ? 2 : 1)
    {
        if (! utf16)
        {
            text.append (bytes + i, 1);
            continue;
        }
        const auto unit = (juce::juce_wchar) (bytes[i] | bytes[i + 1] << 8);
        char utf8[4] = {};
        juce::CharPointer_UTF8 (utf8).write (unit);
        text.append (utf8, juce::CharPointer_UTF8::getBytesRequiredFor (unit));
    }
    text.append ("\n", 1);
    return text;
}

// A picture's compressed bytes: noise, as in a PNG's deflated data.
juce::MemoryBlock picture (int size)
{
    juce::Random random (29);
    juce::MemoryBlock bytes ((size_t) size);
    random.fillBitsRandomly (bytes.getData(), bytes.getSize());
    return bytes;
}

juce::MemoryBlock bigEndian32 (juce::uint32 value, bool syncSafe)
{
    if (syncSafe)
        value = (value & 0x7f) | (value & 0x3f80) << 1 | (value & 0x1fc000) << 2 | (value & 0xfe00000) << 3;
    const char bytes[] = { (char) (value >> 24), (char) (value >> 16), (char) (value >> 8), (char) value };
    return { bytes, sizeof (bytes) };
}

juce::MemoryBlock littleEndian32 (juce::uint32 value)
{
    const char bytes[] = { (char) value, (char) (value >> 8), (char) (value >> 16), (char) (value >> 24) };
    return { bytes, sizeof (bytes) };
}

juce::MemoryBlock text (const juce::String& characters)
{
    return { characters.toRawUTF8(), characters.getNumBytesAsUTF8() };
}

// An ID3v2 tag of one frame: the picture (APIC), or a title (TIT2) when there is none.
juce::MemoryBlock id3v2Tag (int version, const juce::MemoryBlock& image, bool footer)
{
    const bool syncSafe = version == 4;
    juce::MemoryBlock body;
    if (image.isEmpty())
    {
        body.append ("\0Title", 6);
    }
    else
    {
        body.append ("\0image/jpeg\0\x03\0", 14); // encoding, type, front cover, no description
        body.append (image.getData(), image.getSize());
    }
    juce::MemoryBlock frame = text (image.isEmpty() ? "TIT2" : "APIC");
    frame.append (bigEndian32 ((juce::uint32) body.getSize(), syncSafe).getData(), 4);
    frame.append ("\0\0", 2);
    frame.append (body.getData(), body.getSize());
    const char flags = footer ? 0x10 : 0;
    const auto size = bigEndian32 ((juce::uint32) frame.getSize(), true);
    juce::MemoryBlock tag = text ("ID3");
    const char header[] = { (char) version, 0, flags };
    tag.append (header, sizeof (header));
    tag.append (size.getData(), 4);
    tag.append (frame.getData(), frame.getSize());
    if (footer)
    {
        tag.append ("3DI", 3);
        tag.append (header, sizeof (header));
        tag.append (size.getData(), 4);
    }
    return tag;
}

// An APEv2 tag with the picture as its one binary item, with a header or a footer alone.
juce::MemoryBlock apeTag (const juce::MemoryBlock& image, bool withHeader)
{
    juce::MemoryBlock value ("cover.jpg\0", 10);
    value.append (image.getData(), image.getSize());
    juce::MemoryBlock item = littleEndian32 ((juce::uint32) value.getSize());
    item.append (littleEndian32 (2).getData(), 4); // binary
    item.append ("Cover Art (Front)\0", 18);
    item.append (value.getData(), value.getSize());
    const auto headerOrFooter = [&] (juce::uint32 flags)
    {
        juce::MemoryBlock block = text ("APETAGEX");
        for (const auto field : { juce::uint32 { 2000 }, (juce::uint32) item.getSize() + 32, juce::uint32 { 1 }, flags, 0u, 0u })
            block.append (littleEndian32 (field).getData(), 4);
        return block;
    };
    juce::MemoryBlock tag;
    if (withHeader)
        tag = headerOrFooter (0xa0000000);
    tag.append (item.getData(), item.getSize());
    const auto footer = headerOrFooter (withHeader ? 0x80000000 : 0);
    tag.append (footer.getData(), footer.getSize());
    return tag;
}

juce::MemoryBlock id3v1Tag()
{
    juce::MemoryBlock tag (128, true);
    tag.copyFrom ("TAGTitle", 0, 8);
    return tag;
}

// Lyrics3 v2: lyrics fields of at most 99999 characters each, then the tag's size and end mark.
juce::MemoryBlock lyrics3v2Tag (int characters)
{
    juce::String fields ("IND0000211");
    juce::Random random (3);
    for (int left = characters; left > 0;)
    {
        const int n = std::min (left, 99999);
        juce::String lyrics;
        lyrics.preallocateBytes ((size_t) n);
        for (int i = 0; i < n; ++i)
            lyrics += (juce::juce_wchar) (random.nextInt (8) == 0 ? ' ' : 'a' + random.nextInt (26));
        fields << "LYR" << juce::String (n).paddedLeft ('0', 5) << lyrics;
        left -= n;
    }
    return text ("LYRICSBEGIN" + fields + juce::String (fields.length() + 11).paddedLeft ('0', 6) + "LYRICS200");
}

// The encoded audio with the case's tags around it.
juce::MemoryBlock tagged (const juce::MemoryBlock& audio, Tagging tagging, int pictureBytes)
{
    const auto image = picture (pictureBytes);
    juce::MemoryBlock before, after;
    switch (tagging)
    {
        case Tagging::none:
            break;
        case Tagging::apeCoverThenId3v1:
            after = apeTag (image, true);
            after.append (id3v1Tag().getData(), 128);
            break;
        case Tagging::id3v24WithFooterAppended:
            after = id3v2Tag (4, image, true);
            break;
        case Tagging::apeCoverAppended:
            after = apeTag (image, false);
            break;
        case Tagging::id3v23Appended:
            after = id3v2Tag (3, image, false);
            break;
        case Tagging::strayByteThenId3v23:
        {
            before = juce::MemoryBlock (1, true);
            const auto tag = id3v2Tag (3, image, false);
            before.append (tag.getData(), tag.getSize());
            break;
        }
        case Tagging::id3v2PaddingThenId3v2:
        {
            before = id3v2Tag (3, {}, false);
            before.append (juce::MemoryBlock (4096, true).getData(), 4096);
            const auto second = id3v2Tag (3, image, false);
            before.append (second.getData(), second.getSize());
            break;
        }
        case Tagging::apeCoverFirst:
            before = apeTag (image, true);
            break;
        case Tagging::lyrics3v2ThenId3v1:
            after = lyrics3v2Tag (pictureBytes);
            after.append (id3v1Tag().getData(), 128);
            break;
    }
    before.append (audio.getData(), audio.getSize());
    before.append (after.getData(), after.getSize());
    return before;
}

juce::File encodeContent (const test::TempFolder& folder, const ContentCase& c)
{
    const auto file = folder.file (c.name);
    if (c.content == Content::program)
        return juce::File (c.source).copyFileTo (file) ? file : juce::File();
    juce::StringArray arguments { "-f", "lavfi", "-i", c.source };
    if (c.content == Content::syncInTags)
    {
        const auto metadata = folder.file ("metadata.txt");
        const bool asf = std::any_of (c.output.begin(), c.output.end(), [] (const char* o) { return std::strcmp (o, "asf") == 0; });
        const auto text = commentWithFalseFrames (asf);
        if (! metadata.replaceWithData (text.getData(), text.getSize()))
            return {};
        arguments.addArray ({ "-i", metadata.getFullPathName(), "-map_metadata", "1" });
    }
    for (const auto* option : c.output)
        arguments.add (option);
    arguments.add (file.getFullPathName());
    if (! test::runFfmpeg (arguments))
        return {};
    if (c.tagging != Tagging::none)
    {
        juce::MemoryBlock audio;
        if (! file.loadFileAsData (audio))
            return {};
        const auto bytes = tagged (audio, c.tagging, c.pictureBytes);
        return file.replaceWithData (bytes.getData(), bytes.getSize()) ? file : juce::File();
    }
    if (c.content != Content::syncOverSamples)
        return file;

    // Halfway through, on a sample's first byte: any bytes there are samples.
    juce::MemoryBlock bytes;
    const auto frames = falseFrames();
    if (! file.loadFileAsData (bytes))
        return {};
    bytes.copyFrom (frames.getData(), (int) (bytes.getSize() / 4 * 2), frames.getSize());
    return file.replaceWithData (bytes.getData(), bytes.getSize()) ? file : juce::File();
}

class ContentUnderAnMp3Name : public ::testing::TestWithParam<ContentCase>
{
};

// The mp3 demuxer searches any bytes for a frame sync: another format's content would load a
// frame or two of noise. MPEG audio in another wrapper, or among tags that outweigh it 25 to 1
// wherever they lie, loads as FFmpeg's tool reads it with that demuxer.
TEST_P (ContentUnderAnMp3Name, IsRefusedUnlessItIsMpegAudio)
{
    const auto& c = GetParam();
    test::TempFolder folder;
    const auto file = encodeContent (folder, c);
    if (file == juce::File())
        GTEST_SKIP() << "ffmpeg with these encoders is not installed";
    const auto expected = test::decodeWithFfmpeg (file, "mp3");
    ASSERT_FALSE (expected.empty()); // the tool decodes something: a false sync, where there is one

    const auto decoded = decode (file);

    if (c.content != Content::mpegAudio)
    {
        EXPECT_EQ (decoded.audio, nullptr);
        EXPECT_EQ (decoded.error, juce::String ("Cannot read file: ") + c.name);
        return;
    }
    ASSERT_NE (decoded.audio, nullptr) << decoded.error;
    EXPECT_EQ (test::firstDifference (decoded.audio->channels, expected), -1);
}

// The noise seeds whose encodes hold a false sync were found by trying seeds: most hold none.
#define QUORVEL_NOISE(colour, seed, seconds, rate) \
    "anoisesrc=color=" colour ":seed=" seed ":duration=" seconds ":sample_rate=" rate ":amplitude=0.5"
#define QUORVEL_TONE "aevalsrc=sin(440*2*PI*t)|0.5*sin(660*2*PI*t):s=44100:d=1.5"
#define QUORVEL_SECOND "aevalsrc=sin(440*2*PI*t)|0.5*sin(660*2*PI*t):s=44100:d=1"
#define QUORVEL_CLICK "aevalsrc=sin(440*2*PI*t)|0.5*sin(660*2*PI*t):s=44100:d=0.1"
#define QUORVEL_MP3(bitRate) { "-c:a", "libmp3lame", "-b:a", bitRate, "-f", "mp3" }

INSTANTIATE_TEST_SUITE_P (
    EachFormat, ContentUnderAnMp3Name,
    ::testing::Values (
        ContentCase { "wav.mp3", QUORVEL_NOISE ("pink", "1", "1", "44100"), { "-ac", "2", "-f", "wav" }, Content::syncOverSamples },
        ContentCase { "aiff.mp3", QUORVEL_NOISE ("pink", "2", "1", "44100"), { "-ac", "2", "-f", "aiff" }, Content::syncOverSamples },
        ContentCase { "flac.mp3", QUORVEL_NOISE ("white", "231", "1", "44100"), { "-f", "flac" }, Content::syncInNoise },
        ContentCase { "flac-tagged.mp3", QUORVEL_NOISE ("pink", "3", "1", "44100"), { "-f", "flac" }, Content::syncInTags },
        ContentCase { "vorbis.mp3", QUORVEL_NOISE ("pink", "4", "3", "44100"), { "-c:a", "libvorbis", "-f", "ogg" }, Content::syncInTags },
        ContentCase { "opus.mp3", QUORVEL_NOISE ("pink", "5", "3", "48000"), { "-c:a", "libopus", "-f", "ogg" }, Content::syncInTags },
        ContentCase { "adts.mp3", QUORVEL_NOISE ("pink", "6", "3", "44100"), { "-c:a", "aac", "-write_apetag", "1", "-f", "adts" }, Content::syncInTags },
        ContentCase { "m4a-pink.mp3", QUORVEL_NOISE ("pink", "52", "3", "44100"), { "-ac", "2", "-c:a", "aac", "-f", "ipod" }, Content::syncInNoise },
        ContentCase { "m4a-other-pink.mp3", QUORVEL_NOISE ("pink", "248", "3", "44100"), { "-ac", "2", "-c:a", "aac", "-f", "ipod" }, Content::syncInNoise },
        ContentCase { "m4a-brown.mp3", QUORVEL_NOISE ("brown", "189", "3", "44100"), { "-ac", "2", "-c:a", "aac", "-f", "ipod" }, Content::syncInNoise },
        ContentCase { "m4a-tagged.mp3", QUORVEL_NOISE ("white", "7", "3", "44100"), { "-c:a", "aac", "-f", "ipod" }, Content::syncInTags },
        ContentCase { "wma.mp3", QUORVEL_NOISE ("pink", "8", "3", "44100"), { "-c:a", "wmav2", "-f", "asf" }, Content::syncInTags },
        ContentCase { "mp3-in-wav.mp3", QUORVEL_TONE, { "-c:a", "libmp3lame", "-b:a", "32k", "-f", "wav" }, Content::mpegAudio },
        ContentCase { "mp3-in-mp4.mp3", QUORVEL_TONE, { "-c:a", "libmp3lame", "-b:a", "32k", "-f", "mp4" }, Content::mpegAudio },
        ContentCase { "program.mp3", "/bin/true", {}, Content::program },
        ContentCase { "ape-cover-then-id3v1.mp3", QUORVEL_SECOND, QUORVEL_MP3 ("128k"), Content::mpegAudio, Tagging::apeCoverThenId3v1, 1000000 },
        ContentCase { "id3v24-footer-appended.mp3", QUORVEL_SECOND, QUORVEL_MP3 ("128k"), Content::mpegAudio, Tagging::id3v24WithFooterAppended, 1000000 },
        ContentCase { "mpeg-2.5-ape-cover.mp3", "aevalsrc=sin(440*2*PI*t):s=8000:d=10", QUORVEL_MP3 ("8k"), Content::mpegAudio, Tagging::apeCoverAppended, 300000 },
        ContentCase { "quiet-vbr-id3v23-appended.mp3", "aevalsrc=0.001*sin(440*2*PI*t):s=22050:d=20", { "-c:a", "libmp3lame", "-q:a", "9", "-f", "mp3" },
                      Content::mpegAudio, Tagging::id3v23Appended, 1000000 },
        ContentCase { "stray-byte-then-id3v23.mp3", QUORVEL_SECOND, QUORVEL_MP3 ("128k"), Content::mpegAudio, Tagging::strayByteThenId3v23, 1000000 },
        ContentCase { "id3v2-padding-id3v2.mp3", QUORVEL_SECOND, QUORVEL_MP3 ("128k"), Content::mpegAudio, Tagging::id3v2PaddingThenId3v2, 1000000 },
        ContentCase { "ape-cover-first.mp3", QUORVEL_SECOND, QUORVEL_MP3 ("128k"), Content::mpegAudio, Tagging::apeCoverFirst, 1000000 },
        ContentCase { "lyrics3v2-then-id3v1.mp3", QUORVEL_SECOND, QUORVEL_MP3 ("32k"), Content::mpegAudio, Tagging::lyrics3v2ThenId3v1, 300000 },
        // Too short for a run of frames: judged by the bytes its frames cover, the tags left out.
        ContentCase { "short-ape-cover-then-id3v1.mp3", QUORVEL_CLICK, QUORVEL_MP3 ("128k"), Content::mpegAudio, Tagging::apeCoverThenId3v1, 1000000 },
        ContentCase { "short-id3v24-footer-appended.mp3", QUORVEL_CLICK, QUORVEL_MP3 ("128k"), Content::mpegAudio, Tagging::id3v24WithFooterAppended, 1000000 },
        ContentCase { "short-lyrics3v2-then-id3v1.mp3", QUORVEL_CLICK, QUORVEL_MP3 ("32k"), Content::mpegAudio, Tagging::lyrics3v2ThenId3v1, 300000 },
        ContentCase { "voice-prompt-8k-id3v23-appended.mp3", "aevalsrc=sin(300*2*PI*t):s=8000:d=0.5", QUORVEL_MP3 ("8k"), Content::mpegAudio,
                      Tagging::id3v23Appended, 300000 }),
    [] (const auto& testCase) { return juce::File::createLegalFileName (testCase.param.name).replaceCharacters (".-", "__").toStdString(); });

} // namespace
} // namespace quorvel
