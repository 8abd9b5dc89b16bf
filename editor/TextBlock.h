#pragma once

// A word-wrapped text in one font, one colour and one justification that can say how tall it needs
// to be for a given width. It takes no mouse clicks and draws nothing when its text is empty.

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorvel {

class TextBlock : public juce::Component
{
public:
    TextBlock();
    ~TextBlock() override;

    // [message thread] Repaints only when the characters differ from the current text.
    void setText (const juce::String& newText);

    // [message thread] Each stores the value and repaints, without comparing.
    void setFont (const juce::Font& newFont);
    void setColour (juce::Colour newColour);
    void setJustification (juce::Justification newJustification);

    // The whole text in the block's font and colour, with its justification, wrapped by word.
    juce::AttributedString makeAttributedString() const;

    // The height the wrapped text needs: 0 for an empty text or a width ≤ 0, else the layout's
    // height rounded up plus 2. Lays the text out anew on every call.
    int getHeightForWidth (int width) const;

    void paint (juce::Graphics& g) override;

    const juce::String& getText() const noexcept { return text; }

private:
    juce::String text;
    juce::Colour colour;
    juce::Font font;
    juce::Justification justification;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextBlock)
};

} // namespace quorvel
