#pragma once

// The engine speaks UTF-8 std::string; the editor shows juce::String.

#include <juce_core/juce_core.h>

#include <string>

namespace quorvel {

// Reads the bytes as UTF-8 (never as a single-byte code page); empty gives the empty String.
juce::String fromStdString (const std::string& text);

// Null and "" give the empty String; anything else is read as UTF-8.
juce::String fromCString (const char* text);

} // namespace quorvel
