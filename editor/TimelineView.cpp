/*
 * Draws the envelope as bars centred on the middle row, with a two-pixel playhead at position, and
 * turns clicks and drags into seek fractions passed to onSeek.
 */
#include "editor/TimelineView.h"

#include "editor/Palette.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

TimelineView::TimelineView() = default;

TimelineView::~TimelineView() = default;

void TimelineView::setData (std::vector<float> newEnvelope)
{
    envelope = std::move (newEnvelope);
    repaint();
}

void TimelineView::setPosition (double fraction)
{
    // The negated greater-than also ignores a NaN fraction, because any comparison with NaN is
    // false.
    if (! (std::abs (fraction - position) > 1e-5))
        return;

    position = fraction;
    repaint();
}

void TimelineView::mouseDown (const juce::MouseEvent& e)
{
    if (! onSeek || envelope.empty())
        return;

    // max keeps a zero width from dividing by zero. For example, x = 150 on a 600-wide view gives
    // 0.25, and drags outside the view clamp to 0 or 1.
    const double fraction = static_cast<double> (e.position.x) / static_cast<double> (std::max (1, getWidth()));
    onSeek (std::clamp (fraction, 0.0, 1.0));
}

void TimelineView::mouseDrag (const juce::MouseEvent& e)
{
    mouseDown (e);
}

void TimelineView::paint (juce::Graphics& g)
{
    g.fillAll (palette::panelColour);

    if (envelope.empty())
        return;

    const auto width = static_cast<float> (getWidth());
    // Bars share the width evenly. For example, 1000 values over 500 pixels give step 0.5, so each
    // bar is widened to 1 pixel and neighbours overlap.
    const auto step = width / static_cast<float> (envelope.size());
    const auto mid = static_cast<float> (getHeight()) * 0.5f;
    const auto halfRange = mid - 3.0f;
    const auto barWidth = std::max (1.0f, step);

    g.setColour (palette::waveformColour);

    for (std::size_t i = 0; i < envelope.size(); ++i)
    {
        const auto v = envelope[i];
        g.fillRect (juce::Rectangle<float> (static_cast<float> (i) * step, mid - halfRange * v,
                                            barWidth, 2.0f * halfRange * v));
    }

    g.setColour (palette::accentColour);
    g.fillRect (juce::Rectangle<float> (static_cast<float> (position * getWidth()) - 1.0f, 0.0f,
                                        2.0f, static_cast<float> (getHeight())));
}

} // namespace quorvel
