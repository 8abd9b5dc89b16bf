#pragma once

// Decoding one file into Audio.

#include "decoding/SourceBytes.h"
#include "decoding/SourceFormat.h"
#include "engine/Records.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace quorvel {

// The formats the product reads, registered in the order the readers are tried.
void registerDecodableFormats (juce::AudioFormatManager& formats);

// What one decode gave back: the audio with its depth and info line, or a refusal's text.
struct DecodedFile
{
    std::shared_ptr<Audio> audio; // null when refused or superseded
    bool superseded = false;      // stopped for newer work; nothing else is set
    int bits = 32;
    bool isFloat = true;
    juce::String info;
    juce::String error;
    SourceFormat format = SourceFormat::wav; // of the path that decoded it
};

// The whole file through the reader that `formats` picks for it, after the checks on what that
// reader claims, block by block. `superseded` is asked before every block (and between FLAC
// frames) and stops the decode when it answers yes; `progress` gets the fraction read after
// every block. A read of the file that fails refuses it, as does memory that runs out. The
// processor's worker decodes through this, and so does the decoder's fuzz target; the file's
// bytes come through `openBytes`.
DecodedFile decodeAudioFile (juce::AudioFormatManager& formats, const juce::File& file,
                             const std::function<bool()>& superseded, const std::function<void (float)>& progress,
                             const OpenFileBytes& openBytes = openFileOnDisk);

// The path text after its last separator (the whole path when it has none).
juce::String nameFromPath (const juce::String& path);

} // namespace quorvel
