#include "fuzz/DecoderHarness.h"

#include "processor/FileDecoding.h"

#include <cmath>
#include <cstring>

namespace quorvel::fuzz {

namespace {

bool startsWith (const std::uint8_t* data, std::size_t size, const void* magic, std::size_t length)
{
    return size >= length && std::memcmp (data, magic, length) == 0;
}

bool isRefusal (const juce::String& error, const juce::String& name)
{
    return error == "Cannot read file: " + name || error == "Cannot decode file: " + name;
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

    // Raw frames can't outnumber the bytes that hold them: more would be padding or stale memory.
    if (name == "input.wav" || name == "input.aiff")
    {
        const auto bytesPerFrame = audio.channels.size() * static_cast<std::size_t> (decoded.bits / 8);
        if (bytesPerFrame == 0 || frames > size / bytesPerFrame)
            return std::to_string (frames) + " frames of " + std::to_string (bytesPerFrame)
                   + " bytes decoded from " + std::to_string (size) + " bytes";
    }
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

CheckedDecode decodeAndCheck (juce::AudioFormatManager& formats, const juce::File& folder,
                              const std::uint8_t* data, std::size_t size)
{
    const auto name = fileNameFor (data, size);
    const auto file = folder.getChildFile (name);
    if (! writeInPlace (file, data, size))
        return { false, 0, "cannot write " + file.getFullPathName().toStdString() };

    const auto decoded = decodeAudioFile (formats, file, [] { return false; }, [] (float) {});
    const auto problem = problemWith (decoded, name, size);
    const auto frames = decoded.audio == nullptr || decoded.audio->channels.empty() ? 0 : decoded.audio->channels.front().size();
    return { decoded.audio != nullptr, frames, problem };
}

} // namespace quorvel::fuzz
