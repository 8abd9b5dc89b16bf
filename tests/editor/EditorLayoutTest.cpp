/*
 * Checks the editor's layout arithmetic: the bounds of each child with the details closed and
 * open, how the height grows with the verdict, summary and warning texts, and how it is capped by
 * the display's room. Heights are measured from the live texts with getHeightForWidth, so the
 * expectations follow those heights. ScopedDisplays sets the display configuration for
 * maxEditorHeight, relayout applies a snapshot's texts, and layoutDetails and layoutEditor return
 * the height they laid out for a given width.
 */
#include "EditorTestAccess.h"

namespace quorvel::test {
namespace {

using Rect = juce::Rectangle<int>;

class EditorLayoutTest : public ::testing::Test
{
protected:
    EditorFixture fixture;
    QuorvelAudioProcessorEditor& editor = *fixture.editor;

    // 752 is the 780-px editor width minus a 14-px margin on each side, the width every full-width
    // row gets.
    int verdictHeight() { return Access::verdictText (editor).getHeightForWidth (752); }

    // The bottom of the button row: everything above the details.
    int buttonRowBottom() { return Access::exportButton (editor).getBottom(); }

    // Adds n findings to an on-target result, applies it and relays out, so the bounds and height
    // reflect the new texts.
    void showResultWithFindings (int findingCount)
    {
        auto r = resultOnTarget();
        for (int i = 0; i < findingCount; ++i)
            r.findings.push_back ("Finding number " + std::to_string (i));
        Access::apply (editor, snapshotWith (r));
        Access::relayout (editor);
    }

    void openDetails()
    {
        Access::toggleDetails (editor);
        ASSERT_TRUE (Access::detailsViewport (editor).isVisible());
    }

    int detailsContentHeight (int width)
    {
        // The two variable texts are measured at the content width minus 28 (14 px on each side),
        // plus a fixed 542 that EmptyDetailsTextsLeave542 shows is the whole height when both
        // texts are empty.
        return Access::detailsSummaryText (editor).getHeightForWidth (width - 28)
               + Access::abInfoText (editor).getHeightForWidth (width - 28) + 542;
    }
};

TEST_F (EditorLayoutTest, ClosedWithoutResultStacksFromTheVerdict)
{
    const auto v = verdictHeight();
    ASSERT_GT (v, 0);

    EXPECT_EQ (editor.getWidth(), 780);
    // The drop hint ends at v + 216 + 22 = v + 238, and 14 px below that gives v + 252.
    EXPECT_EQ (editor.getHeight(), v + 252);
    EXPECT_EQ (Access::loadButton (editor).getBounds(), Rect (14, 14, 140, 30));
    // The file label starts 10 px after the load button (14 + 140 + 10 = 164) and ends at 766, the
    // right margin.
    EXPECT_EQ (Access::fileLabel (editor).getBounds(), Rect (164, 14, 602, 30));
    EXPECT_EQ (Access::statusLabel (editor).getBounds(), Rect (14, 54, 752, 22));
    // The status line and progress bar share one rectangle.
    EXPECT_EQ (Access::progressBar (editor).getBounds(), Rect (14, 54, 752, 22));
    EXPECT_EQ (Access::verdictText (editor).getBounds(), Rect (14, 84, 752, v));
    EXPECT_EQ (Access::loudnessRow (editor).getBounds(), Rect (14, v + 92, 752, 34));
    EXPECT_EQ (Access::truePeakRow (editor).getBounds(), Rect (14, v + 126, 752, 34));
    // The export button is 10 px below the true-peak row's end (v + 126 + 34 = v + 160). The
    // details button ends at 646 + 120 = 766, and the target label fills the 10-px-gapped space
    // between them.
    EXPECT_EQ (Access::exportButton (editor).getBounds(), Rect (14, v + 170, 150, 32));
    EXPECT_EQ (Access::detailsButton (editor).getBounds(), Rect (646, v + 170, 120, 32));
    EXPECT_EQ (Access::targetLabel (editor).getBounds(), Rect (174, v + 170, 462, 32));
    EXPECT_EQ (Access::dropHintLabel (editor).getBounds(), Rect (14, v + 216, 752, 22));
    EXPECT_FALSE (Access::detailsViewport (editor).isVisible());
}

TEST_F (EditorLayoutTest, SummaryAndWarningsPushTheRowsDown)
{
    showResultWithFindings (2);
    const auto v = verdictHeight();
    const auto s = Access::summaryText (editor).getHeightForWidth (752);
    const auto w = Access::warningsText (editor).getHeightForWidth (752);
    ASSERT_GT (s, 0);
    ASSERT_GT (w, 0);

    EXPECT_EQ (Access::summaryText (editor).getBounds(), Rect (14, v + 88, 752, s));
    EXPECT_EQ (Access::warningsText (editor).getBounds(), Rect (14, v + 94 + s, 752, w));
    // The summary starts 4 px below the verdict (84 + v), the warnings 6 px below the summary, and
    // the loudness row 6 + 4 px below the warnings.
    EXPECT_EQ (Access::loudnessRow (editor).getY(), v + 88 + s + 6 + w + 6 + 4);
    // The height is always the loudness row's y plus 160, as in the closed case, where v + 92 +
    // 160 = v + 252.
    EXPECT_EQ (editor.getHeight(), v + 88 + s + 6 + w + 6 + 164);
}

TEST_F (EditorLayoutTest, WithoutDisplayTheRoomIs760)
{
    // With no display reported, the room falls back to 760.
    ScopedDisplays none {};
    EXPECT_EQ (Access::maxEditorHeight (editor), 760);
}

TEST_F (EditorLayoutTest, RoomFollowsTheDisplayAndNeverDropsBelow520)
{
    {
        ScopedDisplays tall { ScopedDisplays::withUserArea ({ 0, 30, 1920, 1170 }) };
        // Not on screen yet: the editor's top is assumed 140 px below the user area's top.
        EXPECT_EQ (Access::maxEditorHeight (editor), 1200 - 170 - 16);
    }
    {
        ScopedDisplays small { ScopedDisplays::withUserArea ({ 0, 0, 800, 600 }) };
        // 600 - 140 - 16 = 444 is below the floor, so the room is raised to 520.
        EXPECT_EQ (Access::maxEditorHeight (editor), 520);
    }
}

TEST_F (EditorLayoutTest, OpenDetailsWithEnoughRoomShowTheWholeContent)
{
    ScopedDisplays tall { ScopedDisplays::withUserArea ({ 0, 0, 1920, 2400 }) };
    showResultWithFindings (0);
    openDetails();

    const auto E = buttonRowBottom();
    const auto h = detailsContentHeight (780);
    auto& viewport = Access::detailsViewport (editor);

    // The viewport spans the full width from x 0 and starts 4 px below the button row. The editor
    // ends 50 px below the viewport, with the drop hint 14 px into that space.
    EXPECT_EQ (viewport.getBounds(), Rect (0, E + 4, 780, h));
    EXPECT_EQ (Access::detailsCanvas (editor).getWidth(), 780);
    EXPECT_EQ (Access::detailsCanvas (editor).getHeight(), h);
    EXPECT_EQ (editor.getHeight(), E + h + 54);
    EXPECT_EQ (Access::dropHintLabel (editor).getY(), E + 4 + h + 14);

    // The settings rows at full width.
    const auto b = Access::detailsSummaryText (editor).getHeight();
    const auto y1 = b + 146, y2 = b + 180;
    EXPECT_EQ (Access::referenceCaption (editor).getBounds(), Rect (30, y1, 110, 30));
    EXPECT_EQ (Access::chooseReferenceButton (editor).getBounds(), Rect (140, y1, 170, 30));
    EXPECT_EQ (Access::removeReferenceButton (editor).getBounds(), Rect (318, y1, 90, 30));
    EXPECT_EQ (Access::referenceNameLabel (editor).getBounds(), Rect (420, y1, 330, 30));
    EXPECT_EQ (Access::limiterCaption (editor).getBounds(), Rect (30, y2, 110, 30));
    EXPECT_EQ (Access::allowLimiterToggle (editor).getBounds(), Rect (140, y2, 140, 30));
    EXPECT_EQ (Access::limiterHintLabel (editor).getBounds(), Rect (284, y2, 466, 30));

    EXPECT_EQ (Access::loudnessRangeRow (editor).getBounds(), Rect (30, 40, 720, 24));
    EXPECT_EQ (Access::correlationRow (editor).getBounds(), Rect (30, 64, 720, 24));
    EXPECT_EQ (Access::detailsSummaryText (editor).getBounds(), Rect (14, 100, 752, b));
    EXPECT_EQ (Access::spectrumView (editor).getBounds(), Rect (14, b + 256, 752, 140));
    EXPECT_EQ (Access::timelineView (editor).getBounds(), Rect (14, b + 430, 752, 44));
    EXPECT_EQ (Access::elapsedLabel (editor).getBounds(), Rect (14, b + 474, 80, 18));
    EXPECT_EQ (Access::totalLabel (editor).getBounds(), Rect (686, b + 474, 80, 18));
    EXPECT_EQ (Access::playOriginalButton (editor).getBounds(), Rect (14, b + 496, 120, 30));
    EXPECT_EQ (Access::playMasterButton (editor).getBounds(), Rect (142, b + 496, 120, 30));
    EXPECT_EQ (Access::stopButton (editor).getBounds(), Rect (270, b + 496, 80, 30));
    EXPECT_EQ (Access::abInfoText (editor).getY(), b + 534);

    const auto& sections = Access::detailsCanvas (editor).sections;
    ASSERT_EQ (sections.size(), 4u);
    EXPECT_EQ (sections[0].caption, "MORE MEASUREMENTS");
    EXPECT_EQ (sections[0].panelBounds, Rect (14, 34, 752, 60));
    EXPECT_EQ (sections[1].caption, "SETTINGS");
    EXPECT_EQ (sections[1].captionBounds, Rect (14, b + 112, 752, 18));
    EXPECT_EQ (sections[2].caption, "FREQUENCY RESPONSE");
    EXPECT_EQ (sections[3].caption, "A/B COMPARISON");
    EXPECT_EQ (sections[3].panelBounds, Rect (14, b + 430, 752, 44));
}

TEST_F (EditorLayoutTest, EmptyDetailsTextsLeave542)
{
    // Before any result both texts are empty, so the laid-out height is exactly the fixed part.
    EXPECT_EQ (Access::layoutDetails (editor, 780, false), 542);
    showResultWithFindings (0);
    EXPECT_EQ (Access::layoutDetails (editor, 780, false), detailsContentHeight (780));
    EXPECT_GT (detailsContentHeight (780), 542);
}

TEST_F (EditorLayoutTest, TooLittleRoomScrollsAndNarrowsTheCanvas)
{
    ScopedDisplays none {}; // 760 px of room
    showResultWithFindings (0);
    openDetails();

    const auto E = buttonRowBottom();
    const auto t = Access::detailsViewport (editor).getScrollBarThickness();
    // Guards the premise: without content taller than 760 px, the viewport would not scroll and
    // the checks below would mean nothing.
    ASSERT_GT (E + detailsContentHeight (780) + 54, 760) << "the test needs content taller than the room";

    EXPECT_EQ (editor.getHeight(), 760);
    // The viewport gets whatever keeps the editor at 760: 760 - E - 54.
    EXPECT_EQ (Access::detailsViewport (editor).getBounds(), Rect (0, E + 4, 780, 760 - E - 54));
    // The canvas gives up the scroll bar's width, and the texts are measured again at that
    // narrower width.
    EXPECT_EQ (Access::detailsCanvas (editor).getWidth(), 780 - t);
    EXPECT_EQ (Access::detailsCanvas (editor).getHeight(), detailsContentHeight (780 - t));
    EXPECT_EQ (Access::spectrumView (editor).getWidth(), 780 - t - 28);
    // The total label ends at the 14-px margin: 780 - t - 14 - 80.
    EXPECT_EQ (Access::totalLabel (editor).getX(), 780 - t - 94);
}

TEST_F (EditorLayoutTest, VeryLittleRoomKeeps120)
{
    ScopedDisplays small { ScopedDisplays::withUserArea ({ 0, 0, 800, 600 }) }; // 520 px of room
    showResultWithFindings (12);
    openDetails();

    const auto E = buttonRowBottom();
    // E + 174 is E + 4 + 120 + 50. Even the 120-px minimum viewport exceeds the 520 px of room, so
    // the editor grows past it.
    ASSERT_LT (520, E + 174);
    EXPECT_EQ (Access::detailsViewport (editor).getHeight(), 120);
    EXPECT_EQ (editor.getHeight(), E + 174);
}

TEST_F (EditorLayoutTest, NarrowCanvasesShrinkTheRightmostCellsFirst)
{
    // At 200 px wide the cells stop at 170. The caption keeps 110 from x 30, the next cell gets
    // the 30 px left (140 to 170), and the cells to its right get nothing.
    Access::layoutDetails (editor, 200, true);
    EXPECT_EQ (Access::referenceCaption (editor).getWidth(), 110);
    EXPECT_EQ (Access::chooseReferenceButton (editor).getWidth(), 30);
    EXPECT_EQ (Access::removeReferenceButton (editor).getWidth(), 0);
    EXPECT_EQ (Access::referenceNameLabel (editor).getWidth(), 0);
    EXPECT_EQ (Access::limiterCaption (editor).getWidth(), 110);
    EXPECT_EQ (Access::allowLimiterToggle (editor).getBounds(), Rect (140, Access::limiterCaption (editor).getY(), 30, 30));
    EXPECT_EQ (Access::limiterHintLabel (editor).getWidth(), 0);

    // At 60 px wide the inset right edge (30) meets the left edge, so every cell in both rows is
    // reduced to zero width.
    Access::layoutDetails (editor, 60, true);
    for (auto* c : std::initializer_list<juce::Component*> {
             &Access::referenceCaption (editor), &Access::chooseReferenceButton (editor), &Access::removeReferenceButton (editor),
             &Access::referenceNameLabel (editor), &Access::limiterCaption (editor), &Access::allowLimiterToggle (editor),
             &Access::limiterHintLabel (editor) })
        EXPECT_EQ (c->getWidth(), 0);
}

TEST_F (EditorLayoutTest, ZeroWidthMeasuresAt780AndRelayoutRestoresTheWidth)
{
    // layoutEditor returns the height it laid out for, and a zero width is measured as 780, so
    // both calls give the same number.
    const auto expected = Access::layoutEditor (editor, false);
    editor.setSize (0, 0);
    EXPECT_EQ (Access::layoutEditor (editor, false), expected);

    editor.setSize (500, expected);
    // The details button sits 14 px in from the right edge: 500 - 14 - 120 = 366.
    Access::relayout (editor); // same height: laid out in place at the current width
    EXPECT_EQ (editor.getWidth(), 500);
    EXPECT_EQ (Access::detailsButton (editor).getX(), 500 - 134);

    editor.setSize (500, expected + 10);
    Access::relayout (editor);
    // When the height changes, relayout resizes the editor back to 780 wide at the laid-out
    // height.
    EXPECT_EQ (editor.getBounds(), Rect (0, 0, 780, expected));
}

} // namespace
} // namespace quorvel::test
