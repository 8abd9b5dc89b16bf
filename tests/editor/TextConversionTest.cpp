/*
 * Checks that fromStdString and fromCString read UTF-8 into a juce::String that converts back to
 * the same bytes, and that empty or null input gives an empty string.
 */
#include "editor/TextConversion.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST (TextConversion, ReadsUtf8)
{
    const std::string text = "Clipping \xe2\x80\x94 3 samples \xc2\xb7 \xe2\x86\x92"; // — · →
    const auto converted = fromStdString (text);
    // The length counts characters, not bytes, so the dash right after "Clipping " is at index 9.
    EXPECT_EQ (converted.length(), 24);
    EXPECT_EQ (converted[9], static_cast<juce::juce_wchar> (0x2014));
    EXPECT_EQ (converted.toStdString(), text);
    EXPECT_EQ (fromCString (text.c_str()), converted);
}

TEST (TextConversion, EmptyAndNullGiveTheEmptyString)
{
    EXPECT_TRUE (fromStdString ({}).isEmpty());
    EXPECT_TRUE (fromCString (nullptr).isEmpty());
    EXPECT_TRUE (fromCString ("").isEmpty());
}

} // namespace
} // namespace quorvel
