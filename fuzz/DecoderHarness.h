#pragma once

// One input through the product's file decoding, as the worker decodes a file the user loads,
// and what must hold of the outcome however hostile the input. The fuzz target and the
// processor's tests (which replay the committed corpus) share it.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel::fuzz {

// The file name an input is saved under, by its first bytes, so that each reader meets the
// bodies meant for it; anything unrecognised goes to the MP3 reader, which searches any bytes
// for MPEG audio frames.
juce::String fileNameFor (const std::uint8_t* data, std::size_t size);

struct CheckedDecode
{
    bool decoded = false;
    std::size_t frames = 0; // of each decoded channel
    std::string problem;    // empty when all holds
};

// Saves the input in `folder` under that name, decodes it and checks the outcome.
CheckedDecode decodeAndCheck (juce::AudioFormatManager& formats, const juce::File& folder,
                              const std::uint8_t* data, std::size_t size);

} // namespace quorvel::fuzz
