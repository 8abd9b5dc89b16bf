#pragma once

// The save dialog's proposal for a master and the extension the written file must carry.

#include <juce_core/juce_core.h>

namespace quorvel {

// The track's folder with the track's name, extension dropped, plus "_mastered.wav". A dot in a
// folder name or at the start of the name is not an extension.
juce::File proposedExportFile (const juce::String& trackPath);

// The file itself when it already ends in .wav (any case), else the same name with ".wav".
juce::File withWavExtension (const juce::File& chosen);

} // namespace quorvel
