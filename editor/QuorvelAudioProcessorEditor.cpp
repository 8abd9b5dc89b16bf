/*
 * Builds the editor. It sets the text, font and colour of each control and wires button and view
 * callbacks either to the processor or to the editor's interaction methods. It then places
 * children in one of two groups, the editor's own column or a details canvas held in a hidden
 * viewport. Last, it shows the processor's current snapshot, measures its height and starts a 33
 * ms poll timer. Painting fills the look-and-feel background and, while a file drag hovers, adds a
 * warning-coloured frame over the children.
 */
#include "editor/QuorvelAudioProcessorEditor.h"

#include "editor/Palette.h"
#include "editor/TextConversion.h"

#include "engine/Targets.h"

namespace quorvel {

namespace {

// The loudness target and true-peak ceiling come from the engine's constants and are printed with
// 0 decimal places.
juce::String targetLine()
{
    return "Target: " + juce::String ("Spotify") + fromCString ("  ·  ") + juce::String (targetLoudnessLufs, 0)
           + fromCString (" LUFS  ·  max ") + juce::String (truePeakCeilingDbtp, 0) + " dBTP";
}

} // namespace

QuorvelAudioProcessorEditor::QuorvelAudioProcessorEditor (QuorvelAudioProcessor& processorToShow)
    : juce::AudioProcessorEditor (processorToShow),
      processor (processorToShow)
{
    using juce::dontSendNotification;

    // Texts with non-ASCII characters go through fromCString; plain ASCII ones use juce::String
    // directly.
    loadButton.setButtonText (fromCString ("Load File…"));
    exportButton.setButtonText (fromCString ("Export Master…"));
    detailsButton.setButtonText (fromCString ("Details  ▾"));

    fileLabel.setText ("No file loaded", dontSendNotification);
    fileLabel.setFont (makeFont (15.0f));

    statusLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setColour (juce::Label::textColourId, palette::warningColour);

    targetLabel.setText (targetLine(), dontSendNotification);
    targetLabel.setJustificationType (juce::Justification::centred);
    targetLabel.setColour (juce::Label::textColourId, palette::secondaryTextColour);

    dropHintLabel.setText (fromCString ("Drop an audio file here — WAV, AIFF, FLAC, MP3, Ogg"), dontSendNotification);
    dropHintLabel.setJustificationType (juce::Justification::centred);
    dropHintLabel.setColour (juce::Label::textColourId, palette::hintColour);

    verdictText.setFont (makeFont (26.0f, true));
    verdictText.setText (fromCString ("–"));

    summaryText.setFont (makeFont (14.0f));
    summaryText.setColour (palette::secondaryTextColour);

    warningsText.setFont (makeFont (14.0f));
    warningsText.setColour (palette::warningColour);

    // The details summary and the A/B info share one style: 13 px, secondary colour, text anchored
    // at the top left.
    for (auto* block : { &detailsSummaryText, &abInfoText })
    {
        block->setFont (makeFont (13.0f));
        block->setColour (palette::secondaryTextColour);
        block->setJustification (juce::Justification::topLeft);
    }

    referenceCaption.setText ("Reference", dontSendNotification);
    referenceCaption.setFont (makeFont (15.0f, true));
    limiterCaption.setText ("Limiter", dontSendNotification);
    limiterCaption.setFont (makeFont (15.0f, true));

    referenceNameLabel.setColour (juce::Label::textColourId, palette::secondaryTextColour);
    limiterHintLabel.setText (fromCString ("changes the dynamics — only needed if the target is out of reach"),
                              dontSendNotification);
    limiterHintLabel.setColour (juce::Label::textColourId, palette::secondaryTextColour);

    chooseReferenceButton.setButtonText (fromCString ("Choose Reference…"));
    removeReferenceButton.setButtonText ("Remove");
    allowLimiterToggle.setButtonText ("Allow limiter");

    for (auto* label : { &elapsedLabel, &totalLabel })
    {
        label->setFont (makeFont (12.0f));
        label->setColour (juce::Label::textColourId, palette::secondaryTextColour);
    }
    totalLabel.setJustificationType (juce::Justification::centredRight);

    playOriginalButton.setButtonText ("A  Original");
    playMasterButton.setButtonText ("B  Master");
    stopButton.setButtonText ("Stop");

    loadButton.onClick = [this] { chooseAudioFile(); };
    exportButton.onClick = [this] { chooseExportFile(); };
    detailsButton.onClick = [this] { toggleDetails(); };
    chooseReferenceButton.onClick = [this] { chooseReferenceFile(); };
    removeReferenceButton.onClick = [this] { processor.clearReference(); };
    allowLimiterToggle.onClick = [this] { processor.setAllowLimiter (allowLimiterToggle.getToggleState()); };
    // The timeline reports a position as a fraction of the track, which goes to the processor
    // unchanged.
    timelineView.onSeek = [this] (double fraction) { processor.seekTo (fraction); };
    // Each transport button sets the play mode and then refreshes the buttons' toggle states at
    // once, instead of waiting for the next poll.
    playOriginalButton.onClick = [this] { processor.setPlayMode (PlayMode::original); updateTransportButtons(); };
    playMasterButton.onClick = [this] { processor.setPlayMode (PlayMode::master); updateTransportButtons(); };
    stopButton.onClick = [this] { processor.setPlayMode (PlayMode::stopped); updateTransportButtons(); };

    // The toggle state shows the running play mode; only updateTransportButtons sets it.
    for (auto* button : { &playOriginalButton, &playMasterButton })
    {
        button->setColour (juce::TextButton::buttonOnColourId, palette::accentColour);
        button->setClickingTogglesState (false);
    }

    // These children sit directly on the editor and stay visible whether or not the details are
    // open.
    for (auto* child : std::initializer_list<juce::Component*> {
             &loadButton, &fileLabel, &statusLabel, &progressBar, &verdictText, &summaryText, &warningsText,
             &loudnessRow, &truePeakRow, &exportButton, &targetLabel, &detailsButton, &dropHintLabel })
        addAndMakeVisible (child);

    // The details children go onto the canvas, which the viewport below scrolls.
    for (auto* child : std::initializer_list<juce::Component*> {
             &loudnessRangeRow, &correlationRow, &detailsSummaryText, &referenceCaption, &chooseReferenceButton,
             &removeReferenceButton, &referenceNameLabel, &limiterCaption, &allowLimiterToggle, &limiterHintLabel,
             &spectrumView, &timelineView, &elapsedLabel, &totalLabel, &playOriginalButton, &playMasterButton,
             &stopButton, &abInfoText })
        detailsCanvas.addAndMakeVisible (child);

    // false: the viewport does not delete the canvas, which is a member of the editor.
    detailsViewport.setViewedComponent (&detailsCanvas, false);
    // Only a vertical scrollbar; the canvas is meant to fit the width.
    detailsViewport.setScrollBarsShown (true, false);
    // addChildComponent leaves the viewport hidden, matching detailsOpen starting false.
    addChildComponent (detailsViewport);

    // The counter is read before the copy, so an update landing in between is applied on the
    // first tick rather than lost.
    lastSerial = processor.getSnapshotCounter();
    applySnapshot (processor.getSnapshot());

    // layoutEditor (false) only measures the height of the closed layout without moving any child;
    // the width is fixed at 780.
    setSize (780, layoutEditor (false));
    // 33 ms is about 30 polls per second.
    startTimer (33);
}

QuorvelAudioProcessorEditor::~QuorvelAudioProcessorEditor()
{
    // Stops polling first so timerCallback cannot run while members are being destroyed.
    stopTimer();
}

void QuorvelAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The one colour not taken from the palette, so the editor blends with the host's
    // look-and-feel.
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void QuorvelAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    // The frame exists only while a file drag hovers over the editor.
    if (! dragHover)
        return;

    g.setColour (palette::warningColour);
    // The frame starts 2 px inside each edge; jmax keeps width and height at 0 or more when the
    // editor is smaller than 4 px.
    g.drawRect (juce::Rectangle<float> (2.0f, 2.0f, (float) juce::jmax (0, getWidth() - 4),
                                        (float) juce::jmax (0, getHeight() - 4)),
                3.0f);
}

} // namespace quorvel
