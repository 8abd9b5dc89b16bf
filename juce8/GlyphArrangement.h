#pragma once

// JUCE 8's static juce::GlyphArrangement::getStringWidth, which JUCE 7 lacks (its
// GlyphArrangement is final, so this is a stand-in type carrying just that function).

#include <juce_graphics/juce_graphics.h>

#if JUCE_MAJOR_VERSION >= 8

namespace juce8 {
using GlyphArrangement = juce::GlyphArrangement;
} // namespace juce8

#else

namespace juce8 {

struct GlyphArrangement
{
    // The width of the text laid out on one line in the given font, trailing whitespace included.
    static float getStringWidth (const juce::Font& font, juce::StringRef text)
    {
        juce::GlyphArrangement arrangement;
        arrangement.addLineOfText (font, text, 0.0f, 0.0f);
        return arrangement.getBoundingBox (0, -1, true).getWidth();
    }
};

} // namespace juce8

#endif
