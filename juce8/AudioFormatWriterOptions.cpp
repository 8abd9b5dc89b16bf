/*
 * Adds an options-based createWriterFor that sends 32-bit integral requests to its own PCM WAV
 * writer and everything else to JUCE's writer. Int32WavWriter writes its header at the stream's
 * starting position when built. Each write call appends interleaved little-endian samples and
 * counts the data bytes. flush and the destructor go back and rewrite the header with those
 * counts. The channel mask comes from the canonical layout for the bare channel count.
 */
#include "juce8/AudioFormatWriterOptions.h"

#include <cstdint>
#include <limits>

namespace juce8 {
namespace {

// The channel layouts JUCE's own WAV writer assumes for a bare channel count.
juce::AudioChannelSet canonicalWavChannelSet (int numChannels)
{
    using Set = juce::AudioChannelSet;
    // E.g. 6 channels give 5.1; 9 give a discrete set, whose mask is 0.
    switch (numChannels)
    {
        case 1: return Set::mono();
        case 2: return Set::stereo();
        case 3: return Set::createLCR();
        case 4: return Set::quadraphonic();
        case 5: return Set::create5point0();
        case 6: return Set::create5point1();
        case 7: return Set::create7point0SDDS();
        case 8: return Set::create7point1SDDS();
        default: return Set::discreteChannels (numChannels);
    }
}

// Sets bit (type - 1) for each speaker type from left through topRearRight; stereo (left 1, right
// 2) gives 0b11, and discrete layouts give 0.
std::uint32_t wavChannelMask (const juce::AudioChannelSet& layout)
{
    if (layout.isDiscreteLayout())
        return 0;

    std::uint32_t mask = 0;
    for (auto type : layout.getChannelTypes())
        if (type >= juce::AudioChannelSet::left && type <= juce::AudioChannelSet::topRearRight)
            mask |= std::uint32_t { 1 } << (static_cast<int> (type) - 1);
    return mask;
}

// 32-bit integer PCM: RIFF/WAVE with a plain format chunk for one or two channels and the
// extensible one (PCM sub-format) beyond that. Sizes are filled in when the writer closes.
class Int32WavWriter final : public juce::AudioFormatWriter
{
public:
    // The header is written here with zero sizes; headerPosition lets later rewrites seek back to
    // it.
    Int32WavWriter (juce::OutputStream* out, double rate, const juce::AudioChannelSet& layout)
        : juce::AudioFormatWriter (out, "WAV file", rate, layout, 32),
          extensible (layout.size() > 2),
          channelMask (wavChannelMask (layout)),
          headerPosition (out->getPosition())
    {
        headerOk = writeHeader();
    }

    // Final rewrite with the real sizes; its result can't be reported.
    ~Int32WavWriter() override { writeHeader(); }

    bool write (const int** data, int numSamples) override
    {
        // After any failure, and when the first header didn't write, every later call refuses.
        if (failed || ! headerOk || numSamples < 0)
            return false;

        const auto frameBytes = static_cast<std::uint64_t> (numChannels) * 4;
        // Checked before any byte goes out, so an oversize block is refused whole; stereo frames
        // take 8 bytes.
        if (dataBytes + frameBytes * static_cast<std::uint64_t> (numSamples) > maxDataBytes())
            return fail();

        // Converting 4096 frames at a time bounds scratch, e.g. 32 KiB for stereo.
        constexpr int framesPerPiece = 4096;
        scratch.ensureSize (static_cast<size_t> (frameBytes) * framesPerPiece);

        for (int start = 0; start < numSamples; start += framesPerPiece)
        {
            const int count = juce::jmin (framesPerPiece, numSamples - start);
            auto* bytes = static_cast<std::uint8_t*> (scratch.getData());

            for (int i = start; i < start + count; ++i)
                for (unsigned int c = 0; c < numChannels; ++c)
                {
                    // A null channel writes silence; the shifts give little-endian bytes whatever
                    // the host's order.
                    const auto value = static_cast<std::uint32_t> (data[c] != nullptr ? data[c][i] : 0);
                    *bytes++ = static_cast<std::uint8_t> (value);
                    *bytes++ = static_cast<std::uint8_t> (value >> 8);
                    *bytes++ = static_cast<std::uint8_t> (value >> 16);
                    *bytes++ = static_cast<std::uint8_t> (value >> 24);
                }

            const auto pieceBytes = frameBytes * static_cast<std::uint64_t> (count);
            if (! output->write (scratch.getData(), static_cast<size_t> (pieceBytes)))
                return fail();

            dataBytes += pieceBytes;
        }

        return true;
    }

    // Rewriting the header leaves the stream just after it, so the end position is restored for
    // later writes to append.
    bool flush() override
    {
        const auto end = output->getPosition();
        return writeHeader() && output->setPosition (end);
    }

private:
    const bool extensible;
    const std::uint32_t channelMask;
    const juce::int64 headerPosition;
    std::uint64_t dataBytes = 0;
    bool headerOk = false, failed = false;
    juce::MemoryBlock scratch;

    // 16 bytes for a plain PCM format chunk, 40 for the extensible one (16, a 2-byte extension
    // size and 22 bytes).
    std::uint32_t formatChunkSize() const { return extensible ? 40u : 16u; }

    // RIFF sizes are 32-bit; keep the whole file below 4 GiB.
    std::uint64_t maxDataBytes() const
    {
        // Takes the RIFF-counted header bytes and one more off UINT32_MAX: plain gives 4294967295
        // - 36 - 1 = 4294967258, extensible 4294967295 - 60 - 1 = 4294967234.
        return std::numeric_limits<std::uint32_t>::max() - (4u + 8u + formatChunkSize() + 8u) - 1u;
    }

    bool fail()
    {
        failed = true;
        return false;
    }

    bool writeHeader()
    {
        auto& out = *output;
        // Seeks only when not already there; a failed seek writes nothing.
        if (out.getPosition() != headerPosition && ! out.setPosition (headerPosition))
            return false;

        const auto blockAlign = static_cast<int> (numChannels * 4);
        // Everything after the RIFF size field; e.g. plain stereo with 8000 data bytes gives 36 +
        // 8000 = 8036.
        const auto riffSize = 4u + 8u + formatChunkSize() + 8u + static_cast<std::uint32_t> (dataBytes);

        // The && chain stops at the first failed write; byte rate is blockAlign × rate, e.g. 8 ×
        // 48000 = 384000.
        bool ok = out.write ("RIFF", 4) && out.writeInt (static_cast<int> (riffSize)) && out.write ("WAVE", 4)
               && out.write ("fmt ", 4) && out.writeInt (static_cast<int> (formatChunkSize()))
               && out.writeShort (static_cast<short> (extensible ? 0xfffe : 1))
               && out.writeShort (static_cast<short> (numChannels))
               && out.writeInt (static_cast<int> (sampleRate))
               && out.writeInt (static_cast<int> (blockAlign * sampleRate))
               && out.writeShort (static_cast<short> (blockAlign))
               && out.writeShort (32);

        if (ok && extensible)
        {
            static const std::uint8_t pcmGuidTail[] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                        0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
            // 22 counts the bytes after it (2 valid-bits, 4 mask, 16 sub-format); the sub-format
            // is the short 1 followed by the 14-byte tail.
            ok = out.writeShort (22) && out.writeShort (32) && out.writeInt (static_cast<int> (channelMask))
              && out.writeShort (1) && out.write (pcmGuidTail, sizeof (pcmGuidTail));
        }

        return ok && out.write ("data", 4) && out.writeInt (static_cast<int> (dataBytes));
    }
};

} // namespace

std::unique_ptr<juce::AudioFormatWriter> WavAudioFormat::createWriterFor (std::unique_ptr<juce::OutputStream>& streamToWriteTo,
                                                                          const AudioFormatWriterOptions& options)
{
    const int bits = options.getBitsPerSample();
    const int channels = options.getNumChannels();
    const double rate = options.getSampleRate();

    // !(rate > 0.0) also rejects NaN; the bit depth must be one JUCE's WAV format offers.
    if (streamToWriteTo == nullptr || channels < 1 || ! (rate > 0.0) || ! getPossibleBitDepths().contains (bits))
        return nullptr;

    std::unique_ptr<juce::AudioFormatWriter> writer;

    // Automatic and floating-point 32-bit requests, and all other depths, go to JUCE's writer with
    // no metadata and quality 0.
    if (bits == 32 && options.getSampleFormat() == AudioFormatWriterOptions::SampleFormat::integral)
        writer = std::make_unique<Int32WavWriter> (streamToWriteTo.get(), rate, canonicalWavChannelSet (channels));
    else
        writer.reset (createWriterFor (streamToWriteTo.get(), rate, static_cast<unsigned int> (channels), bits, {}, 0));

    // The writer now deletes the stream when destroyed, so the unique_ptr must let go to avoid a
    // second delete.
    if (writer != nullptr)
        streamToWriteTo.release();

    return writer;
}

} // namespace juce8
