/*
 * Turns per-band dB levels over log-spaced centres into SpectrumSet inputs, paints a SpectrumView
 * headless (600 by 140 by default) and checks its pixels against palette colours. The checks cover
 * empty states and repaints, the level and frequency grids with their labels, where the curves
 * start and stop, and normalisation to the original's peak. They also cover the legend's spacing
 * and placement, and inputs whose vectors disagree in length or hold silent, NaN or zero-frequency
 * entries. Expected positions come from the same logFrequencyToX and dbToY mappings over
 * SpectrumPlotArea that the view draws with.
 */
#include "editor/Palette.h"
#include "editor/SpectrumMath.h"
#include "editor/SpectrumView.h"
#include "juce8/GlyphArrangement.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel {
namespace {

// Log-spaced band centres from 40 Hz to topHz.
std::vector<double> bands (int count, double topHz)
{
    std::vector<double> centres;
    // The exponent runs from 0 at the first band to 1 at the last, so the centres go from 40 Hz to
    // topHz in equal ratios: for count 3 and 16000 Hz they are 40, 800 and 16000.
    for (int b = 0; b < count; ++b)
        centres.push_back (40.0 * std::pow (topHz / 40.0, b / double (count - 1)));
    return centres;
}

std::vector<double> powersFromDb (const std::vector<double>& db)
{
    std::vector<double> powers;
    // Each dB value becomes a power ratio, 10^(dB/10): −30 dB gives 0.001 and 0 dB gives 1.
    for (const auto v : db)
        powers.push_back (std::pow (10.0, v / 10.0));
    return powers;
}

// Levels falling linearly from fromDb at the first band to toDb at the last.
std::vector<double> ramp (int count, double fromDb, double toDb)
{
    std::vector<double> db;
    // The step is (toDb − fromDb)/(count − 1): for 20 bands from 12 to −23 dB, that is −35/19 dB
    // per band.
    for (int b = 0; b < count; ++b)
        db.push_back (fromDb + (toDb - fromDb) * b / (count - 1));
    return powersFromDb (db);
}

juce::Image paintSpectrum (const SpectrumSet& set, int width = 600, int height = 140, bool hasResult = true)
{
    SpectrumView view;
    view.setSize (width, height);
    // With hasResult false, a full set can be handed over while the view is told there is no
    // result.
    view.setData (set, hasResult);
    return test::render (view);
}

int columnOf (double hz, int width = 600)
{
    // The height is fixed at 140, paintSpectrum's default, so this column matches the rendered
    // images only when the width agrees too.
    return juce::roundToInt (logFrequencyToX (hz, SpectrumPlotArea::forSize (width, 140)));
}

TEST (SpectrumView, WithoutAResultOnlyThePanelIsDrawn)
{
    SpectrumSet set;
    set.bandFrequenciesHz = bands (30, 16000.0);
    set.original = ramp (30, 0.0, -30.0);
    set.master = set.original;

    // Both cases must leave every pixel in the panel colour: a full set flagged as no result, and
    // an empty set flagged as a result.
    for (const auto& image : { paintSpectrum (set, 600, 140, false), paintSpectrum (SpectrumSet {}, 600, 140, true) })
        EXPECT_EQ (test::countNot (image, image.getBounds(), palette::panelColour), 0);

    // A view that never received setData draws the same empty panel.
    SpectrumView fresh;
    fresh.setSize (200, 100);
    const auto image = test::render (fresh);
    EXPECT_EQ (test::countNot (image, image.getBounds(), palette::panelColour), 0);
}

TEST (SpectrumView, SetDataAlwaysRepaints)
{
    SpectrumView view;
    view.setSize (200, 100);
    auto& repaints = test::RepaintCounter::attachTo (view);
    view.setData ({}, false);
    view.setData ({}, false);
    // Identical empty data given twice still yields two repaints, one per call.
    EXPECT_EQ (repaints.count, 2);
    EXPECT_FALSE (view.hasCurves());
}

// The bands end at 5 kHz, so right of them only the grid is drawn.
SpectrumSet minus35To0Example()
{
    SpectrumSet set;
    set.bandFrequenciesHz = bands (20, 5000.0);
    // With the original's peak of 12 dB taken as 0, its last band sits at −35 dB, which sets the
    // plotted range used below.
    set.original = ramp (20, 12.0, -23.0); // normalised: 0 .. −35 dB
    set.master = ramp (20, 11.0, -20.0);
    return set;
}

TEST (SpectrumView, LevelGridOfTheMinus35To0Example)
{
    const auto image = paintSpectrum (minus35To0Example());
    const auto area = SpectrumPlotArea::forSize (600, 140);
    const int x = 587; // just inside the right edge, beyond the curves and the legend

    for (int level = -42; level <= 6; level += 6)
    {
        // The range −39 .. 3 is the normalised floor of −35 minus 4 and the peak of 0 plus 3, the
        // same margins as in OriginalPeakSitsAtZeroDb.
        const int row = juce::roundToInt (dbToY (level, -39.0, 3.0, area));
        // Grid levels step by 6 dB and are drawn only from −36 to 0, so −42 and +6 must show no
        // line at x = 587.
        const bool expected = level >= -36 && level <= 0;

        // Rows that fall above or below the image are skipped for the pixel check only.
        if (row >= 0 && row < 140)
        {
            EXPECT_EQ (image.getPixelAt (x, row).getARGB() == palette::gridColour.getARGB(), expected) << level;
        }

        if (expected)
        {
            // Three rows below a drawn line the panel shows again, so each grid line is thin, and
            // its label must leave ink in the left 36 columns around it.
            EXPECT_EQ (image.getPixelAt (x, row + 3).getARGB(), palette::panelColour.getARGB()) << level;
            EXPECT_GT (test::countNot (image, { 0, row - 5, 36, 10 }, palette::panelColour), 0) << "label " << level;
        }
    }

    // A +6 label would sit near the very top, so these six rows must stay blank.
    EXPECT_EQ (test::countNot (image, { 0, 0, 36, 6 }, palette::panelColour), 0) << "no +6 label";
}

TEST (SpectrumView, FrequencyGridAndLabelsBelowThePlot)
{
    const auto image = paintSpectrum (minus35To0Example());

    for (const int hz : { 50, 100, 200, 500, 1000, 2000, 5000, 10000 })
    {
        // Each label must have ink in rows 122..135 around its column, while rows 119..121 stay
        // blank as a gap between the plot and the labels.
        const int x = columnOf (hz);
        EXPECT_GT (test::countNot (image, { x - 15, 122, 30, 14 }, palette::panelColour), 0) << hz;
        EXPECT_EQ (test::countNot (image, { x - 15, 119, 30, 3 }, palette::panelColour), 0) << hz;
    }

    // Above every curve and clear of the legend: the 10 kHz line itself, from the top edge down.
    EXPECT_EQ (image.getPixelAt (columnOf (10000), 40).getARGB(), palette::gridColour.getARGB());
    EXPECT_EQ (image.getPixelAt (columnOf (10000), 13).getARGB(), palette::gridColour.getARGB());
    // The 10 kHz grid line reaches up to row 13 but not to row 11, which lies above the plot.
    EXPECT_EQ (image.getPixelAt (columnOf (10000), 11).getARGB(), palette::panelColour.getARGB());
}

TEST (SpectrumView, CurvesEndAtTheirLastBand)
{
    // Bands up to 5 kHz: nothing of the curves or their fill lies right of it, below the legend.
    const auto image = paintSpectrum (minus35To0Example());
    const int lastBand = columnOf (5000.0);

    // Starting 3 px right of the last band's column leaves room for the line's width and
    // anti-aliasing; rows 30..117 keep below the legend.
    const juce::Rectangle<int> beyond { lastBand + 3, 30, 600 - lastBand - 3, 88 };
    EXPECT_EQ (test::countColour (image, beyond, palette::accentColour), 0);
    EXPECT_EQ (test::countColour (image, beyond, palette::successColour), 0);
    // The same rows left of the last band, from x = 44, must show both curve colours, so the empty
    // region on the right is not empty just because nothing was drawn.
    EXPECT_GT (test::countColour (image, { 44, 30, lastBand - 44, 88 }, palette::accentColour), 0);
    EXPECT_GT (test::countColour (image, { 44, 30, lastBand - 44, 88 }, palette::successColour), 0);
}

TEST (SpectrumView, OriginalPeakSitsAtZeroDb)
{
    SpectrumSet set;
    set.bandFrequenciesHz = bands (30, 16000.0);
    std::vector<double> db (30, -30.0);
    // After normalisation the other bands sit 23 dB below this one, and the master at −40 dB lands
    // 33 dB below the original's peak, so the master moves with the original's normalisation.
    db[20] = -7.0; // the loudest band, wherever its absolute level
    set.original = powersFromDb (db);
    set.master = powersFromDb (std::vector<double> (30, -40.0));
    const auto image = paintSpectrum (set);

    // Range: −33 − 4 .. 0 + 3 after normalisation.
    const auto area = SpectrumPlotArea::forSize (600, 140);
    const int x = columnOf (set.bandFrequenciesHz[20]);
    // The range is −33 − 4 .. 0 + 3, so 0 dB maps just under the top margin.
    const int row = juce::roundToInt (dbToY (0.0, -37.0, 3.0, area));
    EXPECT_GT (test::countColour (image, { x - 1, row - 1, 3, 3 }, palette::accentColour), 0);
    // From row 30 down to just above the 3 by 3 patch around the peak, no accent pixel may appear
    // in those three columns.
    EXPECT_EQ (test::countColour (image, { x - 1, 30, 3, row - 1 - 30 }, palette::accentColour), 0) << "no overshoot above the peak";
}

int firstFullPixel (float x)
{
    // A line that starts at a fractional x fully covers only the pixels from ceil(x) on: 126.3
    // gives 127.
    return static_cast<int> (std::ceil (x));
}

// The first column that the sample line of this colour covers fully on the legend's row
// (y = 19 and 20), or −1.
int lineStart (const juce::Image& image, juce::Colour colour)
{
    // The scan runs left to right and needs both rows 19 and 20 in the exact colour, so
    // anti-aliased edge pixels are not taken as the start.
    for (int x = 0; x < image.getWidth(); ++x)
        if (image.getPixelAt (x, 19) == colour && image.getPixelAt (x, 20) == colour)
            return x;
    return -1;
}

TEST (SpectrumView, LegendEntriesAndSpacing)
{
    // Rising to the top: the curves stay low on the left, where the legend starts at x = 52.
    SpectrumSet set;
    // The original rises from −30 to 0 dB, so on the left its curve stays low, away from the
    // legend at the top.
    set.bandFrequenciesHz = bands (30, 16000.0);
    set.original = ramp (30, -30.0, 0.0);
    set.master = ramp (30, -31.0, -1.0);

    const juce::Font font = juce8::FontOptions (11.0f, juce::Font::plain);
    const auto originalWidth = juce8::GlyphArrangement::getStringWidth (font, "Original");
    const auto masterWidth = juce8::GlyphArrangement::getStringWidth (font, "Master");

    for (const bool withReference : { false, true })
    {
        auto data = set;
        if (withReference)
            data.reference = ramp (30, -25.0, -5.0);

        const auto image = paintSpectrum (data);
        EXPECT_EQ (lineStart (image, palette::accentColour), 52);
        // Each entry advances by its text width plus 34: the master line starts at 52 + the width
        // of "Original" + 34, rounded up to a full pixel.
        EXPECT_EQ (lineStart (image, palette::successColour), firstFullPixel (52.0f + originalWidth + 34.0f));

        const int referenceLine = lineStart (image, palette::referenceColour);
        // With a reference, its line comes after both texts and two 34 px steps; without one, no
        // pixel may be in the reference colour.
        if (withReference)
            EXPECT_EQ (referenceLine, firstFullPixel (52.0f + originalWidth + masterWidth + 68.0f));
        else
            EXPECT_EQ (test::countColour (image, image.getBounds(), palette::referenceColour), 0);

        // Each text starts 22 px after its sample line: nothing but the grid between the line's end and there.
        const auto ink = [] (juce::Colour c) { return c != palette::panelColour && c != palette::gridColour; };
        // The text starts at 52 + 22 = 74, so columns 69..73 hold no ink and columns 74..83 do.
        EXPECT_EQ (test::countPixels (image, { 69, 13, 5, 14 }, ink), 0);
        EXPECT_GT (test::countPixels (image, { 74, 13, 10, 14 }, ink), 0);
    }
}

TEST (SpectrumView, LegendMovesRightWhenTheCurvesRunThroughItOnTheLeft)
{
    SpectrumSet set;
    set.bandFrequenciesHz = bands (30, 16000.0);
    set.original = ramp (30, 0.0, -30.0);
    set.master = ramp (30, -1.0, -31.0);
    // Falling from 0 dB on the left, the curves cross the legend's default spot.
    const auto image = paintSpectrum (set);

    const juce::Font font = juce8::FontOptions (11.0f, juce::Font::plain);
    const auto width = juce8::GlyphArrangement::getStringWidth (font, "Original")
                     + juce8::GlyphArrangement::getStringWidth (font, "Master") + 34.0f + 22.0f;
    // The legend is then right-aligned: its whole width (two texts plus 34 and 22) is set back
    // from 588 with an 8 px gap, and the accent line starts at the first full pixel.
    EXPECT_EQ (lineStart (image, palette::accentColour), firstFullPixel (588.0f - 8.0f - width));
}

TEST (SpectrumView, VectorsOfDisagreeingLengthsAreDrawnOverTheCommonBands)
{
    SpectrumSet set;
    set.bandFrequenciesHz = bands (30, 16000.0);
    set.original = ramp (30, -30.0, 0.0);
    set.master = ramp (10, -31.0, -21.0);     // shorter than the bands
    set.reference = ramp (45, -29.0, 15.0);   // longer than the bands
    const auto image = paintSpectrum (set);

    // Master has 10 values, so its curve must end at band 9's column, with nothing from 3 px
    // beyond it.
    const int masterEnd = columnOf (set.bandFrequenciesHz[9]);
    EXPECT_GT (test::countColour (image, { 44, 30, masterEnd - 44, 88 }, palette::successColour), 0);
    EXPECT_EQ (test::countColour (image, { masterEnd + 3, 30, 600 - masterEnd - 3, 88 }, palette::successColour), 0);
    // Reference holds 45 values against 30 bands, yet it is still drawn over the bands they share.
    EXPECT_GT (test::countColour (image, image.getBounds(), palette::referenceColour), 0);

    // Fewer bands than values, a single band, no bands at all: drawn without reading past an end.
    for (const int bandCount : { 5, 1, 0 })
    {
        auto fewer = set;
        // Resizing drops the trailing bands, or all of them, while the level vectors keep their
        // 30, 10 and 45 values.
        fewer.bandFrequenciesHz.resize ((std::size_t) bandCount);
        const auto picture = paintSpectrum (fewer);
        // Even with no bands, something besides the panel is drawn, such as the grid.
        EXPECT_GT (test::countNot (picture, picture.getBounds(), palette::panelColour), 0);
    }
}

TEST (SpectrumView, SilentBandsAndBadFrequenciesStayDrawable)
{
    SpectrumSet set;
    set.bandFrequenciesHz = bands (30, 16000.0);
    set.original = ramp (30, 0.0, -30.0);
    set.original[29] = 0.0; // −120 dB, not minus infinity
    set.master = set.original;
    set.master[5] = std::nan ("");
    // A zero frequency has no logarithm; the curve must still show accent pixels with it, a NaN
    // master value and a silent last band.
    set.bandFrequenciesHz[0] = 0.0;

    const auto image = paintSpectrum (set);
    EXPECT_GT (test::countColour (image, image.getBounds(), palette::accentColour), 0);
}

} // namespace
} // namespace quorvel
