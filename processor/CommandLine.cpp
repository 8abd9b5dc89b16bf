/*
 * Reads the process's arguments, on Linux and BSD from /proc/self/cmdline and otherwise from the
 * framework's array, and picks out the first argument that names a path accepted by the caller's
 * test.
 */
#include "processor/CommandLine.h"

#include <juce_events/juce_events.h>

namespace quorvel {

juce::StringArray readProcessArguments()
{
   #if JUCE_LINUX || JUCE_BSD
    // NUL-separated, program first; exactly the argv the process was started with.
    juce::MemoryBlock raw;
    // A missing or empty file falls back to the framework's arguments.
    if (juce::File ("/proc/self/cmdline").loadFileAsData (raw) && raw.getSize() > 0)
    {
        juce::StringArray arguments;
        const auto* text = static_cast<const char*> (raw.getData());
        const auto size = raw.getSize();
        // Splits on NUL bytes; "app\0a.wav\0" gives "app" and "a.wav", and the trailing NUL moves
        // start to size and ends the loop.
        for (size_t start = 0; start < size;)
        {
            size_t end = start;
            while (end < size && text[end] != 0)
                ++end;
            arguments.add (juce::String::fromUTF8 (text + start, static_cast<int> (end - start)));
            start = end + 1;
        }
        // Drops the program name so both sources return only the arguments after it.
        arguments.remove (0);
        return arguments;
    }
   #endif
    return juce::JUCEApplicationBase::getCommandLineParameterArray();
}

bool isPathArgument (const juce::String& argument)
{
    // The isNotEmpty guard keeps index 1 within an empty string's terminator.
    return argument[0] == juce::File::getSeparatorChar()
        || (argument.isNotEmpty() && argument[1] == ':');
}

std::optional<juce::File> findFileArgument (const juce::StringArray& arguments,
                                            const std::function<bool (const juce::File&)>& accepts)
{
    for (const auto& argument : arguments)
    {
        const auto path = argument.unquoted();
        if (! isPathArgument (path))
            continue;

        // Relative to the working directory when it is not absolute here (C:track.wav on Linux).
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        // The first accepted argument wins; later ones aren't tried.
        if (accepts (file))
            return file;
    }
    return std::nullopt;
}

} // namespace quorvel
