/*
 * Builds one attributed string from the stored text, font, colour and justification. Both
 * getHeightForWidth and paint lay it out afresh at a given width, so the measured height and the
 * drawn text wrap the same way.
 */
#include "editor/TextBlock.h"

#include "editor/Palette.h"

#include <cmath>

namespace quorvel {

TextBlock::TextBlock()
    : colour (palette::primaryTextColour),
      font (makeFont (14.0f)),
      justification (juce::Justification::centredTop)
{
    // Clicks go to the components beneath, both for this block and for any children.
    setInterceptsMouseClicks (false, false);
}

TextBlock::~TextBlock() = default;

void TextBlock::setText (const juce::String& newText)
{
    if (newText == text)
        return;

    text = newText;
    repaint();
}

void TextBlock::setFont (const juce::Font& newFont)
{
    font = newFont;
    repaint();
}

void TextBlock::setColour (juce::Colour newColour)
{
    colour = newColour;
    repaint();
}

void TextBlock::setJustification (juce::Justification newJustification)
{
    justification = newJustification;
    repaint();
}

juce::AttributedString TextBlock::makeAttributedString() const
{
    juce::AttributedString attributed;
    attributed.append (text, font, colour);
    attributed.setJustification (justification);
    attributed.setWordWrap (juce::AttributedString::WordWrap::byWord);
    return attributed;
}

int TextBlock::getHeightForWidth (int width) const
{
    if (text.isEmpty() || width <= 0)
        return 0;

    juce::TextLayout layout;
    layout.createLayout (makeAttributedString(), static_cast<float> (width));
    // A layout height of 33.2 rounds up to 34, so this returns 36.
    return static_cast<int> (std::ceil (layout.getHeight())) + 2;
}

void TextBlock::paint (juce::Graphics& g)
{
    if (text.isEmpty())
        return;

    juce::TextLayout layout;
    // Wraps at the current width, so a height from getHeightForWidth at that same width fits the
    // drawn text.
    layout.createLayout (makeAttributedString(), static_cast<float> (getWidth()));
    layout.draw (g, getLocalBounds().toFloat());
}

} // namespace quorvel
