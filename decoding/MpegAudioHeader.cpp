/*
 * Turns a 32-bit MPEG audio frame header into its rate, channel count, samples per frame and frame
 * length, or into nothing. The header's fields are read by shift and mask, and the words with a
 * reserved or unusable value are rejected first. MPEG-2 and 2.5 select the lower bit-rate row and
 * derive their rates by shifting the MPEG-1 rates.
 */
#include "decoding/MpegAudioHeader.h"

namespace quorvel {

namespace {

// kbit/s by [low sampling frequency][layer - 1][index]; index 0 is free format, 15 invalid.
constexpr int bitRates[2][3][15] = {
    { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
      { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
      { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
    { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
      { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
      { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } }
};

constexpr int mpeg1SampleRates[3] = { 44100, 48000, 32000 };
// The value of the channel-mode field that means one channel; every other mode counts as two.
constexpr int monoMode = 3;

} // namespace

std::optional<MpegAudioHeader> parseMpegAudioHeader (std::uint32_t word) noexcept
{
    const auto field = [word] (int shift, std::uint32_t mask) { return static_cast<int> ((word >> shift) & mask); };
    const int version = field (19, 3); // 0: MPEG-2.5, 1: reserved, 2: MPEG-2, 3: MPEG-1
    const int layerBits = field (17, 3);
    const int bitRateIndex = field (12, 15);
    const int rateIndex = field (10, 3);
    // The top eleven bits must all be set. A reserved version, a reserved layer, a reserved rate,
    // or bit-rate index 15 or 0 is refused.
    if ((word & 0xffe00000u) != 0xffe00000u || version == 1 || layerBits == 0 || bitRateIndex == 15 || rateIndex == 3
        || bitRateIndex == 0)
        return std::nullopt;

    const int layer = 4 - layerBits;
    const int lowFrequency = version == 3 ? 0 : 1;
    const int rateShift = version == 3 ? 0 : (version == 2 ? 1 : 2);
    const int padding = field (9, 1);

    MpegAudioHeader header;
    // MPEG-2 halves the MPEG-1 rate and MPEG-2.5 quarters it, so 44100 becomes 22050 or 11025.
    header.sampleRate = mpeg1SampleRates[rateIndex] >> rateShift;
    header.numChannels = field (6, 3) == monoMode ? 1 : 2;
    const int bitRate = bitRates[lowFrequency][layer - 1][bitRateIndex] * 1000;
    if (layer == 1)
    {
        header.samplesPerFrame = 384;
        header.frameBytes = (bitRate * 12 / header.sampleRate + padding) * 4;
    }
    else if (layer == 2)
    {
        header.samplesPerFrame = 1152;
        header.frameBytes = bitRate * 144 / header.sampleRate + padding;
    }
    else
    {
        header.samplesPerFrame = lowFrequency ? 576 : 1152;
        // For example, MPEG-1 at 128 kbit/s and 44100 Hz gives 18432000 / 44100 = 417 bytes, or
        // 418 when padded. MPEG-2 at 64 kbit/s and 22050 Hz divides by 44100 and gives 208 bytes.
        header.frameBytes = bitRate * 144 / (header.sampleRate << lowFrequency) + padding;
    }
    return header;
}

} // namespace quorvel
