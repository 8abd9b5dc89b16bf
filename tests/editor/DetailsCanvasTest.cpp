/*
 * Renders a DetailsCanvas off screen and counts its pixels. With no sections it must leave every
 * pixel uninked. With sections, each panel must be filled solid in the panel colour, each caption
 * must show some secondary-coloured text, and nothing may be inked outside those rectangles.
 */
#include "editor/DetailsCanvas.h"
#include "editor/Palette.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST (DetailsCanvas, WithoutSectionsDrawsNothing)
{
    DetailsCanvas canvas;
    canvas.setSize (300, 200);
    EXPECT_EQ (test::countInk (test::render (canvas), canvas.getLocalBounds()), 0);
}

TEST (DetailsCanvas, DrawsCaptionsAndPanelsOnly)
{
    DetailsCanvas canvas;
    canvas.setSize (300, 200);
    canvas.sections = { { "SETTINGS", { 14, 12, 272, 18 }, { 14, 34, 272, 60 } },
                        { "A/B COMPARISON", { 14, 106, 272, 18 }, { 14, 128, 272, 44 } } };
    const auto image = test::render (canvas);

    for (const auto& section : canvas.sections)
    {
        // Every pixel of the panel must match; for the first panel that is 272 * 60 = 16320.
        EXPECT_EQ (test::countColour (image, section.panelBounds, palette::panelColour), section.panelBounds.getWidth() * section.panelBounds.getHeight());
        EXPECT_GT (test::countColour (image, section.captionBounds, palette::secondaryTextColour), 0);
    }

    const int inked = test::countInk (image, canvas.getLocalBounds());
    int insideSections = 0;
    for (const auto& section : canvas.sections)
        insideSections += test::countInk (image, section.captionBounds) + test::countInk (image, section.panelBounds);
    // Summing the ink of each rectangle equals the canvas total only because the four rectangles
    // (y 12–30, 34–94, 106–124, 128–172) do not overlap.
    EXPECT_EQ (inked, insideSections) << "the canvas is transparent outside its captions and panels";
}

} // namespace
} // namespace quorvel
