#pragma once

// The spectrum plot's numbers, free of any drawing: level conversion, axis mapping, the level
// range and grid, and monotone cubic interpolation of the band curves.

#include <juce_core/juce_core.h>

#include <vector>

namespace quorvel {

// 10·log10(max(1e-12, p)) + offset per entry: a power of 0 or less gives −120 dB before the offset.
std::vector<double> powerToDb (const std::vector<double>& powers, double offset);

// "50", "500", "1k", "10k": below 1000 the number, from 1000 on whole thousands and "k".
juce::String formatFrequencyLabel (int hz);

// Plot geometry of a view w × h: x from 44 to right = w − 12, y from 12 to bottom = h − 22.
struct SpectrumPlotArea
{
    static constexpr float left = 44.0f;
    static constexpr float top = 12.0f;
    float right = 0.0f;
    float bottom = 0.0f;

    static SpectrumPlotArea forSize (int width, int height);
};

// Log frequency axis, 40 Hz at the left edge to 16 kHz at the right edge.
float logFrequencyToX (double hz, const SpectrumPlotArea& area);

// Level axis, lo at the bottom edge to hi at the top edge.
float dbToY (double db, double lo, double hi, const SpectrumPlotArea& area);

struct LevelRange
{
    double lo = 0.0;
    double hi = 0.0;
};

// lo = smallest value − 4, hi = largest + 3 over every value of every curve; values that are not
// finite are skipped.
LevelRange levelRangeOf (const std::vector<std::vector<double>>& curves);

// The horizontal grid levels: every multiple of 6 dB from ceil(lo / 6) · 6 up to hi inclusive.
std::vector<int> levelGridLines (const LevelRange& range);

// Labels go on every k-th grid line, k the least that keeps labels 12 px apart (1 when the lines
// already are), so a wide level range stays readable; multiples of k·6 dB include 0 dB.
int levelLabelStride (float lineSpacingPx);

// "+6" above 0, "0", "-6" below.
juce::String formatLevelLabel (int db);

// Shape-preserving piecewise cubic Hermite interpolation of the knots (x ascending, y) at every
// query point; queries outside the knots take the end values; fewer than 2 knots give all zeros.
std::vector<double> pchipInterpolate (const std::vector<double>& x, const std::vector<double>& y,
                                      const std::vector<double>& q);

// Slope at an end knot: h0 and d0 belong to the end interval, h1 and d1 to its neighbour.
double pchipEndSlope (double h0, double h1, double d0, double d1);

} // namespace quorvel
