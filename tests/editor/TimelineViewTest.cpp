/*
 * Drives TimelineView's mouse handlers with synthetic events and records the fractions passed to
 * onSeek, then checks the setPosition threshold, the repaint counts and the rendered bars and
 * playhead. Clicks and drags map x over the width to a fraction clamped to 0..1, and they need
 * both an envelope and a callback. The bars are checked for symmetry about the middle row and for
 * 3 px margins at full scale.
 */
#include "editor/Palette.h"
#include "editor/TimelineView.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

juce::MouseEvent mouseAt (TimelineView& view, float x)
{
    const juce::Point<float> position { x, 5.0f };
    // The event sits at (x, 5) in the view's own coordinates, with the view as both the event
    // component and the originator.
    return { juce::Desktop::getInstance().getMainMouseSource(), position, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &view, &view, juce::Time::getCurrentTime(), position, juce::Time::getCurrentTime(), 1, false };
}

std::vector<double> seeksFor (int width, std::initializer_list<float> xs, bool drag = false)
{
    TimelineView view;
    view.setSize (width, 40);
    // The envelope must be non-empty, or clicks are ignored.
    view.setData (std::vector<float> (100, 0.5f));

    std::vector<double> seeks;
    view.onSeek = [&seeks] (double f) { seeks.push_back (f); };

    for (const auto x : xs)
    {
        if (drag)
            view.mouseDrag (mouseAt (view, x));
        else
            view.mouseDown (mouseAt (view, x));
    }

    return seeks;
}

TEST (TimelineView, ClickMapsXToAClampedFraction)
{
    // 50/200 gives 0.25 and 200/200 gives 1, while −5 and 250 clamp to 0 and 1.
    EXPECT_EQ (seeksFor (200, { 50.0f, 0.0f, 200.0f, -5.0f, 250.0f }),
               (std::vector<double> { 0.25, 0.0, 1.0, 0.0, 1.0 }));
    // Drags map the same way: 150/200 gives 0.75.
    EXPECT_EQ (seeksFor (200, { 150.0f, -5.0f, 300.0f }, true), (std::vector<double> { 0.75, 0.0, 1.0 }));
}

TEST (TimelineView, TinyWidthDividesByOne)
{
    // With a width of 0 or 1 the divisor is 1, so x itself is the fraction: 0.5 and 0.25.
    EXPECT_EQ (seeksFor (0, { 0.5f }), std::vector<double> { 0.5 });
    EXPECT_EQ (seeksFor (1, { 0.25f }), std::vector<double> { 0.25 });
}

TEST (TimelineView, ClicksWithoutEnvelopeOrCallbackAreIgnored)
{
    TimelineView view;
    view.setSize (200, 40);
    int seeks = 0;
    view.onSeek = [&seeks] (double) { ++seeks; };
    view.mouseDown (mouseAt (view, 50.0f));
    view.mouseDrag (mouseAt (view, 60.0f));
    EXPECT_EQ (seeks, 0);

    view.onSeek = nullptr;
    view.setData ({ 0.5f });
    // With data but no callback, a click must not throw.
    view.mouseDown (mouseAt (view, 50.0f)); // must not call an empty function
}

TEST (TimelineView, SetPositionNeedsAMoveOfMoreThanTheThreshold)
{
    TimelineView view;
    view.setSize (200, 40);
    auto& repaints = test::RepaintCounter::attachTo (view);

    view.setPosition (0.00001);
    // A move of exactly 0.00001 is not more than the threshold, so the position and the repaint
    // count stay as they were.
    EXPECT_EQ (view.getPosition(), 0.0);
    EXPECT_EQ (repaints.count, 0);

    view.setPosition (0.0000101);
    EXPECT_EQ (view.getPosition(), 0.0000101);
    EXPECT_EQ (repaints.count, 1);

    view.setPosition (0.0000101);
    // Setting the same value again is no change and gives no repaint.
    EXPECT_EQ (repaints.count, 1);

    view.setData ({});
    // setData repaints even for an empty envelope.
    EXPECT_EQ (repaints.count, 2);
}

TEST (TimelineView, WithoutEnvelopeOnlyTheBackgroundIsDrawn)
{
    TimelineView view;
    view.setSize (120, 30);
    view.setPosition (0.5);
    const auto image = test::render (view);
    EXPECT_EQ (test::countNot (image, image.getBounds(), palette::panelColour), 0);
}

TEST (TimelineView, PlayheadIsATwoPixelAccentColumn)
{
    TimelineView view;
    view.setSize (200, 40);
    view.setData (std::vector<float> (50, 1.0f));
    view.setPosition (0.5);
    const auto image = test::render (view);

    // Centred on x = 100: columns 99 and 100, full height.
    EXPECT_EQ (test::countColour (image, { 99, 0, 2, 40 }, palette::accentColour), 80);
    EXPECT_EQ (test::countColour (image, { 0, 0, 99, 40 }, palette::accentColour), 0);
    EXPECT_EQ (test::countColour (image, { 101, 0, 99, 40 }, palette::accentColour), 0);
}

TEST (TimelineView, BarsAreSymmetricAboutTheMiddleLine)
{
    TimelineView view;
    view.setSize (300, 40);
    std::vector<float> envelope;
    // 1200 values across 300 px gives four values per pixel.
    for (int i = 0; i < 1200; ++i) // more values than pixels: bars 1 px wide, overlapping
        envelope.push_back (static_cast<float> (i % 100) / 99.0f);
    view.setData (envelope);
    view.setPosition (0.0);
    const auto image = test::render (view);

    for (int x = 2; x < 300; ++x)
        for (int y = 0; y < 20; ++y)
        {
            // The rasteriser's sub-pixel rounding may differ by one step between the two edges.
            const auto above = image.getPixelAt (x, y), below = image.getPixelAt (x, 39 - y);
            ASSERT_NEAR (above.getGreen(), below.getGreen(), 2) << "x " << x << ", y " << y;
            ASSERT_NEAR (above.getBlue(), below.getBlue(), 2) << "x " << x << ", y " << y;
        }
}

TEST (TimelineView, FullScaleBarsLeaveThreePixelsAboveAndBelow)
{
    TimelineView view;
    view.setSize (200, 40);
    // 100 values across 200 px gives 2 px per bar, so envelope[10] covers columns 20 and 21.
    std::vector<float> envelope (100, 0.0f); // bars 2 px wide, on whole pixels
    envelope[10] = 1.0f;
    envelope[20] = 0.5f;
    view.setData (envelope);
    // A playhead at 1.0 sits at the right edge, away from the columns tested.
    view.setPosition (1.0);
    const auto image = test::render (view);

    const auto column = [&image] (int x, juce::Colour colour) { return test::countColour (image, { x, 0, 1, 40 }, colour); };
    // Full scale spans rows 3..36, which is 34 pixels, leaving rows 0..2 and 37..39 empty.
    EXPECT_EQ (column (20, palette::waveformColour), 34);
    EXPECT_EQ (column (21, palette::waveformColour), 34);
    EXPECT_EQ (image.getPixelAt (20, 2).getARGB(), palette::panelColour.getARGB());
    EXPECT_EQ (image.getPixelAt (20, 3).getARGB(), palette::waveformColour.getARGB());
    EXPECT_EQ (image.getPixelAt (20, 36).getARGB(), palette::waveformColour.getARGB());
    EXPECT_EQ (image.getPixelAt (20, 37).getARGB(), palette::panelColour.getARGB());
    // Half scale gives 17 px centred on row 20, from 11.5 to 28.5; rows 12..27 are fully covered,
    // 16 pixels.
    EXPECT_EQ (column (40, palette::waveformColour), 16); // 0.5: 11.5 .. 28.5, partly covered at the ends
    // Column 30 is envelope[15], a zero, which draws no waveform pixel.
    EXPECT_EQ (column (30, palette::waveformColour), 0);
}

} // namespace
} // namespace quorvel
