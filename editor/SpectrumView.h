#pragma once

// The band spectra of original, master and (when loaded) reference as smooth curves over a log
// frequency axis, in dB relative to the original's loudest band, with grid, axis labels and legend.
// Everything is computed in paint from the last set of data; nothing is cached.

#include "engine/Records.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace quorvel {

class SpectrumView : public juce::Component
{
public:
    SpectrumView();
    ~SpectrumView() override;

    // [message thread] Copies the set; curves are drawn only with a result and a non-empty
    // original. Always repaints.
    void setData (const SpectrumSet& set, bool hasResult);

    bool hasCurves() const noexcept { return hasData; }

    void paint (juce::Graphics& g) override;

private:
    struct CurveRecord
    {
        std::vector<double> values; // dB per band after normalisation
        juce::Colour colour;
        bool dashed = false;
    };

    struct LegendEntry
    {
        juce::String name;
        juce::Colour colour;
    };

    // The curve's 300 plot points; a point that cannot be drawn is left out and breaks the line.
    using CurvePoints = std::vector<juce::Point<float>>;
    CurvePoints curvePoints (const CurveRecord& curve, double lo, double hi) const;
    void paintCurve (juce::Graphics& g, const CurveRecord& curve, const CurvePoints& points, bool fillBelow) const;
    void paintLegend (juce::Graphics& g, const std::vector<CurvePoints>& curves) const;

    std::vector<double> bandFrequenciesHz;
    std::vector<double> original;
    std::vector<double> master;
    std::vector<double> reference;
    double referenceOffsetDb = 0.0;
    bool hasData = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumView)
};

} // namespace quorvel
