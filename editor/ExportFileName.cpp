/*
 * Builds the suggested master file beside a track and makes sure a chosen save target ends in
 * .wav.
 */
#include "editor/ExportFileName.h"

namespace quorvel {

juce::File proposedExportFile (const juce::String& trackPath)
{
    // Without a separator lastIndexOfChar returns -1, so the name starts at index 0.
    const auto nameStart = trackPath.lastIndexOfChar (juce::File::getSeparatorChar()) + 1;
    const auto dot = trackPath.lastIndexOfChar ('.');
    // Example: "/m/song.flac" gives nameStart 3 and dot 7, so baseName is "song".
    const auto baseName = dot > nameStart ? trackPath.substring (nameStart, dot)
                                          : trackPath.substring (nameStart);

    return juce::File (trackPath).getParentDirectory().getChildFile (baseName + "_mastered.wav");
}

juce::File withWavExtension (const juce::File& chosen)
{
    return chosen.hasFileExtension ("wav") ? chosen : chosen.withFileExtension ("wav");
}

} // namespace quorvel
