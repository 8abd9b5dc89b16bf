// The framework's readers made from a view of a file: beyond 4 GB of frames the view is an RF64
// whose sizes the reader takes whole.

#include "decoding/ReaderView.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvel {
namespace {

// 5 GB that read as a rising byte count, without being held anywhere.
class CountingStream : public juce::InputStream
{
public:
    juce::int64 getTotalLength() override { return total; }
    bool isExhausted() override { return position >= total; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 p) override
    {
        position = juce::jlimit<juce::int64> (0, total, p);
        return true;
    }
    int read (void* destination, int maxBytes) override
    {
        const auto n = static_cast<int> (std::min<juce::int64> (maxBytes, total - position));
        for (int i = 0; i < n; ++i)
            static_cast<juce::uint8*> (destination)[i] = static_cast<juce::uint8> (position + i);
        position += n;
        return n;
    }

    static constexpr juce::int64 total = 5'000'000'000;

private:
    juce::int64 position = 0;
};

TEST (ReaderView, FramesBeyondFourGigabytesReadAsRf64)
{
    ChunkWalk walk;
    walk.found = true;
    walk.format.samples = FrameFormat::Samples::integer;
    walk.format.channels = 2;
    walk.format.bitsPerSample = 16;
    walk.format.bytesPerFrame = 4;
    walk.format.sampleRate.append ("\x44\xac\0\0", 4);
    walk.sampleData = { 100, CountingStream::total };
    walk.claimedDataBytes = CountingStream::total;
    ASSERT_EQ (judgeFrames (walk), FrameVerdict::decodable);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (makeReaderView (std::make_unique<CountingStream>(), walk, false).release(), true));
    ASSERT_NE (reader, nullptr);
    const auto frames = (CountingStream::total - 100) / 4;
    EXPECT_EQ (reader->lengthInSamples, frames);
    EXPECT_EQ (reader->sampleRate, 44100.0);

    // The last frame is the file's last four bytes.
    int left = 0, right = 0;
    int* channels[] = { &left, &right };
    ASSERT_TRUE (reader->read (channels, 2, frames - 1, 1, false));
    const auto byteAt = [] (juce::int64 offset) { return static_cast<juce::uint8> (offset); };
    const auto first = 100 + 4 * (frames - 1);
    EXPECT_EQ (left, static_cast<juce::int16> (byteAt (first) | byteAt (first + 1) << 8) * 65536);
    EXPECT_EQ (right, static_cast<juce::int16> (byteAt (first + 2) | byteAt (first + 3) << 8) * 65536);
}

} // namespace
} // namespace quorvel
