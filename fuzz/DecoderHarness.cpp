#include "fuzz/DecoderHarness.h"

#include "decoding/FileDecoding.h"
#include "fuzz/ReferenceDecode.h"

#include <cmath>
#include <cstring>
#include <optional>

// Present where a sanitizer's allocator is linked in (as in the fuzz target and the sanitizer
// builds of the tests), absent otherwise; declared as in <sanitizer/allocator_interface.h>.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*malloc_hook) (const volatile void*, std::size_t),
                                                          void (*free_hook) (const volatile void*))
    __attribute__ ((weak));

namespace quorvel::fuzz {

namespace {

// The largest allocation made on this thread while a decode is watched: the codecs decode on the
// caller's thread, and other threads of a test process are no concern of the decode.
thread_local bool watching = false;
thread_local std::size_t largestWatched = 0;

void noteAllocation (const volatile void*, std::size_t size)
{
    if (watching && size > largestWatched)
        largestWatched = size;
}

void noteFree (const volatile void*) {}

bool installHooks()
{
    return &__sanitizer_install_malloc_and_free_hooks != nullptr
           && __sanitizer_install_malloc_and_free_hooks (noteAllocation, noteFree) != 0;
}

bool startsWith (const std::uint8_t* data, std::size_t size, const void* magic, std::size_t length)
{
    return size >= length && std::memcmp (data, magic, length) == 0;
}

bool isRefusal (const juce::String& error, const juce::String& name)
{
    return error == "Cannot read file: " + name || error == "Cannot decode file: " + name;
}

// WAV and AIFF readers hand out the file's raw frames; other readers decode a compressed stream,
// which a WAV may hold too.
bool readRawFrames (const DecodedFile& decoded)
{
    return decoded.format == SourceFormat::wav || decoded.format == SourceFormat::aiff;
}

// An integer sample of `bits` bits, scaled to -1..1: sample × 2^(bits−1) is a whole number of at
// most full scale.
bool onIntegerGrid (float sample, int bits)
{
    const auto scaled = std::ldexp (static_cast<double> (sample), bits - 1);
    return scaled == std::floor (scaled) && std::abs (scaled) <= std::ldexp (1.0, bits - 1);
}

// What is wrong with a decode's outcome, if anything.
std::string problemWith (const DecodedFile& decoded, const juce::String& name, std::size_t size)
{
    if (decoded.superseded)
        return "stopped though nothing superseded it";
    if (decoded.audio == nullptr)
        return isRefusal (decoded.error, name) ? std::string() : "refused with \"" + decoded.error.toStdString() + "\"";
    if (decoded.error.isNotEmpty())
        return "decoded, yet with the error \"" + decoded.error.toStdString() + "\"";

    const auto& audio = *decoded.audio;
    if (audio.channels.empty() || ! (audio.sampleRate > 0.0) || ! std::isfinite (audio.sampleRate))
        return "decoded without channels or a sample rate";
    const auto frames = audio.channels.front().size();
    for (const auto& channel : audio.channels)
        if (channel.size() != frames || frames == 0)
            return "channels of unequal or no length";
    if (decoded.info.isEmpty())
        return "decoded without an info line";

    // Garbage shows as samples no decoder makes: not finite, or integer audio off its depth's grid
    // (bytes of another depth, or float bits, read as integers).
    if (! decoded.isFloat && (decoded.bits < 1 || decoded.bits > 32))
        return "integer audio of " + std::to_string (decoded.bits) + " bits";
    for (std::size_t c = 0; c < audio.channels.size(); ++c)
        for (std::size_t i = 0; i < frames; ++i)
        {
            const auto sample = audio.channels[c][i];
            if (! std::isfinite (sample) || (! decoded.isFloat && ! onIntegerGrid (sample, decoded.bits)))
                return "sample " + std::to_string (i) + " of channel " + std::to_string (c) + " is "
                       + std::to_string (sample) + (decoded.isFloat ? "" : " in " + std::to_string (decoded.bits) + "-bit integer audio");
        }

    // Raw frames can't outnumber the bytes that hold them: more would be padding or stale memory.
    if (readRawFrames (decoded))
    {
        const auto bytesPerFrame = audio.channels.size() * static_cast<std::size_t> (decoded.bits / 8);
        if (bytesPerFrame == 0 || frames > size / bytesPerFrame)
            return std::to_string (frames) + " frames of " + std::to_string (bytesPerFrame)
                   + " bytes decoded from " + std::to_string (size) + " bytes";
        // Stored float samples are 32-bit; narrower ones would be integer bits taken as float.
        if (decoded.isFloat && decoded.bits != 32)
            return "float samples of " + std::to_string (decoded.bits) + " bits";
    }
    return {};
}

// The compressed stream decoded again straight through its library, when the product loaded it:
// FFmpeg reads the very file the product read, as its tool would.
std::optional<ReferenceDecode> referenceFor (const DecodedFile& decoded, const juce::File& file,
                                             const std::uint8_t* data, std::size_t size)
{
    const auto path = file.getFullPathName().toStdString();
    switch (decoded.format)
    {
        case SourceFormat::mp3:
            return decodeWithFfmpeg (path.c_str(), "mp3");
        case SourceFormat::windowsMedia:
            return decodeWithFfmpeg (path.c_str(), "asf");
        case SourceFormat::oggVorbis: // a .ogg file, or the Ogg stream inside a WAV
            return decodeWithVorbisfile (data, size);
        case SourceFormat::wav:
        case SourceFormat::aiff:
        case SourceFormat::flac:
            break;
    }
    return std::nullopt;
}

// Loaded compressed audio is the whole stream: neither cut short where decoding failed or the
// stream changed its shape, nor other samples than the library decodes.
std::string differenceFromReference (const DecodedFile& decoded, const juce::File& file, const std::uint8_t* data,
                                     std::size_t size)
{
    if (decoded.audio == nullptr)
        return {};
    const auto reference = referenceFor (decoded, file, data, size);
    if (! reference)
        return {};
    if (reference->outcome != ReferenceDecode::Outcome::whole)
        return std::string ("loaded, though the reference decode ") + describe (reference->outcome);
    if (! reference->allFinite)
        return "loaded, though the reference decode has samples that are not finite";

    const auto& audio = *decoded.audio;
    const auto frames = static_cast<std::int64_t> (audio.channels.front().size());
    if (frames != reference->frames)
        return "decoded " + std::to_string (frames) + " frames, the reference decode "
               + std::to_string (reference->frames);
    if (static_cast<int> (audio.channels.size()) != reference->numChannels || audio.sampleRate != reference->sampleRate)
        return "decoded " + std::to_string (audio.channels.size()) + " channels at " + std::to_string (audio.sampleRate)
               + " Hz, the reference decode " + std::to_string (reference->numChannels) + " at "
               + std::to_string (reference->sampleRate);
    SampleDigest digest;
    for (std::size_t c = 0; c < audio.channels.size(); ++c)
        digest.add (c, audio.channels[c].data(), audio.channels[c].size());
    if (digest.values() != reference->digest.values())
        return "samples differ from the reference decode's";
    return {};
}

// Whether the leading ID3v2 tags claim more bytes than the file holds. The product skips what they
// claim; libavformat goes on from wherever its reading of the last tag stopped, and may find frames
// inside it.
bool leadingTagsOverrun (const std::uint8_t* data, std::size_t size)
{
    std::size_t end = 0;
    while (end + 10 <= size && std::memcmp (data + end, "ID3", 3) == 0)
    {
        const auto* h = data + end;
        const auto tagSize = std::size_t { h[6] & 0x7fu } << 21 | std::size_t { h[7] & 0x7fu } << 14
                             | std::size_t { h[8] & 0x7fu } << 7 | (h[9] & 0x7fu);
        end += 10 + tagSize + (h[3] == 4 && (h[5] & 0x10) != 0 ? 10 : 0);
    }
    return end > size;
}

// A refused .mp3 is judged again by the reference: refused as content of another format exactly
// when the reference finds it is not MPEG audio, and never refused when the reference reads it
// whole (unless its leading tags claim more than the file holds).
std::string refusalAgainstReference (const DecodedFile& decoded, const juce::File& file, const juce::String& name,
                                     const std::uint8_t* data, std::size_t size)
{
    if (decoded.audio != nullptr || decoded.superseded || decoded.format != SourceFormat::mp3)
        return {};
    const auto reference = decodeWithFfmpeg (file.getFullPathName().toStdString().c_str(), "mp3");
    const auto refused = "refused with \"" + decoded.error.toStdString() + "\", though the reference decode ";
    const bool unreadable = decoded.error == "Cannot read file: " + name;
    if (reference.outcome == ReferenceDecode::Outcome::foreign && ! unreadable)
        return refused + describe (reference.outcome);
    if (reference.outcome == ReferenceDecode::Outcome::reshaped && unreadable)
        return refused + describe (reference.outcome);
    if (reference.outcome == ReferenceDecode::Outcome::whole && reference.frames > 0 && reference.allFinite
        && ! leadingTagsOverrun (data, size))
        return refused + describe (reference.outcome);
    return {};
}

// Overwrites the file where it is: File::replaceWithData goes through a temporary file with a
// random name, and whatever differs from run to run steers the fuzzer differently.
bool writeInPlace (const juce::File& file, const std::uint8_t* data, std::size_t size)
{
    juce::FileOutputStream out (file);
    if (! out.openedOk() || ! out.setPosition (0) || out.truncate().failed() || ! out.write (data, size))
        return false;
    out.flush();
    return out.getStatus().wasOk();
}

} // namespace

juce::String fileNameFor (const std::uint8_t* data, std::size_t size)
{
    static constexpr unsigned char asfHeader[] = { 0x30, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11 };
    if (startsWith (data, size, "RIFF", 4) || startsWith (data, size, "RF64", 4))
        return "input.wav";
    if (startsWith (data, size, "FORM", 4))
        return "input.aiff";
    if (startsWith (data, size, "fLaC", 4))
        return "input.flac";
    if (startsWith (data, size, "OggS", 4))
        return "input.ogg";
    if (startsWith (data, size, asfHeader, sizeof (asfHeader)))
        return "input.wma";
    return "input.mp3";
}

// Room for the decoder's block buffer and the codecs' own tables (libFLAC takes a metadata block
// whole at the size it claims, up to 16 MB, and holds a seek table of that size in 22 MB), a
// generous multiple of the input, and a decoded channel twice over (its vector grows by
// doubling). A tiny compressed file may rightly decode to minutes of audio; it may not make room
// for audio it doesn't hold.
std::size_t allocationBudget (std::size_t inputSize, std::size_t decodedFrames)
{
    return (std::size_t { 32 } << 20) + 256 * inputSize + 2 * sizeof (float) * decodedFrames;
}

bool allocationsWatched()
{
    static const bool installed = installHooks();
    return installed;
}

CheckedDecode decodeAndCheck (juce::AudioFormatManager& formats, const juce::File& folder,
                              const std::uint8_t* data, std::size_t size)
{
    const auto name = fileNameFor (data, size);
    const auto file = folder.getChildFile (name);
    if (! writeInPlace (file, data, size))
        return { false, 0, "cannot write " + file.getFullPathName().toStdString() };

    const auto watched = allocationsWatched();
    largestWatched = 0;
    watching = watched;
    const auto decoded = decodeAudioFile (formats, file, [] { return false; }, [] (float) {});
    watching = false;

    const auto frames = decoded.audio == nullptr || decoded.audio->channels.empty() ? 0 : decoded.audio->channels.front().size();
    auto problem = problemWith (decoded, name, size);
    if (problem.empty() && watched && largestWatched > allocationBudget (size, frames))
        problem = "allocated " + std::to_string (largestWatched) + " bytes at once for an input of "
                  + std::to_string (size) + " bytes";
    // Unwatched: the bound is the product's. The reference's own ID3v2 reading allocates what a tag
    // claims, which libavutil caps at 2 GB for any one allocation.
    if (problem.empty())
        problem = differenceFromReference (decoded, file, data, size);
    if (problem.empty())
        problem = refusalAgainstReference (decoded, file, name, data, size);
    return { decoded.audio != nullptr, frames, problem };
}

} // namespace quorvel::fuzz
