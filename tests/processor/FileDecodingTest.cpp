// Decoding files into Audio: blocks, depth and info line, refusals, cancellation; and the two
// helpers that go with a loaded file.

#include "decoding/FileDecoding.h"
#include "decoding/DurationText.h"
#include "processor/WaveformOverview.h"

#include "ProcessorTestAccess.h"
#include "tests/support/TestAudioFiles.h"
#include "tests/support/ChunkFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <exception>

namespace quorvel {
namespace {

using Access = ProcessorTestAccess;

// Separator between the fields of the info line; the expected info lines below are built with it
// rather than written out.
const juce::String dot = juce::String::fromUTF8 ("  \xc2\xb7  ");

// Holds what decodeFile returns plus what it writes through its reference arguments, so each test
// reads every output from one value.
struct Decoded
{
    std::shared_ptr<Audio> audio;
    // Defaults of 32 bits and float let a test show that a refusal or a cancellation left these
    // fields untouched.
    int bits = 32;
    bool isFloat = true;
    juce::String info, error;
};

Decoded decode (QuorvelAudioProcessor& processor, const juce::File& file, float from = 0.0f, float to = 0.3f)
{
    Decoded d;
    // decodeFile returns the audio and fills depth, float flag, info line and error through the
    // references; from and to set the progress range it reports within, 0 to 0.3 unless a test
    // gives its own.
    d.audio = Access::decodeFile (processor, file, d.bits, d.isFloat, d.info, d.error, from, to);
    return d;
}

// The bytes written to the file, less the last `cut` of them, then decoded.
Decoded decodeBytes (QuorvelAudioProcessor& processor, const juce::File& file, const test::Bytes& bytes, juce::int64 cut)
{
    // A file that can't be written or trimmed yields no audio and an error naming it, so the
    // caller's null check fails with that message instead of decoding a stale file.
    if (! test::writeBytes (file, bytes) || ! test::cutShort (file, cut))
        return { nullptr, 32, true, {}, "cannot write " + file.getFullPathName() };
    return decode (processor, file);
}

// Integer codes that name their own index, so a block landing in the wrong place shows.
juce::AudioBuffer<float> indexRamp (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, static_cast<float> ((i + 7 * c) % 30000 - 15000) / 32768.0f);
    return buffer;
}

const unsigned char floatSubFormat[16] = { 3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };

// Builds a WAVE_FORMAT_EXTENSIBLE fmt chunk field by field: tag, channels, a fixed 44100 Hz rate,
// byte rate, block align, container bits, extension size, valid bits, channel mask and the 16-byte
// subformat. For 2 channels at 16 bits the block align is 4 and the byte rate 176400.
test::Bytes extensibleFormat (int channels, int bits, const unsigned char (&subFormat)[16])
{
    const auto blockAlign = channels * bits / 8;
    juce::MemoryOutputStream out;
    out.writeShort (static_cast<short> (0xfffe));
    out.writeShort (static_cast<short> (channels));
    out.writeInt (44100);
    out.writeInt (44100 * blockAlign);
    out.writeShort (static_cast<short> (blockAlign));
    out.writeShort (static_cast<short> (bits));
    // 22 is the size of what follows: 2 bytes of valid bits, 4 of channel mask and 16 of
    // subformat.
    out.writeShort (22);
    // Valid bits equal the container bits, so the header claims no padding inside a sample.
    out.writeShort (static_cast<short> (bits));
    out.writeInt (3); // front left and right
    out.write (subFormat, sizeof (subFormat));
    return test::chunk ("fmt ", out.getMemoryBlock());
}

TEST (FileDecoding, ReadsBlockByBlockIntoPlace)
{
    QuorvelAudioProcessor processor;
    test::TempFolder folder;
    // Lengths of exactly 65536 frames, one frame more, and three times that plus 5, so the checked
    // indices 65535 and 65536 straddle that boundary and the last frame lies past a whole multiple
    // of it.
    for (const int length : { 65536, 65537, 3 * 65536 + 5 })
    {
        const auto file = folder.file ("ramp" + juce::String (length) + ".wav");
        ASSERT_TRUE (test::writeRawWav (file, indexRamp (2, length), 44100.0, 16, false));

        const auto d = decode (processor, file, 0.1f, 0.3f);
        ASSERT_NE (d.audio, nullptr) << d.error;
        ASSERT_EQ (d.audio->channels.size(), 2u);
        for (const auto& channel : d.audio->channels)
            ASSERT_EQ (channel.size(), static_cast<size_t> (length));
        for (int c = 0; c < 2; ++c)
            for (const int i : { 0, 65535, 65536, length - 1 })
                if (i < length)
                {
                    // Multiplying back by 32768 recovers the integer code exactly, so exact
                    // equality is asserted rather than a tolerance.
                    EXPECT_EQ (d.audio->channels[(size_t) c][(size_t) i] * 32768.0f, (float) ((i + 7 * c) % 30000 - 15000))
                        << "length " << length << " channel " << c << " sample " << i;
                }
        EXPECT_EQ (processor.getProgress(), 0.3f); // the upper end of the caller's range
        EXPECT_EQ (d.audio->sampleRate, 44100.0);
    }
}

TEST (FileDecoding, DepthAndInfoLine)
{
    QuorvelAudioProcessor processor;
    test::TempFolder folder;
    const auto stereo = test::makeSine (2, 44100, 44100.0);
    const auto mono = test::makeSine (1, 44100, 44100.0);
    const auto six = test::makeSine (6, 44100, 44100.0);

    // The info line reads rate, channel count, depth or format name, and m:ss length. The 48000 Hz
    // file holds 44100 frames, 0.91875 s, so it shows 0:00; one channel is written in the
    // singular; song.ogg keeps 16 bits but is flagged float and names OGG instead of a depth.
    const struct
    {
        juce::String name;
        std::function<bool (const juce::File&)> write;
        int bits;
        bool isFloat;
        juce::String info;
    } cases[] = {
        { "16.wav", [&] (auto f) { return test::writeAudioFile (f, stereo, 44100.0, 16); }, 16, false,
          "44100 Hz" + dot + "2 channels" + dot + "16-bit" + dot + "0:01" },
        { "24.wav", [&] (auto f) { return test::writeAudioFile (f, stereo, 44100.0, 24); }, 24, false,
          "44100 Hz" + dot + "2 channels" + dot + "24-bit" + dot + "0:01" },
        { "32int.wav", [&] (auto f) { return test::writeRawWav (f, stereo, 48000.0, 32, false); }, 32, false,
          "48000 Hz" + dot + "2 channels" + dot + "32-bit" + dot + "0:00" },
        { "32float.wav", [&] (auto f) { return test::writeRawWav (f, stereo, 44100.0, 32, true); }, 32, true,
          "44100 Hz" + dot + "2 channels" + dot + "32-bit float" + dot + "0:01" },
        { "mono.aiff", [&] (auto f) { return test::writeAudioFile (f, mono, 44100.0, 24); }, 24, false,
          "44100 Hz" + dot + "1 channel" + dot + "24-bit" + dot + "0:01" },
        { "six.flac", [&] (auto f) { return test::writeAudioFile (f, six, 44100.0, 16); }, 16, false,
          "44100 Hz" + dot + "6 channels" + dot + "16-bit" + dot + "0:01" },
        { "song.ogg", [&] (auto f) { return test::writeAudioFile (f, stereo, 44100.0, 16); }, 16, true,
          "44100 Hz" + dot + "2 channels" + dot + "OGG" + dot + "0:01" },
        // A WAV under another name is read by the WAV reader, but only the listed names keep integer depth.
        { "odd.bwf", [&] (auto f) { return test::writeAudioFile (f.withFileExtension ("wav"), stereo, 44100.0, 24)
                                            && f.withFileExtension ("wav").moveFileTo (f); },
          24, true, "44100 Hz" + dot + "2 channels" + dot + "BWF" + dot + "0:01" },
    };
    for (const auto& c : cases)
    {
        const auto file = folder.file (c.name);
        ASSERT_TRUE (c.write (file)) << c.name;
        const auto d = decode (processor, file);
        ASSERT_NE (d.audio, nullptr) << c.name << ": " << d.error;
        EXPECT_EQ (d.bits, c.bits) << c.name;
        EXPECT_EQ (d.isFloat, c.isFloat) << c.name;
        EXPECT_EQ (d.info, c.info) << c.name;
        EXPECT_TRUE (d.error.isEmpty()) << c.name;
    }
}

TEST (FileDecoding, SixChannelsStayApart)
{
    QuorvelAudioProcessor processor;
    test::TempFolder folder;
    const auto file = folder.file ("six.wav");
    // Six interleaved channels of the index ramp: frame 10 of channel c must hold 10 + 7c - 15000,
    // for example -14955 on channel 5, so a swapped or shifted channel shows.
    ASSERT_TRUE (test::writeRawWav (file, indexRamp (6, 1000), 44100.0, 16, false));
    const auto d = decode (processor, file);
    ASSERT_NE (d.audio, nullptr);
    ASSERT_EQ (d.audio->channels.size(), 6u);
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ (d.audio->channels[(size_t) c][10] * 32768.0f, (float) (10 + 7 * c - 15000)) << c;
}

TEST (FileDecoding, Mp3IsFloatWhateverItsReaderSays)
{
    QuorvelAudioProcessor processor;
    test::TempFolder folder;
    // writeMp3 returns an empty File when it can't produce the file, and the test is then skipped
    // rather than failed.
    const auto file = test::writeMp3 (folder.file ("song.mp3"), test::makeSine (2, 44100, 44100.0), 44100.0);
    if (file == juce::File())
        GTEST_SKIP() << "ffmpeg with an MP3 encoder is not installed";

    const auto d = decode (processor, file);
    ASSERT_NE (d.audio, nullptr) << d.error;
    EXPECT_TRUE (d.isFloat);
    // Only the start of the info line is checked; the length after the last separator is left
    // unchecked.
    EXPECT_TRUE (d.info.startsWith ("44100 Hz" + dot + "2 channels" + dot + "MP3" + dot)) << d.info;
}

// A recording stopped by a crash, or a WAV streamed with placeholder sizes, claims more frames than
// it holds: the whole frames it holds are loaded, and nothing after them.
TEST (FileDecoding, AFileCutShortLoadsTheWholeFramesItHolds)
{
    QuorvelAudioProcessor processor;
    test::TempFolder folder;
    // At 8000 Hz the 24006 frames written last 3.00075 s and 12345 frames about 1.54 s, which is
    // why the cut cases show 0:01 and the streamed ones 0:03.
    constexpr double rate = 8000.0;
    constexpr int written = 3 * 8000 + 6; // 0:03 as written, ending away from a zero crossing

    // Shapes passed to writeRawWav: placeholder sizes, an RF64 header, an odd-sized chunk, and
    // placeholder sizes together with the odd chunk.
    test::WavShape streamed, rf64, oddChunk, streamedOddChunk;
    streamed.placeholderSizes = true;
    rf64.rf64 = true;
    oddChunk.oddChunk = true;
    streamedOddChunk.placeholderSizes = streamedOddChunk.oddChunk = true;
    // The returned writer captures by value because it is stored in the case table and called
    // after wav itself has returned.
    const auto wav = [&] (int bits, bool isFloat, test::WavShape shape = {})
    {
        return [=] (const juce::File& f, const juce::AudioBuffer<float>& b) { return test::writeRawWav (f, b, rate, bits, isFloat, shape); };
    };
    const auto aiff = [&] (int bits, bool asAifc = false)
    {
        return [=] (const juce::File& f, const juce::AudioBuffer<float>& b)
        {
            juce::MemoryBlock bytes;
            if (! test::writeAudioFile (f, b, rate, bits) || ! f.loadFileAsData (bytes))
                return false;
            if (asAifc)
                bytes.copyFrom ("AIFC", 8, 4);
            return f.replaceWithData (bytes.getData(), bytes.getSize());
        };
    };

    // After the cut, framesHeld whole frames remain, followed by partialFrameBytes of the next
    // frame. The streamed cases keep all, or all but one, of the 24006 frames, so their length
    // still shows 0:03.
    const struct
    {
        juce::String name;
        int channels, bits;
        std::function<bool (const juce::File&, const juce::AudioBuffer<float>&)> write;
        int framesHeld, partialFrameBytes; // what is left after the cut
        const char* duration;
    } cases[] = {
        { "16.wav", 2, 16, wav (16, false), 12345, 3, "0:01" },
        { "8.wav", 1, 8, wav (8, false), 12345, 0, "0:01" },
        { "24x6.wav", 6, 24, wav (24, false), 12345, 17, "0:01" },
        { "float.wav", 2, 32, wav (32, true), 12345, 5, "0:01" },
        { "oddchunk.wav", 2, 16, wav (16, false, oddChunk), 12345, 1, "0:01" },
        { "rf64.wav", 2, 24, wav (24, false, rf64), 12345, 2, "0:01" },
        { "streamed.wav", 2, 16, wav (16, false, streamed), written - 1, 3, "0:03" },
        { "streamed8.wav", 1, 8, wav (8, false, streamed), written, 0, "0:03" },
        { "streamedodd.wav", 1, 24, wav (24, false, streamedOddChunk), written, 0, "0:03" },
        { "16.aiff", 2, 16, aiff (16), 12345, 3, "0:01" },
        { "24.aif", 1, 24, aiff (24), 12345, 2, "0:01" },
        { "aifc.aiff", 2, 24, aiff (24, true), 12345, 4, "0:01" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        const auto source = test::makeSine (c.channels, written, rate, 440.0);
        const auto file = folder.file (c.name);
        ASSERT_TRUE (c.write (file, source));
        const auto bytesPerFrame = c.channels * c.bits / 8;
        // Everything after the held frames is dropped except the partial bytes. For 16.wav: 4
        // bytes per frame, (24006 - 12345) × 4 - 3 = 46641 bytes cut. streamed.wav loses 1 byte;
        // streamed8 and streamedodd lose none.
        ASSERT_TRUE (test::cutShort (file, (written - c.framesHeld) * bytesPerFrame - c.partialFrameBytes));

        const auto d = decode (processor, file, 0.1f, 0.3f);
        ASSERT_NE (d.audio, nullptr) << d.error;
        ASSERT_EQ (d.audio->channels.size(), static_cast<size_t> (c.channels));
        EXPECT_EQ (processor.getProgress(), 0.3f); // the frames held are the whole length
        EXPECT_TRUE (d.info.endsWith (dot + c.duration)) << d.info;

        // Every frame up to the cut as written, to the precision of its depth; the last one is no padding.
        const auto tolerance = c.bits == 32 ? 0.0f : std::ldexp (1.0f, 1 - c.bits);
        // Frame framesHeld - 1 is loud in the source, so a zero put in its place would fall
        // outside the tolerance.
        ASSERT_GT (std::abs (source.getSample (0, c.framesHeld - 1)), 0.1f);
        for (int ch = 0; ch < c.channels; ++ch)
        {
            const auto& got = d.audio->channels[(size_t) ch];
            ASSERT_EQ (got.size(), static_cast<size_t> (c.framesHeld));
            for (int i = 0; i < c.framesHeld; ++i)
                ASSERT_NEAR (got[(size_t) i], source.getSample (ch, i), tolerance) << "channel " << ch << " frame " << i;
        }
    }
}

TEST (FileDecoding, RefusalsNameTheFile)
{
    QuorvelAudioProcessor processor;
    test::TempFolder folder;

    // An empty file, text under a .wav name and a directory under a .wav name; missing.wav is
    // never created.
    folder.file ("empty.wav").create();
    folder.file ("text.wav").replaceWithText ("This is a text file, not audio at all.\n");
    folder.file ("x.wav").createDirectory();
    test::WavShape streamed;
    streamed.placeholderSizes = true;
    test::writeRawWav (folder.file ("noframe.wav"), test::makeSine (2, 1000, 44100.0), 44100.0, 16, false);
    // 1000 stereo 16-bit frames take 4000 bytes; cutting 3997 leaves 3, less than one frame.
    test::cutShort (folder.file ("noframe.wav"), 1000 * 4 - 3);
    // A streamed header with no frames at all after it.
    test::writeRawWav (folder.file ("streamedempty.wav"), juce::AudioBuffer<float> (2, 0), 44100.0, 16, false, streamed);
    test::writeAudioFile (folder.file ("noframe.aiff"), test::makeSine (2, 1000, 44100.0), 44100.0, 24);
    // 24-bit stereo frames are 6 bytes; cutting 5995 of the 6000 leaves 5.
    test::cutShort (folder.file ("noframe.aiff"), 1000 * 6 - 5);
    // A well-formed header over an empty data chunk; the expected error below is a read refusal,
    // not a decode one.
    test::writeRawWav (folder.file ("nodata.wav"), juce::AudioBuffer<float> (1, 0), 44100.0, 16, false);
    for (const auto* name : { "damaged.flac", "cut.flac" })
    {
        test::writeAudioFile (folder.file (name), test::makeSine (2, 3 * 44100, 44100.0), 44100.0, 16);
        test::damageMiddle (folder.file (name), 64, juce::String (name) == "cut.flac");
    }
    // Frames wider than the reader converts at a time (its loop would never end), and depths it
    // doesn't convert (it would leave the buffer as it found it). Each holds 20 whole frames.
    const auto wav = [] (int channels, int bits, int tag = 1) { return test::riffWave ({ test::wavFormat (channels, bits, tag),
                                                                            test::chunk ("data", test::zeros (20 * (size_t) (channels * bits / 8))) }); };
    // AIFF frames round up to whole bytes, (channels × bits + 7) / 8, so 8 one-bit channels make a
    // 1-byte frame.
    const auto aiff = [] (int channels, int bits) { return test::formAiff ({ test::aiffCommon (channels, 20, bits),
                                                                             test::aiffSoundData (test::zeros (20 * (size_t) ((channels * bits + 7) / 8))) }); };
    // Set against the 5760-byte frames that load in TheWidestFramesTheReaderConvertsLoad: 1441 × 4
    // = 5764, 3000 × 2 = 6000 and 1500 × 4 = 6000 bytes.
    test::writeBytes (folder.file ("1441x32.wav"), wav (1441, 32));
    test::writeBytes (folder.file ("3000x16.wav"), wav (3000, 16));
    test::writeBytes (folder.file ("1500x32.aiff"), aiff (1500, 32));
    // With 2 channels, 4, 12 and 20 bits give frames of 1, 3 and 5 bytes, so each file still holds
    // 20 whole frames.
    for (const int bits : { 4, 12, 20 })
    {
        test::writeBytes (folder.file (juce::String (bits) + "bit.wav"), wav (2, bits));
        test::writeBytes (folder.file (juce::String (bits) + "bit.aiff"), aiff (2, bits));
    }
    test::writeBytes (folder.file ("1bit.aiff"), aiff (8, 1));
    // A depth field above 64 bits makes the reader size frames by the byte rate: 5800 bytes for
    // 1440 channels is wider than it converts, 10 bytes for 9 channels no depth it decodes.
    test::writeBytes (folder.file ("byterate1440.wav"), test::riffWave ({ test::formatFields (1, 1440, 5800, 0xffff),
                                                                          test::chunk ("data", test::zeros (3 * 5800)) }));
    test::writeBytes (folder.file ("byterate9.wav"), test::riffWave ({ test::formatFields (1, 9, 10, 0xffff),
                                                                       test::chunk ("data", test::zeros (200)) }));
    // Float data the readers would copy as integers; samples that are not numbers.
    for (const int bits : { 8, 16, 24 })
        test::writeBytes (folder.file ("float" + juce::String (bits) + ".wav"), wav (2, bits, 3));
    test::writeBytes (folder.file ("extensiblefloat16.wav"),
                      test::riffWave ({ extensibleFormat (2, 16, floatSubFormat), test::chunk ("data", test::zeros (80)) }));
    // An AIFF-C type naming 32-bit floats over a common chunk that declares 16 bits.
    test::writeBytes (folder.file ("fl32at16.aiff"), test::formAiff ({ test::aiffCommon (2, 20, 16, "fl32"),
                                                                        test::aiffSoundData (test::zeros (80)) }));
    // Compressed AIFF-C, and 64-bit floats the reader doesn't convert.
    for (const auto* type : { "ulaw", "ima4", "fl64" })
        test::writeBytes (folder.file (juce::String (type) + ".aiff"), test::formAiff ({ test::aiffCommon (2, 20, 16, type),
                                                                                         test::aiffSoundData (test::zeros (320)) }, "AIFC"));
    // 2000 floats make 1000 stereo frames; index 1401 is frame 700 of the second channel and the
    // only sample that is not zero.
    for (const auto* name : { "nan.wav", "inf.wav" })
    {
        juce::MemoryOutputStream samples;
        for (int i = 0; i < 2000; ++i)
            samples.writeFloat (i != 1401 ? 0.0f : juce::String (name) == "nan.wav" ? std::nanf ("") : HUGE_VALF);
        test::writeBytes (folder.file (name), test::riffWave ({ test::formatFields (3, 2, 8, 32), test::chunk ("data", samples.getMemoryBlock()) }));
    }

    // Files whose frames are never reached report Cannot read; files that open but whose frames
    // can't be turned into samples report Cannot decode. Either way only the file name appears,
    // never its folder.
    const struct
    {
        juce::String name, error;
    } cases[] = {
        { "empty.wav", "Cannot read file: empty.wav" },
        { "text.wav", "Cannot read file: text.wav" },
        { "x.wav", "Cannot read file: x.wav" },
        { "missing.wav", "Cannot read file: missing.wav" },
        { "nodata.wav", "Cannot read file: nodata.wav" },
        // Headers that claim frames of which the file holds not a single whole one.
        { "noframe.wav", "Cannot decode file: noframe.wav" },
        { "streamedempty.wav", "Cannot decode file: streamedempty.wav" },
        { "noframe.aiff", "Cannot decode file: noframe.aiff" },
        // The framework's FLAC reader would hand back silence for these.
        { "damaged.flac", "Cannot decode file: damaged.flac" },
        { "cut.flac", "Cannot decode file: cut.flac" },
        { "1441x32.wav", "Cannot decode file: 1441x32.wav" },
        { "3000x16.wav", "Cannot decode file: 3000x16.wav" },
        { "1500x32.aiff", "Cannot decode file: 1500x32.aiff" },
        { "4bit.wav", "Cannot decode file: 4bit.wav" },
        { "12bit.wav", "Cannot decode file: 12bit.wav" },
        { "20bit.wav", "Cannot decode file: 20bit.wav" },
        { "4bit.aiff", "Cannot decode file: 4bit.aiff" },
        { "12bit.aiff", "Cannot decode file: 12bit.aiff" },
        { "20bit.aiff", "Cannot decode file: 20bit.aiff" },
        { "1bit.aiff", "Cannot decode file: 1bit.aiff" },
        { "byterate1440.wav", "Cannot decode file: byterate1440.wav" },
        { "byterate9.wav", "Cannot decode file: byterate9.wav" },
        { "float8.wav", "Cannot decode file: float8.wav" },
        { "float16.wav", "Cannot decode file: float16.wav" },
        { "float24.wav", "Cannot decode file: float24.wav" },
        { "extensiblefloat16.wav", "Cannot decode file: extensiblefloat16.wav" },
        { "fl32at16.aiff", "Cannot decode file: fl32at16.aiff" },
        { "ulaw.aiff", "Cannot read file: ulaw.aiff" },
        { "ima4.aiff", "Cannot read file: ima4.aiff" },
        { "fl64.aiff", "Cannot read file: fl64.aiff" },
        { "nan.wav", "Cannot decode file: nan.wav" },
        { "inf.wav", "Cannot decode file: inf.wav" },
    };
    for (const auto& c : cases)
    {
        const auto d = decode (processor, folder.file (c.name));
        EXPECT_EQ (d.audio, nullptr) << c.name;
        EXPECT_EQ (d.error, c.error);
        EXPECT_EQ (d.bits, 32) << c.name; // nothing else is written on failure
        EXPECT_TRUE (d.info.isEmpty()) << c.name;
        EXPECT_EQ (processor.getProgress(), 0.0f) << c.name; // not a block was read, or not handed on
    }
}

// Whatever chunks surround the frames, and however a copy cut the last of them short, whole audio
// loads exactly as it does without them: the reader never meets them.
TEST (FileDecoding, WholeAudioLoadsWhateverChunksSurroundIt)
{
    QuorvelAudioProcessor processor;
    test::TempFolder folder;
    // Channel 0 holds i × 29 - 14000 and channel 1 holds -i × 31, both within 16 bits (-14000 to
    // 14971 and 0 to -30969), written little-endian for the WAV cases.
    juce::MemoryOutputStream ramp;
    for (int i = 0; i < 1000; ++i)
        ramp.writeShort (static_cast<short> (i * 29 - 14000)), ramp.writeShort (static_cast<short> (-i * 31));
    const auto littleEndian = ramp.getMemoryBlock();
    auto bigEndian = littleEndian;
    // Swapping each byte pair gives the same codes big-endian, for the AIFF cases.
    for (size_t i = 0; i + 1 < bigEndian.getSize(); i += 2)
        std::swap (bigEndian[i], bigEndian[i + 1]);
    const auto format = test::wavFormat (2, 16);
    const auto data = test::chunk ("data", littleEndian);
    const auto common = test::aiffCommon (2, 1000, 16);
    const auto sound = test::aiffSoundData (bigEndian);

    juce::MemoryOutputStream cues; // three cue points
    cues.writeInt (3);
    for (int i = 0; i < 3; ++i)
        cues.writeInt (i + 1), cues.writeInt (i * 100), cues.write ("data", 4), cues.writeInt (0), cues.writeInt (0), cues.writeInt (i * 100);
    // Each label holds a 4-byte cue id, the text and its terminating zero: 4 + 9 + 1 = 14 and 4 +
    // 6 + 1 = 11 bytes.
    const auto labels = test::chunk ("LIST", test::join ({ test::Bytes ("adtl", 4), test::chunk ("labl", test::Bytes ("\1\0\0\0Verse one\0", 14)),
                                                           test::chunk ("labl", test::Bytes ("\2\0\0\0Chorus\0", 11)) }));
    const auto info = test::chunk ("LIST", test::join ({ test::Bytes ("INFO", 4), test::chunk ("INAM", test::Bytes ("Song\0", 5)),
                                                         test::chunk ("ISFT", test::Bytes ("Lavf59.27.100\0", 14)) }));
    // A tag in the last bytes of the body sends the framework's parser past its buffer.
    auto category = test::zeros (4 + 51);
    category[4 + 50] = 'A';
    juce::MemoryOutputStream markers; // claims 65535 markers, holds one
    markers.writeShortBigEndian (static_cast<short> (0xffff));
    // The one marker held: id 1, position 0, and a name of one character after its length byte.
    markers.writeShortBigEndian (1), markers.writeIntBigEndian (0), markers.writeByte (1), markers.writeByte ('M');
    const auto mark = test::chunk ("MARK", markers.getMemoryBlock(), true);
    // A ds64 data size near 2^63.
    auto hugeRf64 = test::join ({ test::Bytes ("RF64\xff\xff\xff\xffWAVEds64\x1c\0\0\0", 20), test::zeros (28), format,
                                  test::chunk ("data", littleEndian, false, 0xffffffffu) });
    // Offsets 20 and 28 are the RIFF size and data size in the ds64 body, each overwritten with
    // these 8 bytes; the data chunk's own size is all ones, which defers to ds64.
    hugeRf64.copyFrom ("\xfe\xff\xff\xff\xff\xff\xff\x7f", 20, 8);
    hugeRf64.copyFrom ("\xfe\xff\xff\xff\xff\xff\xff\x7f", 28, 8);
    // A recorder that never came back to fill in the form's size.
    auto riffZero = test::riffWave ({ format, data });
    // Bytes 4 to 7 are the RIFF size field.
    riffZero.copyFrom ("\0\0\0\0", 4, 4);
    // A writer streaming to a pipe: the form's, the frame count's and the sound data's sizes all ones.
    auto streamedAiff = test::formAiff ({ test::aiffCommon (2, 0xffffffffu, 16), sound });
    // Offset 4 is the FORM size; 12 + COMM size + 4 lands on the size field of the SSND chunk,
    // past the 12-byte FORM header, the whole COMM chunk and SSND's 4-byte id.
    for (const int offset : { 4, 12 + static_cast<int> (common.getSize()) + 4 })
        streamedAiff.copyFrom ("\xff\xff\xff\xff", offset, 4);
    // The same samples as big-endian integers 24 and 32 bits wide, AIFF-C naming them in24 and in32.
    const auto widened = [&] (size_t lowBytes)
    {
        juce::MemoryOutputStream out;
        for (size_t i = 0; i < bigEndian.getSize(); i += 2)
            out.write (static_cast<const char*> (bigEndian.getData()) + i, 2), out.writeRepeatedByte (0, lowBytes);
        return test::aiffSoundData (out.getMemoryBlock());
    };

    // cueshort, smplcut and labelcut lose the end of the chunk after the data; cueclaims,
    // adtlclaims and instclaims declare sizes far past the file's end; byterate.wav gives 4 bytes
    // for 2 channels under an out-of-range depth, which sizes its frames as 16-bit stereo.
    const struct
    {
        juce::String name;
        test::Bytes bytes;
        juce::int64 cut; // bytes dropped from the end
        // The container depth expected back in d.bits; only in24 and in32 differ from 16.
        int bits = 16;
    } cases[] = {
        { "plain.wav", test::riffWave ({ format, data }), 0 },
        { "info.wav", test::riffWave ({ info, format, test::chunk ("bext", test::zeros (602)), data, labels }), 0 },
        { "cueshort.wav", test::riffWave ({ format, data, test::chunk ("cue ", cues.getMemoryBlock()) }), 10 },
        { "smplcut.wav", test::riffWave ({ format, data, test::chunk ("smpl", test::zeros (60)) }), 30 },
        { "labelcut.wav", test::riffWave ({ format, data, labels }), 12 },
        { "cueclaims.wav", test::riffWave ({ format, data, test::chunk ("cue ", test::zeros (4), false, 0xfffffff0u) }), 0 },
        { "adtlclaims.wav", test::riffWave ({ format, data, test::chunk ("LIST", test::Bytes ("adtl", 4), false, 1000) }), 0 },
        { "byterate.wav", test::riffWave ({ test::formatFields (1, 2, 4, 0xffff), data }), 0 },
        { "huge.rf64.wav", hugeRf64, 0 },
        { "plain.aiff", test::formAiff ({ common, sound }), 0 },
        { "apple.aiff", test::formAiff ({ common, test::chunk ("basc", test::zeros (84), true), test::chunk ("cate", category, true), sound }), 0 },
        { "markers.aiff", test::formAiff ({ common, mark, mark, sound }), 0 },
        { "instclaims.aiff", test::formAiff ({ common, sound, test::chunk ("INST", test::zeros (20), true, 0x7ffffff0u) }), 0 },
        { "riffzero.wav", riffZero, 0 },
        { "streamed.aiff", streamedAiff, 0 },
        { "in24.aiff", test::formAiff ({ test::aiffCommon (2, 1000, 24, "in24"), widened (1) }, "AIFC"), 0, 24 },
        { "in32.aiff", test::formAiff ({ test::aiffCommon (2, 1000, 32, "in32"), widened (2) }, "AIFC"), 0, 32 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        const auto d = decodeBytes (processor, folder.file (c.name), c.bytes, c.cut);
        ASSERT_NE (d.audio, nullptr) << d.error;
        ASSERT_EQ (d.audio->channels.size(), 2u);
        ASSERT_EQ (d.audio->channels[0].size(), 1000u);
        for (int i = 0; i < 1000; ++i)
        {
            // Exact equality holds because every code is an integer of magnitude below 2^15 scaled
            // by 32768.
            ASSERT_EQ (d.audio->channels[0][(size_t) i] * 32768.0f, static_cast<float> (i * 29 - 14000)) << i;
            ASSERT_EQ (d.audio->channels[1][(size_t) i] * 32768.0f, static_cast<float> (-i * 31)) << i;
        }
        EXPECT_EQ (d.bits, c.bits);
    }
}

// AIFF-C's unsigned bytes ('raw ') load as the 8-bit WAV of the same bytes does, every code in place.
TEST (FileDecoding, UnsignedAiffBytesLoadAsAnEightBitWav)
{
    QuorvelAudioProcessor processor;
    test::TempFolder folder;
    // Channel 0 holds byte i and channel 1 byte 255 - i, so both channels cover all 256 codes.
    test::Bytes bytes (2 * 256);
    for (size_t i = 0; i < 256; ++i)
        bytes[2 * i] = static_cast<char> (i), bytes[2 * i + 1] = static_cast<char> (255 - i);
    const auto wavFile = folder.file ("u8.wav"), aiffFile = folder.file ("raw.aiff");
    ASSERT_TRUE (test::writeBytes (wavFile, test::riffWave ({ test::wavFormat (2, 8), test::chunk ("data", bytes) })));
    // The same interleaved bytes go into an 8-bit WAV, whose samples are unsigned, for comparison.
    ASSERT_TRUE (test::writeBytes (aiffFile, test::formAiff ({ test::aiffCommon (2, 256, 8, "raw "), test::aiffSoundData (bytes) }, "AIFC")));

    const auto wav = decode (processor, wavFile);
    const auto d = decode (processor, aiffFile);
    ASSERT_NE (wav.audio, nullptr) << wav.error;
    ASSERT_NE (d.audio, nullptr) << d.error;
    EXPECT_EQ (d.audio->channels, wav.audio->channels);
    ASSERT_EQ (d.audio->channels[0].size(), 256u);
    for (int i = 0; i < 256; ++i)
    {
        // Unsigned bytes centre on 128: byte 0 loads as -1.0 and byte 255 as 127/128, which is
        // channel 1 at i = 0.
        ASSERT_EQ (d.audio->channels[0][(size_t) i] * 128.0f, static_cast<float> (i - 128)) << i;
        ASSERT_EQ (d.audio->channels[1][(size_t) i] * 128.0f, static_cast<float> (127 - i)) << i;
    }
    EXPECT_EQ (d.bits, 8);
    // The info lines match too, so the AIFF-C reports 8 bits just as the WAV does.
    EXPECT_EQ (d.info, wav.info);
}

// A tag after the last frame (ID3v1, APEv2 with or without its header) is no damage once every
// sample the stream declares has decoded intact; a damaged or missing frame before it still is.
TEST (FileDecoding, TagsAfterAFlacStreamLeaveItWhole)
{
    QuorvelAudioProcessor processor;
    test::TempFolder folder;
    constexpr int frames = 20000; // several FLAC frames
    const auto source = folder.file ("ramp.wav"), encoded = folder.file ("ramp.flac");
    test::Bytes stream;
    ASSERT_TRUE (test::writeRawWav (source, indexRamp (2, frames), 44100.0, 16, false));
    // The FLAC stream comes from ffmpeg, and the test is skipped when it can't run.
    if (! test::runFfmpeg ({ "-i", source.getFullPathName(), "-c:a", "flac", encoded.getFullPathName() }))
        GTEST_SKIP() << "ffmpeg with a FLAC encoder is not installed";
    ASSERT_TRUE (encoded.loadFileAsData (stream));

    auto id3v1 = test::zeros (128);
    // An ID3v1 tag is 128 bytes beginning with TAG; all but the title here are zeros.
    id3v1.copyFrom ("TAGSong", 0, 7);
    const auto apeTag = [] (bool withHeader)
    {
        juce::MemoryOutputStream item;
        // One APEv2 item: value length 4, flags 0, then the key with its zero terminator and the
        // value.
        item.writeInt (4), item.writeInt (0), item.write ("Title\0Song", 10);
        const auto edge = [&] (bool isHeader)
        {
            juce::MemoryOutputStream out;
            out.write ("APETAGEX", 8);
            out.writeInt (2000);
            out.writeInt (static_cast<int> (item.getDataSize() + 32)); // the items and the footer
            out.writeInt (1);
            out.writeInt (static_cast<int> ((withHeader ? 0x80000000u : 0u) | (isHeader ? 0x20000000u : 0u)));
            out.writeInt64 (0);
            return out.getMemoryBlock();
        };
        // With a header the tag reads header, items, footer; without one, items and footer only.
        return test::join ({ withHeader ? edge (true) : test::Bytes(), item.getMemoryBlock(), edge (false) });
    };
    auto damagedLast = stream;
    damagedLast[stream.getSize() - 3] ^= 0x10; // the last frame's last byte before its checksum
    auto cut = stream;
    // Dropping the last 10 bytes cuts into the final frame, its checksum included.
    cut.setSize (stream.getSize() - 10);

    // Only trailing tags may follow an intact stream; a damaged or cut last frame is refused
    // whichever tag comes after it.
    const struct
    {
        juce::String name;
        test::Bytes bytes;
        bool loads;
    } cases[] = {
        { "id3v1.flac", test::join ({ stream, id3v1 }), true },
        { "ape.flac", test::join ({ stream, apeTag (true) }), true },
        { "apefooter.flac", test::join ({ stream, apeTag (false) }), true },
        { "apeid3v1.flac", test::join ({ stream, apeTag (true), id3v1 }), true },
        { "damagedlast.flac", test::join ({ damagedLast, id3v1 }), false },
        { "cut.flac", test::join ({ cut, id3v1 }), false },
        { "cutape.flac", test::join ({ cut, apeTag (true) }), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        const auto d = decodeBytes (processor, folder.file (c.name), c.bytes, 0);
        if (! c.loads)
        {
            EXPECT_EQ (d.audio, nullptr);
            EXPECT_EQ (d.error, "Cannot decode file: " + c.name);
            continue;
        }
        ASSERT_NE (d.audio, nullptr) << d.error;
        ASSERT_EQ (d.audio->channels.size(), 2u);
        for (int ch = 0; ch < 2; ++ch)
        {
            ASSERT_EQ (d.audio->channels[(size_t) ch].size(), static_cast<size_t> (frames));
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ (d.audio->channels[(size_t) ch][(size_t) i] * 32768.0f, static_cast<float> ((i + 7 * ch) % 30000 - 15000))
                    << "channel " << ch << " frame " << i;
        }
        EXPECT_EQ (d.bits, 16);
    }
}

// Ogg Vorbis that a RIFF WAV carries, as sample libraries ship it, is decoded as the Ogg file.
TEST (FileDecoding, OggVorbisInsideAWavLoadsAsTheOggFile)
{
    QuorvelAudioProcessor processor;
    test::TempFolder folder;
    const auto ogg = folder.file ("song.ogg");
    juce::MemoryBlock stream;
    ASSERT_TRUE (test::writeAudioFile (ogg, test::makeSine (2, 20000, 44100.0), 44100.0, 16) && ogg.loadFileAsData (stream));
    const auto wrapped = folder.file ("wrapped.wav");
    // A 40-byte LIST chunk precedes the format chunk, whose format code is 0x674f, and the data
    // chunk holds the Ogg file's bytes unchanged.
    ASSERT_TRUE (test::writeBytes (wrapped, test::riffWave ({ test::chunk ("LIST", test::zeros (40)), test::formatFields (0x674f, 2, 4, 16),
                                                              test::chunk ("data", stream) })));

    // The plain Ogg file, decoded with the same processor, supplies the expected samples.
    const auto expected = decode (processor, ogg);
    const auto d = decode (processor, wrapped);
    ASSERT_NE (expected.audio, nullptr) << expected.error;
    ASSERT_NE (d.audio, nullptr) << d.error;
    // Every channel must match the direct decode sample for sample.
    EXPECT_EQ (d.audio->channels, expected.audio->channels);
}

// A chain of Ogg Vorbis links loads whole when every link has the first one's shape; otherwise
// the reader would read the later links wrongly (or crash), so the file is refused.
TEST (FileDecoding, ChainedOggLoadsOnlyWhenItsLinksAgree)
{
    QuorvelAudioProcessor processor;
    test::TempFolder folder;
    const struct
    {
        juce::String name;
        std::vector<test::Link> links;
        int frames; // 0: refused
    } cases[] = {
        { "agree.ogg", { { 2, 44100.0 }, { 2, 44100.0 } }, 2 * 4410 },
        { "stereothenmono.ogg", { { 2, 44100.0 }, { 1, 44100.0 } }, 0 },
        { "monothenstereo.ogg", { { 1, 44100.0 }, { 2, 44100.0 } }, 0 },
        { "halfrate.ogg", { { 2, 44100.0 }, { 2, 22050.0 } }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        // chain builds the linked file from each link's channel count and rate; an empty result
        // means it couldn't be built, and the test is skipped.
        const auto bytes = test::chain (c.links);
        if (bytes.isEmpty())
            GTEST_SKIP() << "ffmpeg with a Vorbis encoder is not installed";
        const auto file = folder.file (c.name);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto d = decode (processor, file);
        if (c.frames == 0)
        {
            EXPECT_EQ (d.audio, nullptr);
            EXPECT_EQ (d.error, "Cannot decode file: " + c.name);
            continue;
        }
        ASSERT_NE (d.audio, nullptr) << d.error;
        EXPECT_EQ (d.audio->channels.size(), 2u);
        EXPECT_EQ (d.audio->channels[0].size(), static_cast<size_t> (c.frames));
    }
}

// The widest frames the reader converts still load, every channel in place: the limit is the
// reader's buffer, not a channel count.
TEST (FileDecoding, TheWidestFramesTheReaderConvertsLoad)
{
    QuorvelAudioProcessor processor;
    test::TempFolder folder;
    const struct
    {
        juce::String name;
        int channels, bits;
    } cases[] = { { "1440x32.wav", 1440, 32 }, { "1920x24.wav", 1920, 24 }, { "2880x16.aiff", 2880, 16 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        juce::AudioBuffer<float> ramp (c.channels, 3);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < 3; ++i)
                ramp.setSample (ch, i, static_cast<float> (ch + 1000 * i) / 8192.0f);
        const auto file = folder.file (c.name);
        if (c.name.endsWith ("wav"))
        {
            ASSERT_TRUE (test::writeRawWav (file, ramp, 44100.0, c.bits, false));
        }
        else
        {
            juce::MemoryOutputStream frames; // big-endian 16-bit; the framework's writer takes 256 channels at most
            for (int i = 0; i < 3; ++i)
                for (int ch = 0; ch < c.channels; ++ch)
                    frames.writeShortBigEndian (static_cast<short> (ramp.getSample (ch, i) * 32768.0f));
            ASSERT_TRUE (test::writeBytes (file, test::formAiff ({ test::aiffCommon (c.channels, 3, 16),
                                                                   test::aiffSoundData (frames.getMemoryBlock()) })));
        }

        const auto d = decode (processor, file);
        ASSERT_NE (d.audio, nullptr) << d.error;
        ASSERT_EQ (d.audio->channels.size(), static_cast<size_t> (c.channels));
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < 3; ++i)
                ASSERT_EQ (d.audio->channels[(size_t) ch][(size_t) i], ramp.getSample (ch, i)) << "channel " << ch;
    }
}

// With two data chunks the reader reads the last one; that one's length counts.
TEST (FileDecoding, TheDataChunkTheReaderReadsDecidesTheLength)
{
    QuorvelAudioProcessor processor;
    test::TempFolder folder;
    juce::MemoryOutputStream ramp;
    // Codes i + 1 and -i - 1 are never zero, and reading the first chunk would give 9 where
    // channel 1 expects -1.
    for (int i = 0; i < 1000; ++i)
        ramp.writeShort (static_cast<short> (i + 1)), ramp.writeShort (static_cast<short> (-i - 1));
    const auto second = test::chunk ("data", ramp.getMemoryBlock());
    const auto format = test::wavFormat (2, 16);

    // secondcut.wav drops 37 = 9 × 4 + 1 bytes, losing 9 whole frames and one byte of a tenth, so
    // 990 of the second chunk's 1000 frames remain; firstempty.wav's first data chunk has no
    // bytes.
    const struct
    {
        juce::String name;
        test::Bytes bytes;
        juce::int64 cut; // bytes dropped from the end
        int frames;
    } cases[] = {
        { "secondcut.wav", test::riffWave ({ format, test::chunk ("data", test::pcm16 ({ 9, 9, 9, 9 })), second }), 10 * 4 - 3, 990 },
        { "firstempty.wav", test::riffWave ({ format, test::chunk ("data", {}), second }), 0, 1000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        const auto d = decodeBytes (processor, folder.file (c.name), c.bytes, c.cut);
        ASSERT_NE (d.audio, nullptr) << d.error;
        ASSERT_EQ (d.audio->channels[0].size(), static_cast<size_t> (c.frames));
        for (int i = 0; i < c.frames; ++i)
        {
            ASSERT_EQ (d.audio->channels[0][(size_t) i] * 32768.0f, static_cast<float> (i + 1)) << i;
            ASSERT_EQ (d.audio->channels[1][(size_t) i] * 32768.0f, static_cast<float> (-i - 1)) << i;
        }
    }
}

TEST (FileDecoding, APendingRequestStopsItBeforeTheFirstBlock)
{
    QuorvelAudioProcessor processor;
    test::TempFolder folder;
    const auto file = folder.file ("a.wav");
    ASSERT_TRUE (test::writeAudioFile (file, test::makeSine (2, 1000, 44100.0), 44100.0, 16));

    // The worker is parked and a request marked pending before the call, so decodeFile should
    // leave by throwing something not derived from std::exception.
    Access::parkWorker (processor);
    Access::setWorkPending (processor, true);
    Decoded d;
    bool superseded = false;
    try
    {
        d.audio = Access::decodeFile (processor, file, d.bits, d.isFloat, d.info, d.error);
    }
    catch (const std::exception&)
    {
        FAIL() << "cancellation must not look like an error";
    }
    catch (...)
    {
        superseded = true;
    }
    EXPECT_TRUE (superseded);
    // Nothing reaches the outputs and no progress is reported before the throw.
    EXPECT_EQ (d.bits, 32);
    EXPECT_TRUE (d.info.isEmpty() && d.error.isEmpty());
    EXPECT_EQ (processor.getProgress(), 0.0f);
}

TEST (FormatDuration, MinutesAndTwoDigitSeconds)
{
    // Seconds are truncated, not rounded: 59.99 gives 0:59 and 205.7 gives 3:25. Minutes never
    // roll into hours, so 36005 s is 600:05; negative and NaN input give 0:00.
    const struct
    {
        double seconds;
        const char* text;
    } cases[] = {
        { 0.0, "0:00" }, { -5.0, "0:00" }, { std::nan (""), "0:00" }, { 59.99, "0:59" },
        { 60.0, "1:00" }, { 205.7, "3:25" }, { 3600.0, "60:00" }, { 36005.0, "600:05" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatDuration (c.seconds), c.text) << c.seconds;
}

TEST (WaveformOverview, SilenceIsAllZeros)
{
    Audio silence;
    silence.channels.assign (2, std::vector<float> (5000, 0.0f));
    // Silence has no peak to scale by, yet the result is 1200 zeros, as it is for Audio with no
    // channels.
    EXPECT_EQ (makeWaveformOverview (silence), std::vector<float> (1200, 0.0f));
    EXPECT_EQ (makeWaveformOverview (Audio {}), std::vector<float> (1200, 0.0f));
}

TEST (WaveformOverview, ShortSignalsGiveOneSamplePerPoint)
{
    Audio audio;
    audio.channels = { { 0.25f, -0.5f, 0.125f } };
    // With fewer samples than points each sample gets its own point, scaled so the largest
    // magnitude is 1: 0.25, 0.5 and 0.125 over 0.5 give 0.5, 1 and 0.25, and the other 1197 points
    // stay 0.
    const auto out = makeWaveformOverview (audio);
    ASSERT_EQ (out.size(), 1200u);
    EXPECT_EQ (out[0], 0.5f);
    EXPECT_EQ (out[1], 1.0f);
    EXPECT_EQ (out[2], 0.25f);
    for (size_t k = 3; k < out.size(); ++k)
        ASSERT_EQ (out[k], 0.0f) << k;
}

TEST (WaveformOverview, BucketPeaksOfTheMonoMixAndAnIgnoredTail)
{
    // 2401 samples: buckets of 2, so the last sample is never looked at.
    Audio audio;
    // 2401 / 1200 is 2 by integer division, so 1200 buckets cover samples 0 to 2399.
    audio.channels.assign (2, std::vector<float> (2401, 0.0f));
    audio.channels[0][10] = 0.5f;  // bucket 5
    audio.channels[1][11] = -0.1f; // same bucket, smaller after the mix
    audio.channels[0][400] = 0.2f; // bucket 200
    audio.channels[1][400] = 0.2f;
    audio.channels[0][2400] = 1.0f; // the tail
    // Bucket 5's mixed peak is the largest and becomes 1; bucket 200's mixed peak stands at 0.8 of
    // it, the value written as 0.2 / 0.25.
    const auto out = makeWaveformOverview (audio);
    EXPECT_EQ (out[5], 1.0f);
    EXPECT_EQ (out[200], 0.2f / 0.25f);
    // Nothing exceeds 1 and the last point is 0, so sample 2400's full-scale value reached no
    // bucket.
    EXPECT_EQ (*std::max_element (out.begin(), out.end()), 1.0f);
    EXPECT_EQ (out[1199], 0.0f);
}

} // namespace
} // namespace quorvel
