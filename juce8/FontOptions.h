#pragma once

// juce::FontOptions as JUCE 8 spells it. With JUCE 8 this is the framework's own class; with
// JUCE 7 it is a small value type that converts to the juce::Font it describes, so that
// `juce::Font f = juce8::FontOptions (14.0f, juce::Font::bold);` and
// `g.setFont (juce8::FontOptions (10.0f));` read the same on both.

#include <juce_graphics/juce_graphics.h>

#if JUCE_MAJOR_VERSION >= 8

namespace juce8 {
using FontOptions = juce::FontOptions;
} // namespace juce8

#else

namespace juce8 {

class FontOptions
{
public:
    FontOptions() = default;
    explicit FontOptions (float fontHeight) : height (fontHeight) {}
    FontOptions (float fontHeight, int fontStyleFlags) : height (fontHeight), styleFlags (fontStyleFlags) {}
    FontOptions (const juce::String& typefaceName, float fontHeight, int fontStyleFlags)
        : name (typefaceName), height (fontHeight), styleFlags (fontStyleFlags) {}

    [[nodiscard]] FontOptions withName (const juce::String& x) const      { auto o = *this; o.name = x; return o; }
    [[nodiscard]] FontOptions withHeight (float x) const                  { auto o = *this; o.height = x; return o; }
    [[nodiscard]] FontOptions withStyle (const juce::String& x) const     { auto o = *this; o.style = x; return o; }
    [[nodiscard]] FontOptions withKerningFactor (float x) const           { auto o = *this; o.kerning = x; return o; }
    [[nodiscard]] FontOptions withHorizontalScale (float x) const         { auto o = *this; o.horizontalScale = x; return o; }
    [[nodiscard]] FontOptions withUnderline (bool x = true) const         { auto o = *this; o.underlined = x; return o; }

    juce::String getName() const      { return name; }
    juce::String getStyle() const     { return style; }
    float getHeight() const           { return height; }
    float getKerningFactor() const    { return kerning; }
    float getHorizontalScale() const  { return horizontalScale; }
    bool getUnderline() const         { return underlined; }

    operator juce::Font() const
    {
        const auto h = height > 0.0f ? height : defaultHeight;
        auto font = name.isEmpty() ? juce::Font (h, styleFlags) : juce::Font (name, h, styleFlags);

        if (style.isNotEmpty())
            font.setTypefaceStyle (style);

        if (underlined)
            font.setUnderline (true);

        if (kerning != 0.0f)
            font.setExtraKerningFactor (kerning);

        if (horizontalScale != 1.0f)
            font.setHorizontalScale (horizontalScale);

        return font;
    }

private:
    static constexpr float defaultHeight = 14.0f; // JUCE 8's height when none is given

    juce::String name, style;
    float height = -1.0f;
    int styleFlags = juce::Font::plain;
    float kerning = 0.0f;
    float horizontalScale = 1.0f;
    bool underlined = false;
};

} // namespace juce8

#endif
