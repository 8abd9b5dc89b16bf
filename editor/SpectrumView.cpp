#include "editor/SpectrumView.h"

#include <optional>

#include "editor/Palette.h"
#include "editor/SpectrumMath.h"
#include "juce8/GlyphArrangement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel {

namespace {

constexpr int queryPointCount = 300;
const juce::Colour originalFillColour { 0x991f5063 };

// The legend's row: texts from y = 13 to 27, sample lines on y = 20.
constexpr float legendTop = 13.0f;
constexpr float legendBottom = 27.0f;
constexpr float legendInset = 8.0f; // from the plot's left edge (x = 52), or from its right edge

// The largest finite value, or 0 when there is none.
double largestFinite (const std::vector<double>& values)
{
    double largest = -std::numeric_limits<double>::infinity();

    for (const auto v : values)
        if (std::isfinite (v))
            largest = std::max (largest, v);

    return std::isfinite (largest) ? largest : 0.0;
}

// How far the curves stay below the legend's row between left and right: the smallest distance
// from any curve point there down to the row's bottom (negative when a curve crosses the row).
float clearanceBelowLegend (const std::vector<std::vector<juce::Point<float>>>& curves, float left, float right)
{
    auto clearance = std::numeric_limits<float>::max();

    for (const auto& points : curves)
        for (const auto& p : points)
            if (p.x >= left - 2.0f && p.x <= right + 2.0f)
                clearance = std::min (clearance, p.y - legendBottom);

    return clearance;
}

} // namespace

SpectrumView::SpectrumView() = default;

SpectrumView::~SpectrumView() = default;

void SpectrumView::setData (const SpectrumSet& set, bool hasResult)
{
    bandFrequenciesHz = set.bandFrequenciesHz;
    original = set.original;
    master = set.master;
    reference = set.reference;
    referenceOffsetDb = set.referenceOffsetDb;
    hasData = hasResult && ! original.empty();
    repaint();
}

void SpectrumView::paint (juce::Graphics& g)
{
    g.fillAll (palette::panelColour);

    if (! hasData)
        return;

    const auto area = SpectrumPlotArea::forSize (getWidth(), getHeight());

    // Levels relative to the original's loudest band.
    const double peakDb = largestFinite (powerToDb (original, 0.0));

    std::vector<CurveRecord> curves;
    curves.push_back ({ powerToDb (original, -peakDb), palette::accentColour, false });
    curves.push_back ({ powerToDb (master, -peakDb), palette::successColour, false });
    if (! reference.empty())
        curves.push_back ({ powerToDb (reference, referenceOffsetDb - peakDb), palette::referenceColour, true });

    std::vector<std::vector<double>> curveValues;
    for (const auto& curve : curves)
        curveValues.push_back (curve.values);

    const auto range = levelRangeOf (curveValues);

    g.setFont (juce8::FontOptions (10.0f, juce::Font::plain));

    for (const int hz : { 50, 100, 200, 500, 1000, 2000, 5000, 10000 })
    {
        const auto x = logFrequencyToX (hz, area);

        g.setColour (palette::gridColour);
        if (area.bottom > SpectrumPlotArea::top)
            g.drawVerticalLine (juce::roundToInt (x), SpectrumPlotArea::top, area.bottom);

        g.setColour (palette::secondaryTextColour);
        g.drawText (formatFrequencyLabel (hz), juce::Rectangle<float> (x - 20.0f, area.bottom + 4.0f, 40.0f, 14.0f),
                    juce::Justification::centred, true);
    }

    const float lineSpacing = std::abs (dbToY (6.0, range.lo, range.hi, area) - dbToY (0.0, range.lo, range.hi, area));
    const int labelStride = levelLabelStride (lineSpacing);
    for (const int level : levelGridLines (range))
    {
        const auto y = dbToY (level, range.lo, range.hi, area);

        g.setColour (palette::gridColour);
        if (area.right > SpectrumPlotArea::left)
            g.drawHorizontalLine (juce::roundToInt (y), SpectrumPlotArea::left, area.right);

        if ((level / 6) % labelStride != 0)
            continue;
        g.setColour (palette::secondaryTextColour);
        g.drawText (formatLevelLabel (level), juce::Rectangle<float> (0.0f, y - 7.0f, 36.0f, 14.0f),
                    juce::Justification::centredRight, true);
    }

    std::vector<CurvePoints> points;
    for (std::size_t i = 0; i < curves.size(); ++i)
    {
        points.push_back (curvePoints (curves[i], range.lo, range.hi));
        paintCurve (g, curves[i], points.back(), i == 0);
    }

    paintLegend (g, points);
}

SpectrumView::CurvePoints SpectrumView::curvePoints (const CurveRecord& curve, double lo, double hi) const
{
    // A set whose vectors disagree in length is drawn over the bands that both the frequencies and
    // this curve cover; nothing beyond either vector is read.
    const auto knotCount = std::min (bandFrequenciesHz.size(), curve.values.size());
    if (knotCount == 0)
        return {};

    const auto area = SpectrumPlotArea::forSize (getWidth(), getHeight());

    std::vector<double> knots (knotCount);
    for (std::size_t i = 0; i < knotCount; ++i)
        knots[i] = std::log10 (bandFrequenciesHz[i]);

    const auto first = knots.front();
    const auto last = knots.back();

    std::vector<double> queries (queryPointCount);
    for (int j = 0; j < queryPointCount; ++j)
        queries[(std::size_t) j] = first + j * (last - first) / (queryPointCount - 1);

    const auto levels = pchipInterpolate (knots, curve.values, queries);

    CurvePoints points;
    points.reserve (queries.size());

    for (std::size_t j = 0; j < queries.size(); ++j)
        points.emplace_back (logFrequencyToX (std::pow (10.0, queries[j]), area), dbToY (levels[j], lo, hi, area));

    return points;
}

void SpectrumView::paintCurve (juce::Graphics& g, const CurveRecord& curve, const CurvePoints& points,
                               bool fillBelow) const
{
    juce::Path path;
    bool inSubPath = false;
    bool complete = true;

    for (const auto& p : points)
    {
        // A point that is not finite (a zero or negative frequency, a NaN level) breaks the line
        // instead of reaching the rasteriser.
        if (! std::isfinite (p.x) || ! std::isfinite (p.y))
        {
            inSubPath = false;
            complete = false;
            continue;
        }

        if (inSubPath)
            path.lineTo (p);
        else
            path.startNewSubPath (p);

        inSubPath = true;
    }

    if (path.isEmpty())
        return;

    if (fillBelow && complete)
    {
        const auto area = SpectrumPlotArea::forSize (getWidth(), getHeight());
        const auto knotCount = std::min (bandFrequenciesHz.size(), curve.values.size());

        auto fill = path;
        fill.lineTo (logFrequencyToX (bandFrequenciesHz[knotCount - 1], area), area.bottom);
        fill.lineTo (logFrequencyToX (bandFrequenciesHz[0], area), area.bottom);
        fill.closeSubPath();
        g.setColour (originalFillColour);
        g.fillPath (fill);
    }

    g.setColour (curve.colour);

    if (curve.dashed)
    {
        const float dashes[] { 6.0f, 4.0f };
        juce::Path dashed;
        juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
            .createDashedStroke (dashed, path, dashes, 2);
        g.fillPath (dashed);
    }
    else
    {
        g.strokePath (path, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void SpectrumView::paintLegend (juce::Graphics& g, const std::vector<CurvePoints>& curves) const
{
    std::vector<LegendEntry> legend { { "Original", palette::accentColour }, { "Master", palette::successColour } };
    if (! reference.empty())
        legend.push_back ({ "Reference", palette::referenceColour });

    g.setFont (juce8::FontOptions (11.0f, juce::Font::plain));

    std::vector<float> textWidths;
    float legendWidth = -12.0f; // no gap after the last text
    for (const auto& entry : legend)
    {
        textWidths.push_back (juce8::GlyphArrangement::getStringWidth (g.getCurrentFont(), entry.name));
        legendWidth += textWidths.back() + 34.0f;
    }

    // The legend sits top left. Music is loudest in the bass, where its curves would run through
    // the legend, so it moves to the top right when the curves come closer there than on the right.
    const auto area = SpectrumPlotArea::forSize (getWidth(), getHeight());
    const auto leftStart = SpectrumPlotArea::left + legendInset;
    const auto rightStart = std::max (leftStart, area.right - legendInset - legendWidth);
    const auto leftClearance = clearanceBelowLegend (curves, leftStart, leftStart + legendWidth);
    const auto rightClearance = clearanceBelowLegend (curves, rightStart, rightStart + legendWidth);
    const bool moveRight = leftClearance < 2.0f && rightClearance > leftClearance;

    float x = moveRight ? rightStart : leftStart;

    for (std::size_t i = 0; i < legend.size(); ++i)
    {
        g.setColour (legend[i].colour);
        g.drawLine (x, 20.0f, x + 16.0f, 20.0f, 2.0f);

        g.setColour (palette::secondaryTextColour);
        g.drawText (legend[i].name, juce::Rectangle<float> (x + 22.0f, legendTop, textWidths[i] + 4.0f, 14.0f),
                    juce::Justification::centredLeft, true);

        x += textWidths[i] + 34.0f;
    }
}

} // namespace quorvel
