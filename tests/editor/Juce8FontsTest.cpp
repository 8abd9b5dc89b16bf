/*
 * Checks the juce8 font helpers: a FontOptions converts to a juce::Font that keeps its height and
 * bold style, and withHeight changes only the height. GlyphArrangement::getStringWidth measures
 * text including trailing spaces and gives 0 for an empty string.
 */
#include "juce8/FontOptions.h"
#include "juce8/GlyphArrangement.h"

#include <gtest/gtest.h>

namespace {

TEST (Juce8Fonts, FontOptionsBecomeTheFontTheyDescribe)
{
    const juce::Font plain = juce8::FontOptions (11.5f);
    EXPECT_FLOAT_EQ (plain.getHeight(), 11.5f);
    EXPECT_FALSE (plain.isBold());

    const juce::Font bold = juce8::FontOptions (15.0f, juce::Font::bold);
    EXPECT_FLOAT_EQ (bold.getHeight(), 15.0f);
    EXPECT_TRUE (bold.isBold());

    const juce::Font resized = juce8::FontOptions (10.0f, juce::Font::bold).withHeight (22.0f);
    EXPECT_FLOAT_EQ (resized.getHeight(), 22.0f);
    EXPECT_TRUE (resized.isBold());
}

TEST (Juce8Fonts, StringWidthCountsTrailingWhitespace)
{
    const juce::Font font = juce8::FontOptions (11.0f);
    const auto word = juce8::GlyphArrangement::getStringWidth (font, "Master");
    EXPECT_GT (word, 20.0f);
    // Two trailing spaces must add more than 2 px at 11 px height, so trailing whitespace is
    // counted, not trimmed.
    EXPECT_GT (juce8::GlyphArrangement::getStringWidth (font, "Master  "), word + 2.0f);
    EXPECT_FLOAT_EQ (juce8::GlyphArrangement::getStringWidth (font, ""), 0.0f);
}

} // namespace
