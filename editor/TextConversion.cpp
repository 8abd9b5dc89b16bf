/*
 * Converts engine UTF-8 text into juce::String. Both functions return the empty String early for
 * empty input, and fromCString also for null.
 */
#include "editor/TextConversion.h"

namespace quorvel {

juce::String fromStdString (const std::string& text)
{
    if (text.empty())
        return {};

    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

juce::String fromCString (const char* text)
{
    if (text == nullptr || *text == 0)
        return {};

    return juce::String::fromUTF8 (text);
}

} // namespace quorvel
