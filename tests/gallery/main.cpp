// Renders every view component with representative data into PNG files, so the drawing can be
// looked at without running the application. Usage: quorvel-view-gallery [output folder]

#include "editor/DetailsCanvas.h"
#include "editor/MeterRow.h"
#include "editor/Palette.h"
#include "editor/SpectrumView.h"
#include "editor/TextBlock.h"
#include "editor/TimelineView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>

namespace quorvel {
namespace {

const juce::Colour windowBackground { 0xff323e44 }; // the default look-and-feel's window colour

// A component that fills itself with the window background and holds the pictured views.
class Stage : public juce::Component
{
public:
    // Filling the whole area gives each snapshot an opaque backdrop, so any pixel the pictured
    // views leave unpainted shows this colour rather than transparency.
    void paint (juce::Graphics& g) override { g.fillAll (windowBackground); }
};

bool writePng (juce::Component& component, const juce::File& file)
{
    // Snapshots at scale 2, so the PNG is twice the component's size in each direction: the 780 by
    // 220 meter stage becomes 1560 by 440 pixels.
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 2.0f);
    // The stream below writes after any content already in the file. Removing the old picture
    // first gives a fresh PNG rather than one appended to stale bytes.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    // Fails when the file cannot be opened or the image cannot be encoded. Either way the outcome
    // is printed and returned for the caller to collect.
    const bool ok = out.openedOk() && png.writeImageToStream (image, out);
    std::cout << (ok ? "wrote " : "FAILED ") << file.getFullPathName() << std::endl;
    return ok;
}

// 30 log-spaced bands from 40 Hz to topHz, as the engine's band table makes them.
std::vector<double> bandCentres (double topHz)
{
    std::vector<double> centres;
    // Each band spans the same frequency ratio, the 30th root of topHz/40, and its centre sits
    // half a step above its lower edge. For topHz 16000 the ratio is about 1.221, so the first
    // centre is about 44 Hz and the last about 14.5 kHz, both inside 40 Hz to topHz.
    const double ratio = std::pow (topHz / 40.0, 1.0 / 30.0);
    for (int b = 0; b < 30; ++b)
        centres.push_back (40.0 * std::pow (ratio, b + 0.5));
    return centres;
}

// A music-like band spectrum: a bass bump, a gentle fall towards the top, an air roll-off.
std::vector<double> musicSpectrum (const std::vector<double>& centres, double tiltDbPerOctave, double presenceDb,
                                   double levelDb)
{
    std::vector<double> powers;
    for (const auto f : centres)
    {
        const double octavesFrom200 = std::log2 (f / 200.0);
        // Levels are built in dB and summed term by term. The tilt applies only above 200 Hz, so
        // at -3 dB per octave a 3 kHz band, 3.9 octaves up, loses about 11.7 dB.
        double db = levelDb + tiltDbPerOctave * std::max (0.0, octavesFrom200);
        // The bell-shaped terms are Gaussian in octaves: this one adds 6 dB at 80 Hz and about 2.2
        // dB at 0.8 octaves away.
        db += 6.0 * std::exp (-std::pow (std::log2 (f / 80.0) / 0.8, 2.0));        // kick and bass
        // Below 64 Hz (40 times 1.6) the level falls 8 dB per octave; above it, the max with zero
        // makes the term vanish.
        db -= 8.0 * std::max (0.0, std::log2 (40.0 * 1.6 / f));                    // sub roll-off
        db += presenceDb * std::exp (-std::pow (std::log2 (f / 3000.0) / 0.7, 2.0)); // presence
        db -= 10.0 * std::max (0.0, std::log2 (f / 12000.0));                      // air roll-off
        // Returned as power, 10^(dB/10), so 0 dB gives 1 and +10 dB gives 10.
        powers.push_back (std::pow (10.0, db / 10.0));
    }
    return powers;
}

bool drawMeterRows (const juce::File& folder)
{
    Stage stage;
    stage.setSize (780, 220);

    // The row named cleared is never given values, so the picture shows a row with no setValues
    // call next to filled ones.
    MeterRow loudness ("Loudness", true), truePeak ("True Peak", true);
    MeterRow range ("Loudness Range", false), correlation ("L/R Correlation", false);
    MeterRow cleared ("Loudness", true), narrow ("True Peak", true);

    loudness.setValues ("-9.3 LUFS", "-14.0 LUFS", true, "target -14");
    truePeak.setValues ("+0.4 dBTP", "-0.2 dBTP", false, "limit -1.0");
    range.setValues ("6.2 LU", "6.2 LU", std::nullopt, "unchanged");
    correlation.setValues ("0.81", "0.81", std::nullopt, {});
    narrow.setValues ("+0.4 dBTP", "-1.0 dBTP", true, "note cut off");

    int y = 8;
    // Rows stack with 4 px gaps, range and correlation 24 px high and the rest 36. They start at
    // 8, 48, 88, 116 and 144, which leaves y at 184 for the narrow row, whose bottom then meets
    // the stage's 220 px height exactly.
    for (auto* row : { &loudness, &truePeak, &range, &correlation, &cleared })
    {
        stage.addAndMakeVisible (row);
        row->setBounds (0, y, 780, row == &range || row == &correlation ? 24 : 36);
        y += row->getHeight() + 4;
    }
    stage.addAndMakeVisible (narrow);
    narrow.setBounds (0, y, 300, 36); // cut to 300 px: the master column loses its end, the note goes

    return writePng (stage, folder.getChildFile ("meter-rows.png"));
}

bool drawTextBlocks (const juce::File& folder)
{
    Stage stage;
    stage.setSize (780, 200);

    TextBlock verdict, summary, warnings, details;
    verdict.setFont (makeFont (26.0f, true));
    verdict.setColour (palette::successColour);
    verdict.setText (juce::String::fromUTF8 ("\xe2\x9c\x93  Ready for Spotify"));
    summary.setFont (makeFont (14.0f));
    summary.setColour (palette::secondaryTextColour);
    summary.setText ("Gain +4.7 dB to reach -14.0 LUFS.\nTrue peak stays below -1.0 dBTP without the limiter.");
    warnings.setFont (makeFont (14.0f));
    warnings.setColour (palette::warningColour);
    warnings.setText (juce::String::fromUTF8 ("Clipping in the source \xe2\x80\x94 37 samples at full scale. "
                                              "DC offset of 0.6 % on the left channel; the master keeps it."));
    details.setFont (makeFont (13.0f));
    details.setColour (palette::secondaryTextColour);
    details.setJustification (juce::Justification::topLeft);
    details.setText ("Sample peak -0.1 dBFS " + juce::String::fromUTF8 ("\xc2\xb7") + " DC offset 0.0006 "
                     + juce::String::fromUTF8 ("\xc2\xb7") + " 44.1 kHz stereo, 3:41");

    int y = 10;
    // Each block takes the height it reports for its width, and the next starts 10 px below it.
    // Warnings is 420 px wide, the others 740, and every block is centred: x 180 for 420 px, x 20
    // for 740 px.
    for (auto* block : { &verdict, &summary, &warnings, &details })
    {
        const int width = block == &warnings ? 420 : 740;
        stage.addAndMakeVisible (block);
        block->setBounds ((780 - width) / 2, y, width, block->getHeightForWidth (width));
        y = block->getBottom() + 10;
    }

    // The stage is fitted to the stacked blocks, so the 200 px set earlier is only a starting size
    // and the PNG ends 10 px below the last block.
    stage.setSize (780, y);
    return writePng (stage, folder.getChildFile ("text-blocks.png"));
}

bool drawTimeline (const juce::File& folder, double position)
{
    Stage stage;
    stage.setSize (780, 64);

    TimelineView timeline;
    std::vector<float> envelope;
    // A fixed seed gives the same envelope, and so the same picture, on every run.
    juce::Random random (7);
    for (int i = 0; i < 1200; ++i)
    {
        const double t = i / 1200.0;
        // The shape ramps up over the first 10 percent (t 0.05 gives 0.5) and down over the last 8
        // percent (t 0.96 gives 0.5). It dips to 0.55 between 45 and 55 percent and is 0.85
        // elsewhere. Jitter then scales it by 0.75 to 1.0, and the result is capped at 1.
        const double section = t < 0.1 ? t / 0.1 : (t > 0.92 ? (1.0 - t) / 0.08 : (t > 0.45 && t < 0.55 ? 0.55 : 0.85));
        envelope.push_back (static_cast<float> (std::min (1.0, section * (0.75 + 0.25 * random.nextDouble()))));
    }
    timeline.setData (envelope);
    timeline.setPosition (position);
    stage.addAndMakeVisible (timeline);
    timeline.setBounds (14, 10, 752, 44);

    return writePng (stage, folder.getChildFile ("timeline.png"));
}

bool drawDetailsCanvas (const juce::File& folder)
{
    DetailsCanvas canvas;
    // The canvas matches the stage's size and stays at its origin, so the stage's snapshot covers
    // all of it.
    canvas.setSize (780, 330);

    Stage stage;
    stage.setSize (780, 330);
    stage.addAndMakeVisible (canvas);

    // Sections span the width less 14 px margins. Each header is 18 px tall with its body 4 px
    // below, and sections are 12 px apart: headers at 12, 106 and 228, bodies from 34 to 94, 128
    // to 216 and 250 to 294.
    const int d = 780 - 28;
    canvas.sections = { { "MORE MEASUREMENTS", { 14, 12, d, 18 }, { 14, 34, d, 60 } },
                        { "SETTINGS", { 14, 106, d, 18 }, { 14, 128, d, 88 } },
                        { "A/B COMPARISON", { 14, 228, d, 18 }, { 14, 250, d, 44 } } };

    MeterRow range ("Loudness Range", false), correlation ("L/R Correlation", false);
    range.setValues ("6.2 LU", "6.2 LU", std::nullopt, {});
    correlation.setValues ("0.81", "0.81", std::nullopt, {});
    canvas.addAndMakeVisible (range);
    canvas.addAndMakeVisible (correlation);
    // Both rows are children of the canvas, so these are canvas coordinates; they sit inside the
    // first section's body, which runs from y 34 to 94.
    range.setBounds (30, 40, 720, 24);
    correlation.setBounds (30, 64, 720, 24);

    return writePng (stage, folder.getChildFile ("details-canvas.png"));
}

bool drawSpectrum (const juce::File& folder, const juce::String& name, const SpectrumSet& set, bool hasResult,
                   int width = 752)
{
    Stage stage;
    // The stage adds 14 px on either side of the view, so the default 752 px view gives the same
    // 780 px stage as the other pictures.
    stage.setSize (width + 28, 160);

    SpectrumView view;
    view.setData (set, hasResult);
    stage.addAndMakeVisible (view);
    view.setBounds (14, 10, width, 140);

    return writePng (stage, folder.getChildFile (name));
}

bool drawSpectra (const juce::File& folder)
{
    SpectrumSet withReference;
    withReference.bandFrequenciesHz = bandCentres (16000.0);
    withReference.original = musicSpectrum (withReference.bandFrequenciesHz, -3.5, 0.0, 0.0);
    withReference.master = musicSpectrum (withReference.bandFrequenciesHz, -3.0, 2.0, 4.7);
    withReference.reference = musicSpectrum (withReference.bandFrequenciesHz, -2.5, 3.0, -6.0);
    withReference.referenceOffsetDb = 5.1;

    // A copy of the full set, with the reference emptied and its offset zeroed, pictures the same
    // data without a reference.
    auto withoutReference = withReference;
    withoutReference.reference.clear();
    withoutReference.referenceOffsetDb = 0.0;

    // A 22.05 kHz track: its bands stop at the Nyquist frequency, left of the 16 kHz edge.
    SpectrumSet lowRate;
    lowRate.bandFrequenciesHz = bandCentres (11025.0);
    lowRate.original = musicSpectrum (lowRate.bandFrequenciesHz, -4.0, 0.0, 0.0);
    lowRate.master = musicSpectrum (lowRate.bandFrequenciesHz, -4.0, 0.0, -2.0);

    // Five pictures are drawn: the full set, no reference, the low-rate track, a 420 px view, and
    // the full set with hasResult false.
    bool ok = drawSpectrum (folder, "spectrum.png", withReference, true);
    // Putting each call before && ok means every picture is still drawn after an earlier one
    // fails, while ok turns false on any failure.
    ok = drawSpectrum (folder, "spectrum-no-reference.png", withoutReference, true) && ok;
    ok = drawSpectrum (folder, "spectrum-low-rate.png", lowRate, true) && ok;
    ok = drawSpectrum (folder, "spectrum-narrow.png", withReference, true, 420) && ok;
    ok = drawSpectrum (folder, "spectrum-no-result.png", withReference, false) && ok;
    return ok;
}

} // namespace
} // namespace quorvel

int main (int argc, char** argv)
{
    // The framework is initialised for the whole run, before any component, font or image is made.
    juce::ScopedJuceInitialiser_GUI juce;

    // The folder is resolved against the working directory and defaults to a pictures subfolder.
    // Creating it also succeeds when it already exists.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : "pictures");
    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << std::endl;
        return 1;
    }

    // Each group of pictures runs regardless of earlier failures, and the exit code is 1 if any
    // file could not be written.
    bool ok = quorvel::drawMeterRows (folder);
    ok = quorvel::drawTextBlocks (folder) && ok;
    ok = quorvel::drawTimeline (folder, 0.37) && ok;
    ok = quorvel::drawDetailsCanvas (folder) && ok;
    ok = quorvel::drawSpectra (folder) && ok;
    return ok ? 0 : 1;
}
