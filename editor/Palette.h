#pragma once

// The editor's colours and fonts. Every colour the editor and its views draw with comes from here,
// except the window background, which is the look-and-feel's ResizableWindow::backgroundColourId.

#include "juce8/FontOptions.h"

#include <juce_graphics/juce_graphics.h>

namespace quorvel {
namespace palette {

inline const juce::Colour panelColour         { 0xff263238 };
inline const juce::Colour gridColour          { 0xff3d4a50 };
inline const juce::Colour secondaryTextColour { 0xff8e989b };
inline const juce::Colour primaryTextColour   { 0xffffffff };
inline const juce::Colour hintColour          { 0xff808080 };
inline const juce::Colour warningColour       { 0xffffa500 };
inline const juce::Colour successColour       { 0xff2ecc71 };
inline const juce::Colour accentColour        { 0xff42a2c8 };
inline const juce::Colour waveformColour      { 0xff1f5063 };
inline const juce::Colour referenceColour     { 0xffa78bfa };

} // namespace palette

// The framework's default typeface at the given height in pixels, plain or bold.
inline juce::Font makeFont (float height, bool bold = false)
{
    return juce8::FontOptions (height, bold ? juce::Font::bold : juce::Font::plain);
}

} // namespace quorvel
