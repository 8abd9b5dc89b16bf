/*
 * Tests MeterRow's column layout and painting. columnBounds is checked as pure arithmetic. Rows
 * are then rendered into images and each of the five columns is inspected for ink and colour
 * through the view test helpers. The primary layout needs 554 px, so painting at that width puts
 * the block at x = 0 and the painted columns line up with columnBounds.
 */
#include "editor/MeterRow.h"
#include "editor/Palette.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Columns = std::array<juce::Rectangle<int>, 5>;

TEST (MeterRow, ColumnsOfANarrowPrimaryRowAreCutFromTheRight)
{
    // A primary row needs 554 px. At 300 the first three columns keep 130, 100 and 34, the fourth
    // gets the remaining 36 and the fifth nothing.
    const Columns expected { juce::Rectangle<int> { 0, 0, 130, 40 }, { 130, 0, 100, 40 }, { 230, 0, 34, 40 },
                             { 264, 0, 36, 40 }, { 300, 0, 0, 40 } };
    EXPECT_EQ (MeterRow::columnBounds (true, 300, 40), expected);
}

TEST (MeterRow, ColumnsOfAWideCompactRowAreCentredAsABlock)
{
    // The compact columns add up to 150 + 80 + 34 + 130 + 110 = 504 px. The 196 px left over in
    // 700 are split evenly, so the block starts at 98.
    const Columns expected { juce::Rectangle<int> { 98, 0, 150, 24 }, { 248, 0, 80, 24 }, { 328, 0, 34, 24 },
                             { 362, 0, 130, 24 }, { 492, 0, 110, 24 } };
    EXPECT_EQ (MeterRow::columnBounds (false, 700, 24), expected);
}

TEST (MeterRow, ColumnsOfAnOddSurplusRoundTheOffsetDown)
{
    // 555 − 554 leaves one pixel; integer division puts the block at x = 0.
    EXPECT_EQ (MeterRow::columnBounds (true, 555, 10)[0].getX(), 0);
    EXPECT_EQ (MeterRow::columnBounds (true, 556, 10)[0].getX(), 1);
    // At width 0 every column is empty rather than negative.
    for (const auto& column : MeterRow::columnBounds (true, 0, 10))
        EXPECT_TRUE (column.isEmpty());
}

struct RowPicture
{
    juce::Image image;
    Columns columns;
};

RowPicture paintRow (MeterRow& row, bool primary)
{
    // 554 is exactly the primary block width, so the columns start at x = 0 with no centring
    // offset.
    row.setSize (554, 40);
    return { test::render (row), MeterRow::columnBounds (primary, 554, 40) };
}

TEST (MeterRow, ClearedRowShowsGreyOriginalArrowAndWhiteMaster)
{
    MeterRow row ("Loudness", true);
    row.setValues ("-9.0", "-14.0", true, "note");
    // clear after setValues must wipe the values, which leaves no ink at all in the note column.
    row.clear();
    const auto picture = paintRow (row, true);

    EXPECT_GT (test::countTinted (picture.image, picture.columns[0], palette::secondaryTextColour), 0);
    EXPECT_GT (test::countTinted (picture.image, picture.columns[1], palette::secondaryTextColour), 0);
    EXPECT_GT (test::countTinted (picture.image, picture.columns[2], palette::secondaryTextColour), 0);
    EXPECT_GT (test::countTinted (picture.image, picture.columns[3], palette::primaryTextColour), 0);
    EXPECT_EQ (test::countInk (picture.image, picture.columns[4]), 0) << "the note is empty";
}

TEST (MeterRow, MasterValueTakesTheVerdictColour)
{
    // nullopt means no verdict and keeps the master value in the primary colour; true and false
    // pick the success and warning colours.
    const struct { std::optional<bool> verdict; juce::Colour shown; juce::Colour notShown; } cases[] {
        { std::nullopt, palette::primaryTextColour, palette::successColour },
        { true, palette::successColour, palette::warningColour },
        { false, palette::warningColour, palette::successColour },
    };

    for (const auto& c : cases)
    {
        MeterRow row ("True Peak", true);
        row.setValues ("-0.3", "-1.0", c.verdict, "limited");
        const auto picture = paintRow (row, true);

        EXPECT_GT (test::countTinted (picture.image, picture.columns[3], c.shown), 0);
        EXPECT_EQ (test::countTinted (picture.image, picture.columns[3], c.notShown), 0);
        // Only the master column changes colour; the original never takes the verdict colour.
        EXPECT_EQ (test::countTinted (picture.image, picture.columns[1], c.shown), 0) << "the original stays grey";
        EXPECT_GT (test::countTinted (picture.image, picture.columns[4], palette::secondaryTextColour), 0);
    }
}

TEST (MeterRow, MasterValueIsBold)
{
    // The same text in the same height: the bold master value carries more ink than the plain original.
    MeterRow row ("Loudness", true);
    row.setValues ("-14.0", "-14.0", std::nullopt, {});
    const auto picture = paintRow (row, true);

    // The bold master must carry at least 10 % more ink than the same text set plain in the
    // original column.
    EXPECT_GT (test::countInk (picture.image, picture.columns[3]),
               test::countInk (picture.image, picture.columns[1]) * 11 / 10);
}

TEST (MeterRow, DrawsNoBackgroundAndTakesNoClicks)
{
    MeterRow row ("Loudness Range", false);
    row.setValues ("8.1 LU", "7.9 LU", std::nullopt, {});
    row.setSize (700, 24);
    const auto image = test::render (row);

    // Nothing is drawn outside the 98..602 block of a 700 px compact row, so the row leaves the
    // background to its parent.
    EXPECT_EQ (test::countInk (image, { 0, 0, 98, 24 }), 0);
    EXPECT_EQ (test::countInk (image, { 602, 0, 98, 24 }), 0);

    bool self = true, children = true;
    row.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
}

TEST (MeterRow, SetValuesRepaintsEvenWhenNothingChanged)
{
    MeterRow row ("Loudness", true);
    row.setSize (554, 40);
    auto& repaints = test::RepaintCounter::attachTo (row);

    row.setValues ("-9.0", "-14.0", true, {});
    row.setValues ("-9.0", "-14.0", true, {});
    row.clear();
    // All three calls repaint, because setValues does not check whether the values changed.
    EXPECT_EQ (repaints.count, 3);
}

} // namespace
} // namespace quorvel
