#pragma once

// A plain desktop window at the screen's top left around a component the test owns, so screen
// captures find it at a known place.

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorvel::test {

class TopLeftWindow : public juce::DocumentWindow
{
public:
    TopLeftWindow (const juce::String& title, juce::Component& content)
        : juce::DocumentWindow (title, juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar (false);
        setContentNonOwned (&content, true);
        setTopLeftPosition (0, 0);
        setVisible (true);
    }
};

} // namespace quorvel::test
