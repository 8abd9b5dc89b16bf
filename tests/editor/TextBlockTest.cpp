/*
 * Checks TextBlock's repaint rules, the AttributedString it builds from its text, font, colour and
 * justification, its height-for-width measure, and what it paints. setText repaints only when the
 * text changes, while the style setters repaint every time. The attributed string carries one
 * attribute spanning the whole text and wraps by word. Heights come from that layout plus 2 px,
 * and by default the text is drawn centred at the top, with mouse clicks passed through.
 */
#include "editor/Palette.h"
#include "editor/TextBlock.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST (TextBlock, SetTextRepaintsOnlyWhenTheTextChanges)
{
    TextBlock block;
    block.setSize (200, 40);
    auto& repaints = test::RepaintCounter::attachTo (block);

    block.setText ("Ready");
    EXPECT_EQ (repaints.count, 1);
    block.setText ("Ready");
    EXPECT_EQ (repaints.count, 1);
    // The empty string differs from "Ready", so it counts as a change and repaints.
    block.setText ("");
    EXPECT_EQ (repaints.count, 2);
}

TEST (TextBlock, StyleSettersRepaintWithoutComparing)
{
    TextBlock block;
    block.setSize (200, 40);
    auto& repaints = test::RepaintCounter::attachTo (block);

    block.setColour (palette::primaryTextColour); // the colour it already has
    block.setFont (makeFont (14.0f));
    block.setJustification (juce::Justification::centredTop);
    // Three setters give three repaints, even though the colour was already the block's own.
    EXPECT_EQ (repaints.count, 3);
}

TEST (TextBlock, AttributedStringCarriesTheWholeStyle)
{
    TextBlock block;
    block.setText ("Loudness target not reached");
    block.setFont (makeFont (13.0f, true));
    block.setColour (palette::warningColour);
    block.setJustification (juce::Justification::topLeft);

    const auto attributed = block.makeAttributedString();
    EXPECT_EQ (attributed.getText(), "Loudness target not reached");
    ASSERT_EQ (attributed.getNumAttributes(), 1);
    const auto& attribute = attributed.getAttribute (0);
    // The single attribute covers all 27 characters of the text.
    EXPECT_EQ (attribute.range, juce::Range<int> (0, 27));
    EXPECT_EQ (attribute.colour, palette::warningColour);
    EXPECT_FLOAT_EQ (attribute.font.getHeight(), 13.0f);
    EXPECT_TRUE (attribute.font.isBold());
    EXPECT_EQ (attributed.getJustification(), juce::Justification::topLeft);
    EXPECT_EQ (attributed.getWordWrap(), juce::AttributedString::WordWrap::byWord);
}

TEST (TextBlock, HeightIsZeroForEmptyTextOrNoWidth)
{
    TextBlock block;
    EXPECT_EQ (block.getHeightForWidth (300), 0);

    block.setText ("Some text");
    // Zero and negative widths give 0 even for non-empty text.
    EXPECT_EQ (block.getHeightForWidth (0), 0);
    EXPECT_EQ (block.getHeightForWidth (-10), 0);
    EXPECT_GT (block.getHeightForWidth (300), 0);
}

TEST (TextBlock, HeightGrowsWithTheWrappedLines)
{
    TextBlock block;
    block.setFont (makeFont (20.0f));
    block.setText ("alpha beta gamma");

    // One line in a wide block is the line's height rounded up, plus 2.
    const int oneLine = block.getHeightForWidth (1000);
    juce::Font font = makeFont (20.0f);
    // With a 20 px font, one line is the ceiling of the font height plus 2.
    EXPECT_EQ (oneLine, static_cast<int> (std::ceil (font.getHeight())) + 2);

    // Too narrow for two words on a line: three lines.
    const int threeLines = block.getHeightForWidth (70);
    // A width of 70 puts each of the three words on its own line; the extra 2 px are taken off,
    // and the ceiling rounding allows 1 px of slack.
    EXPECT_NEAR (threeLines - 2, 3.0 * font.getHeight(), 1.0);
}

TEST (TextBlock, EmptyTextDrawsNothingAndTextDrawsInItsColour)
{
    TextBlock block;
    block.setSize (200, 30);
    EXPECT_EQ (test::countInk (test::render (block), block.getLocalBounds()), 0);

    block.setText ("Loudness target not reached");
    block.setColour (palette::warningColour);
    const auto image = test::render (block);
    EXPECT_GT (test::countColour (image, block.getLocalBounds(), palette::warningColour), 0);
    // Only the warning colour appears, none of the default primary text colour.
    EXPECT_EQ (test::countColour (image, block.getLocalBounds(), palette::primaryTextColour), 0);
}

TEST (TextBlock, DefaultJustificationCentresEachLineAtTheTop)
{
    TextBlock block;
    block.setSize (300, 60);
    block.setText ("ok");
    const auto image = test::render (block);

    // In a 300 by 60 block, "ok" must fall within the middle columns 120..179 and the top 30 rows.
    EXPECT_EQ (test::countInk (image, { 0, 0, 120, 60 }), 0);
    EXPECT_EQ (test::countInk (image, { 180, 0, 120, 60 }), 0);
    EXPECT_EQ (test::countInk (image, { 0, 30, 300, 30 }), 0);
    EXPECT_GT (test::countInk (image, { 120, 0, 60, 30 }), 0);

    // Both flags start true, so the check fails unless the call clears each one.
    bool self = true, children = true;
    block.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);
}

} // namespace
} // namespace quorvel
