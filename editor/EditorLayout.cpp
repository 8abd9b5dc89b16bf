// One column 780 px wide whose height follows its texts. Every layout runs in two modes: measuring
// (only the height) and applying (every bound too), from the same steps.

#include "editor/QuorvelAudioProcessorEditor.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr int editorWidth = 780;
constexpr int minimumViewportHeight = 120;

} // namespace

// Returns the editor's total height for its current texts and options. With apply false it only
// measures, so relayout can compare that height with the current one before resizing. Before the
// editor has a width, it lays out for 780 px.
int QuorvelAudioProcessorEditor::layoutEditor (bool apply)
{
    const auto W = getWidth() > 0 ? getWidth() : editorWidth;
    // c is the content width inside 14 px margins on both sides: 752 px at 780.
    const auto c = W - 28;

    if (apply)
    {
        loadButton.setBounds (14, 14, 140, 30);
        fileLabel.setBounds (164, 14, W - 178, 30);
        statusLabel.setBounds (14, 54, c, 22);
        // The status label and the progress bar share one slot; applySnapshot makes only one of
        // them visible.
        progressBar.setBounds (14, 54, c, 22);
    }

    const auto v = verdictText.getHeightForWidth (c);
    if (apply)
        verdictText.setBounds (14, 84, c, v);
    auto e = v + 88;

    for (auto* block : { &summaryText, &warningsText })
    {
        const auto h = block->getHeightForWidth (c);
        if (apply)
            block->setBounds (14, e, c, h);
        // A block with no height takes neither space nor its 6 px gap, so empty warnings leave no
        // hole.
        if (h > 0)
            e += h + 6;
    }

    if (apply)
    {
        loudnessRow.setBounds (14, e + 4, c, 34);
        truePeakRow.setBounds (14, e + 38, c, 34);
        exportButton.setBounds (14, e + 82, 150, 32);
        detailsButton.setBounds (W - 134, e + 82, 120, 32);
        targetLabel.setBounds (174, e + 82, c - 290, 32);
        detailsViewport.setVisible (detailsOpen);
    }

    // E is the bottom of the button row: e + 82 + 32.
    auto E = e + 114;

    if (detailsOpen)
    {
        const auto t = detailsViewport.getScrollBarThickness();
        // E + contentHeight + 54 is the editor height needed to show the details whole (4 px above
        // the viewport, 50 below). Past the screen limit the viewport scrolls, so the canvas gives
        // up the scroll bar's width.
        const auto canvasWidth = [&] (int contentHeight) {
            return E + contentHeight + 54 > maxEditorHeight() ? W - t : W;
        };

        // The first pass at full width yields a height that decides the scroll bar. The second
        // pass lays out at that width, and its height decides the canvas width, since narrower
        // texts may wrap onto more lines.
        auto g = canvasWidth (layoutDetails (W, false));
        const auto h = layoutDetails (g, apply);
        g = canvasWidth (h);

        // The viewport shows all the details when they fit under the limit; otherwise it is
        // clipped to the limit and scrolls, but is never shorter than 120 px. Example: limit 900,
        // E 400, details 600 gives 446.
        const auto l = std::max (std::min (maxEditorHeight() - E - 54, h), minimumViewportHeight);

        if (apply)
        {
            detailsCanvas.setSize (g, h);
            detailsViewport.setBounds (0, E + 4, W, l);
        }

        E += 4 + l;
    }

    if (apply)
    {
        dropHintLabel.setBounds (14, E + 14, c, 22);
        repaint();
    }

    // The 50 px at the bottom hold the 22 px drop hint with 14 px above it and 14 below.
    return E + 50;
}

// Lays the details out on a canvas of the given width and returns the canvas height. Each section
// is a 12 px gap, an 18 px caption in a 22 px step, then its panel. With apply true it also
// rebuilds the canvas's section list and places the controls.
int QuorvelAudioProcessorEditor::layoutDetails (int width, bool apply)
{
    const auto d = width - 28;
    // i is the width inside a panel, inset 16 px on each side because controls start at x 30 in a
    // panel at 14; it is clamped to 0 on very narrow canvases.
    const auto i = std::max (0, width - 60);

    const auto place = [apply] (juce::Component& component, juce::Rectangle<int> bounds) {
        if (apply)
            component.setBounds (bounds);
    };

    auto yCursor = 0;
    const auto addSection = [&] (const char* caption, int panelHeight) {
        yCursor += 12;
        const juce::Rectangle<int> captionBounds (14, yCursor, d, 18);
        yCursor += 22;
        const juce::Rectangle<int> panel (14, yCursor, d, panelHeight);
        if (apply)
            detailsCanvas.sections.push_back ({ caption, captionBounds, panel });
        return panel;
    };

    if (apply)
        detailsCanvas.sections.clear();

    const auto b = detailsSummaryText.getHeightForWidth (d);
    const auto a = abInfoText.getHeightForWidth (d);

    const auto measurements = addSection ("MORE MEASUREMENTS", 60);
    place (loudnessRangeRow, { 30, measurements.getY() + 6, i, 24 });
    place (correlationRow, { 30, measurements.getY() + 30, i, 24 });
    yCursor = measurements.getBottom();

    place (detailsSummaryText, { 14, yCursor + 6, d, b });
    yCursor += 6 + b;

    const auto settings = addSection ("SETTINGS", 88);

    // Cells take what their cap allows from the left; the ones on the right shrink first.
    auto row1 = settings.getY() + 12;
    // Example at i = 720: 110, 170, 8, 90 and 12 leave 330 for the reference name. At i = 250, the
    // caption takes 110, the button 140, and every later cell gets 0.
    auto x = 30;
    auto remaining = i;
    const auto takeCell = [&] (int cap) {
        const auto w = std::min (cap, remaining);
        const juce::Rectangle<int> cell (x, row1, w, 30);
        x += w;
        remaining -= w;
        return cell;
    };

    const auto captionCell = takeCell (110);
    place (referenceCaption, captionCell);
    place (chooseReferenceButton, takeCell (170));
    takeCell (8);
    place (removeReferenceButton, takeCell (90));
    takeCell (12);
    place (referenceNameLabel, takeCell (remaining));

    const auto row2 = settings.getY() + 46;
    const auto w1 = captionCell.getWidth();
    // The limiter caption reuses the reference caption's width so the two captions align; the
    // toggle and the gap shrink to whatever is left.
    const auto w2 = std::min (140, i - w1);
    const auto gap = std::min (4, i - w1 - w2);
    place (limiterCaption, { 30, row2, w1, 30 });
    place (allowLimiterToggle, { 30 + w1, row2, w2, 30 });
    place (limiterHintLabel, { 30 + w1 + w2 + gap, row2, i - w1 - w2 - gap, 30 });
    yCursor = settings.getBottom();

    place (spectrumView, addSection ("FREQUENCY RESPONSE", 140));
    // addSection leaves yCursor at the panel's top, so adding 140 brings it to the panel's bottom.
    yCursor += 140;

    const auto timeline = addSection ("A/B COMPARISON", 44);
    place (timelineView, timeline);
    yCursor = timeline.getBottom();

    // The time labels and transport buttons sit below the timeline panel, outside any section. The
    // A/B text starts 60 px down, and the returned height adds its height plus 8 px.
    place (elapsedLabel, { 14, yCursor, 80, 18 });
    place (totalLabel, { width - 94, yCursor, 80, 18 });
    place (playOriginalButton, { 14, yCursor + 22, 120, 30 });
    place (playMasterButton, { 142, yCursor + 22, 120, 30 });
    place (stopButton, { 270, yCursor + 22, 80, 30 });
    place (abInfoText, { 14, yCursor + 60, d, a });

    if (apply)
        detailsCanvas.repaint();

    return yCursor + 60 + a + 8;
}

// The tallest the editor may grow is measured from its own top on screen (or, before it is shown,
// 140 px below the top of the usable area) to the usable area's bottom, less 16 px, and is at
// least 520 px. It is 760 when no display contains the editor.
int QuorvelAudioProcessorEditor::maxEditorHeight() const
{
    const auto screenBounds = getScreenBounds();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (screenBounds);

    if (display == nullptr)
        return 760;

    const auto& userArea = display->userArea;
    const auto bottom = userArea.getY() + userArea.getHeight();
    const auto top = isShowing() ? screenBounds.getY() : userArea.getY() + 140;

    return std::max (bottom - top - 16, 520);
}

void QuorvelAudioProcessorEditor::relayout()
{
    // Measuring first avoids a resize when the height is unchanged. A new size triggers resized(),
    // which applies the layout; the width is always set back to 780.
    const auto h = layoutEditor (false);

    if (h == getHeight())
    {
        layoutEditor (true);
        return;
    }

    setSize (editorWidth, h);
    // The layout repainted before the enclosing window followed the new size (the standalone
    // wrapper's window on X11 leaves the strip it uncovers unpainted, frame included); paint the
    // whole window again now that it has.
    getTopLevelComponent()->repaint();
}

void QuorvelAudioProcessorEditor::resized()
{
    layoutEditor (true);
}

} // namespace quorvel
