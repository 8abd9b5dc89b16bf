#pragma once

// A master written as a WAV file: what the processor's export does, and what the bench times.

#include "engine/Records.h"

#include <juce_core/juce_core.h>

namespace quorvel {

// Writes master in format to target, dithered like every integer export. The new file is written
// next to the target under a temporary name and moved over it only once complete, so a write
// that fails never costs the file that was there. Empty on success, else the error text.
juce::String writeMasterWav (const Audio& master, const ExportFormat& format, const juce::File& target);

} // namespace quorvel
