/*
 * Pure numeric helpers for the spectrum plot, keeping no state between calls. They convert power
 * to dB and map frequency and level onto a plot area sized from the view. They pad the level
 * range, place its 6 dB grid and thin the grid labels. A monotone cubic Hermite interpolation
 * smooths the band curves; pchipInterpolate computes the interior slopes itself and calls
 * pchipEndSlope for the two end knots.
 */
#include "editor/SpectrumMath.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

std::vector<double> powerToDb (const std::vector<double>& powers, double offset)
{
    std::vector<double> db;
    db.reserve (powers.size());

    for (const auto p : powers)
        db.push_back (10.0 * std::log10 (std::max (1e-12, p)) + offset);

    return db;
}

juce::String formatFrequencyLabel (int hz)
{
    if (hz < 1000)
        return juce::String (hz);

    // Integer division drops the remainder, so 1500 shows as "1k" and 2500 as "2k".
    return juce::String (hz / 1000) + "k";
}

SpectrumPlotArea SpectrumPlotArea::forSize (int width, int height)
{
    SpectrumPlotArea area;
    area.right = static_cast<float> (width) - 12.0f;
    area.bottom = static_cast<float> (height) - 22.0f;
    return area;
}

float logFrequencyToX (double hz, const SpectrumPlotArea& area)
{
    // fraction is 0 at 40 Hz and 1 at 16 kHz; 1 kHz lands at log10 (25) / log10 (400) ≈ 0.537, and
    // frequencies outside that span fall beyond the edges.
    const double fraction = (std::log10 (hz) - std::log10 (40.0)) / (std::log10 (16000.0) - std::log10 (40.0));
    return SpectrumPlotArea::left + static_cast<float> (fraction) * (area.right - SpectrumPlotArea::left);
}

float dbToY (double db, double lo, double hi, const SpectrumPlotArea& area)
{
    // The 1e-6 floor avoids dividing by zero when hi equals lo; y grows downwards, so lo maps to
    // the bottom and hi to the top.
    const double fraction = (db - lo) / std::max (1e-6, hi - lo);
    return area.bottom - static_cast<float> (fraction) * (area.bottom - SpectrumPlotArea::top);
}

LevelRange levelRangeOf (const std::vector<std::vector<double>>& curves)
{
    // Start values that any finite value replaces; with no finite data the result keeps hi below
    // lo, which gives levelGridLines an empty loop.
    double smallest = 1e9;
    double largest = -1e9;

    for (const auto& curve : curves)
    {
        for (const auto v : curve)
        {
            // NaN and infinities would make the grid below meaningless (or its int conversion undefined).
            if (! std::isfinite (v))
                continue;

            smallest = std::min (smallest, v);
            largest = std::max (largest, v);
        }
    }

    // Example: values from −30 to 0 give lo −34 and hi 3.
    return { smallest - 4.0, largest + 3.0 };
}

std::vector<int> levelGridLines (const LevelRange& range)
{
    std::vector<int> levels;

    // A range without finite data (or absurdly wide) gets no grid rather than an endless loop.
    const double first = std::ceil (range.lo / 6.0) * 6.0;
    // The 2e9 bound keeps the int cast in range, and the span limit caps the grid at about 1001
    // lines.
    if (! std::isfinite (first) || ! std::isfinite (range.hi) || std::abs (first) > 2e9
        || range.hi - first > 6.0 * 1000.0)
        return levels;

    for (auto level = static_cast<int> (first); level <= range.hi; level += 6)
        levels.push_back (level);

    return levels;
}

int levelLabelStride (float lineSpacingPx)
{
    constexpr float minimumGap = 12.0f;
    // The negated comparison also sends NaN to 1. Example: a spacing of 5 px gives ceil (2.4) = 3,
    // so every third line is labelled; the 1000 cap bounds tiny spacings.
    if (! (lineSpacingPx > 0.0f) || lineSpacingPx >= minimumGap)
        return 1;
    return static_cast<int> (std::min (1000.0f, std::ceil (minimumGap / lineSpacingPx)));
}

juce::String formatLevelLabel (int db)
{
    return db > 0 ? "+" + juce::String (db) : juce::String (db);
}

double pchipEndSlope (double h0, double h1, double d0, double d1)
{
    // Three-point estimate of the end slope from the two nearest intervals, weighted by their
    // widths.
    const double m = ((2.0 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);

    // A slope whose sign differs from the end interval's, or is zero, becomes 0 so the curve does
    // not overshoot at the end.
    if (m * d0 <= 0.0)
        return 0.0;

    // Where the data turns, the slope is capped at three times the end secant so the curve stays
    // monotone on the end interval.
    if (d0 * d1 <= 0.0 && std::abs (m) > std::abs (3.0 * d0))
        return 3.0 * d0;

    return m;
}

std::vector<double> pchipInterpolate (const std::vector<double>& x, const std::vector<double>& y,
                                      const std::vector<double>& q)
{
    std::vector<double> result (q.size(), 0.0);

    // Knots beyond either vector's end do not exist.
    const std::size_t n = std::min (x.size(), y.size());
    if (n < 2)
        return result;

    std::vector<double> h (n - 1), delta (n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k)
    {
        h[k] = x[k + 1] - x[k];
        delta[k] = (y[k + 1] - y[k]) / h[k];
    }

    std::vector<double> m (n, 0.0);
    if (n == 2)
    {
        // With two knots both slopes equal the one secant, so the curve is a straight line.
        m[0] = m[1] = delta[0];
    }
    else
    {
        for (std::size_t k = 1; k + 1 < n; ++k)
        {
            // Neighbouring secants of the same sign give a width-weighted harmonic mean; at a
            // local extreme or a flat step the slope stays 0, which keeps the curve from
            // overshooting the data.
            if (delta[k - 1] * delta[k] > 0.0)
            {
                const double w1 = 2.0 * h[k] + h[k - 1];
                const double w2 = h[k] + 2.0 * h[k - 1];
                m[k] = (w1 + w2) / (w1 / delta[k - 1] + w2 / delta[k]);
            }
        }

        m[0] = pchipEndSlope (h[0], h[1], delta[0], delta[1]);
        // The far end mirrors the near one, using the last interval and the one before it; h[n −
        // 3] exists because n is at least 3 here.
        m[n - 1] = pchipEndSlope (h[n - 2], h[n - 3], delta[n - 2], delta[n - 3]);
    }

    for (std::size_t j = 0; j < q.size(); ++j)
    {
        // Queries are clamped to the knot span, so points outside it take the end values.
        const double c = q[j] < x[0] ? x[0] : std::min (x[n - 1], q[j]);

        std::size_t l = 0;
        // Linear search for the interval whose right knot is at or past c, stopping at the last
        // interval n − 2.
        while (l < n - 2 && ! (c <= x[l + 1]))
            ++l;

        // t runs from 0 at x[l] to 1 at x[l + 1].
        const double t = (c - x[l]) / h[l];
        const double t2 = t * t;
        const double t3 = t2 * t;
        // Hermite basis: t = 0 gives y[l] and t = 1 gives y[l + 1]; the slopes are scaled by h[l]
        // to turn change per x into change per t.
        result[j] = (t3 - 2.0 * t2 + t) * h[l] * m[l]
                  + (2.0 * t3 - 3.0 * t2 + 1.0) * y[l]
                  + (3.0 * t2 - 2.0 * t3) * y[l + 1]
                  + (t3 - t2) * h[l] * m[l + 1];
    }

    return result;
}

} // namespace quorvel
