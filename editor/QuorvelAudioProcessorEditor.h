/*
 * Declares the editor: a component that is also a file-drop target and a private timer. Its
 * private methods are grouped by the source files named beside them: texts turn a snapshot into
 * control contents, interaction runs file choosers, export and the details toggle, and layout
 * measures or positions children. The members are the controls of the main column and of the
 * details canvas inside its viewport, plus state kept between timer ticks, such as the last
 * snapshot serial seen and values used by the height checks.
 */
#pragma once

// The plug-in's only window content: one 780 px column whose height follows its texts, with a
// scrollable details area. It polls the processor every 33 ms and never waits for the worker.

#include "editor/DetailsCanvas.h"
#include "editor/MeterRow.h"
#include "editor/SpectrumView.h"
#include "editor/TextBlock.h"
#include "editor/TimelineView.h"
#include "processor/QuorvelAudioProcessor.h"
#include "processor/Snapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

namespace quorvel {

// Polls rather than being notified: the constructor records the processor's snapshot counter in
// lastSerial for the timer ticks to compare against.
class QuorvelAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::FileDragAndDropTarget,
                                    private juce::Timer
{
public:
    // [message thread] Shows the processor's current snapshot, sizes itself and starts polling.
    explicit QuorvelAudioProcessorEditor (QuorvelAudioProcessor& processorToShow);
    ~QuorvelAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    // The drag callbacks share dragHover, which paintOverChildren reads to draw the drop frame.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    // Gives test code access to the private members and methods.
    friend struct EditorTestAccess;

    void timerCallback() override;

    // Texts (EditorTexts.cpp).
    void applySnapshot (const Snapshot& snapshot);
    void updateVerdict (const MasteringResult& result);
    void updateMeterRows (const MasteringResult& result);
    void updateTransportButtons();

    // Interaction (EditorInteraction.cpp).
    void chooseAudioFile();
    void chooseReferenceFile();
    void chooseExportFile();
    void onAudioFileChosen (const juce::FileChooser& chooser);
    void onReferenceFileChosen (const juce::FileChooser& chooser);
    void onExportFileChosen (const juce::FileChooser& chooser);
    void exportTo (juce::File target);
    void toggleDetails();
    // Takes ownership of the chooser and, when the dialog finishes, calls the given member
    // function with it.
    void launchChooser (std::unique_ptr<juce::FileChooser> chooser, int chooserFlags,
                        void (QuorvelAudioProcessorEditor::*completion) (const juce::FileChooser&));

    // Layout (EditorLayout.cpp). Measures without touching anything unless apply is true.
    int layoutEditor (bool apply);
    int layoutDetails (int width, bool apply);
    int maxEditorHeight() const;
    void relayout();

    QuorvelAudioProcessor& processor;

    juce::TextButton loadButton;
    juce::TextButton exportButton;
    juce::TextButton detailsButton;
    juce::Label fileLabel;
    juce::Label statusLabel;
    juce::Label targetLabel;
    juce::Label dropHintLabel;
    // ProgressBar keeps a reference to this double, so it must be declared before progressBar and
    // outlive it; the member order ensures both.
    double progressValue = 0.0;
    juce::ProgressBar progressBar { progressValue };
    TextBlock verdictText;
    TextBlock summaryText;
    TextBlock warningsText;
    MeterRow loudnessRow { "Loudness", true };
    MeterRow truePeakRow { "True Peak", true };
    // Starts false, matching the viewport that the constructor adds hidden.
    bool detailsOpen = false;
    MeterRow loudnessRangeRow { "Loudness Range", false };
    MeterRow correlationRow { "L/R Correlation", false };
    TextBlock detailsSummaryText;
    TextBlock abInfoText;
    juce::Label referenceCaption;
    juce::Label limiterCaption;
    juce::Label referenceNameLabel;
    juce::Label limiterHintLabel;
    juce::TextButton chooseReferenceButton;
    juce::TextButton removeReferenceButton;
    juce::ToggleButton allowLimiterToggle;
    SpectrumView spectrumView;
    TimelineView timelineView;
    juce::Label elapsedLabel;
    juce::Label totalLabel;
    juce::TextButton playOriginalButton;
    juce::TextButton playMasterButton;
    juce::TextButton stopButton;
    // Declared before detailsViewport, so it is destroyed after the viewport that shows it but
    // does not own it.
    DetailsCanvas detailsCanvas;
    juce::Viewport detailsViewport;
    // Holds the open chooser; an asynchronous chooser has to stay alive until its callback has
    // run.
    std::unique_ptr<juce::FileChooser> fileChooser;
    bool dragHover = false;
    // -1 until the constructor reads the processor's counter.
    std::int32_t lastSerial = -1;
    bool hasResult = false;
    bool masterEqualsOriginal = false;
    double durationSeconds = 0.0;
    std::int32_t heightCheckTicks = 0;
    std::int32_t lastMaxHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvelAudioProcessorEditor)
};

} // namespace quorvel
