#pragma once

// One measurement line: name, original value, arrow, master value, note. The master value is
// coloured by the verdict. The row takes no mouse clicks and draws no background.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>

namespace quorvel {

class MeterRow : public juce::Component
{
public:
    // [message thread] A primary row uses the large fonts; a compact row the small ones.
    MeterRow (juce::String rowName, bool isPrimary);
    ~MeterRow() override;

    // Takes over the four values and repaints, also when nothing changed. An absent verdict leaves
    // the master value in the primary text colour; true shows it in the success colour, false in
    // the warning colour.
    void setValues (juce::String newOriginalText, juce::String newMasterText,
                    std::optional<bool> newVerdict, juce::String newNote);

    // The same as setValues ("—", "—", no verdict, "").
    void clear();

    void paint (juce::Graphics& g) override;

    // The five column rectangles (name, original, arrow, master, note) of a row of this style and
    // size: the block is centred, and columns that no longer fit are cut, possibly to nothing.
    static std::array<juce::Rectangle<int>, 5> columnBounds (bool isPrimary, int width, int height);

private:
    const juce::String name;
    juce::String originalText;
    juce::String masterText;
    juce::String note;
    std::optional<bool> verdict;
    const bool primary;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterRow)
};

} // namespace quorvel
