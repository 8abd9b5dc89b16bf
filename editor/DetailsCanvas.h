#pragma once

// The content of the scrollable details area: section captions and the dark panels behind the
// detail controls, which are its children. Transparent everywhere else.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace quorvel {

struct SectionItem
{
    juce::String caption;
    juce::Rectangle<int> captionBounds; // canvas coordinates
    juce::Rectangle<int> panelBounds;   // canvas coordinates
};

class DetailsCanvas : public juce::Component
{
public:
    DetailsCanvas();
    ~DetailsCanvas() override;

    void paint (juce::Graphics& g) override;

    // Written only by the owner's layout; the canvas just draws it.
    std::vector<SectionItem> sections;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DetailsCanvas)
};

} // namespace quorvel
