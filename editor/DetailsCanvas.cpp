/*
 * Paints, for each section the owner's layout stored, its caption left-aligned in its caption
 * bounds, then fills its panel rectangle in the panel colour; nothing else is drawn.
 */
#include "editor/DetailsCanvas.h"

#include "editor/Palette.h"

namespace quorvel {

DetailsCanvas::DetailsCanvas() = default;

DetailsCanvas::~DetailsCanvas() = default;

void DetailsCanvas::paint (juce::Graphics& g)
{
    for (const auto& section : sections)
    {
        g.setColour (palette::secondaryTextColour);
        g.setFont (makeFont (11.5f, true));
        g.drawText (section.caption, section.captionBounds.toFloat(), juce::Justification::centredLeft, true);

        g.setColour (palette::panelColour);
        g.fillRect (section.panelBounds);
    }
}

} // namespace quorvel
