#pragma once

// One input through the product's file decoding, as the worker decodes a file the user loads,
// and what must hold of the outcome however hostile the input; compressed audio that loads must
// be what a reference decode straight through its library gives (fuzz/ReferenceDecode.h). The
// fuzz target and the decoding tests (which replay the committed corpus) share it.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel::fuzz {

// The file name an input is saved under, by its first bytes, so that each reader meets the
// bodies meant for it; anything unrecognised goes to the MP3 reader, which searches any bytes
// for MPEG audio frames.
juce::String fileNameFor (const std::uint8_t* data, std::size_t size);

// What one allocation may take for an input that decoded to `decodedFrames` per channel.
std::size_t allocationBudget (std::size_t inputSize, std::size_t decodedFrames);

// Whether this build's allocator reports allocations (a sanitizer's does), so that a decode's
// largest allocation is checked against the budget.
bool allocationsWatched();

struct CheckedDecode
{
    bool decoded = false;
    std::size_t frames = 0; // of each decoded channel
    std::string problem;    // empty when all holds
};

// Saves the input in `folder` under that name, decodes it and checks the outcome, and where
// allocations are watched, the largest one the decode made on the calling thread.
CheckedDecode decodeAndCheck (juce::AudioFormatManager& formats, const juce::File& folder,
                              const std::uint8_t* data, std::size_t size);

} // namespace quorvel::fuzz
