#pragma once

// The standalone application's own command line, read from the system in place of the
// framework's copy so that every processor the wrapper creates sees the same arguments.

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace quorvel {

// The process's arguments after the program, in order; empty when they cannot be read.
juce::StringArray readProcessArguments();

// An argument (quotes already removed) names a path when it begins with the platform's
// separator or has ':' as its second character (a Windows drive).
bool isPathArgument (const juce::String& argument);

// The first argument that, unquoted, names a path that `accepts` takes; none otherwise.
std::optional<juce::File> findFileArgument (const juce::StringArray& arguments,
                                            const std::function<bool (const juce::File&)>& accepts);

} // namespace quorvel
