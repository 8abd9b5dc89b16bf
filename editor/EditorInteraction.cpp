// What the editor does for the user and for time: file choosers, export, details toggle, drag and
// drop, and the 33 ms poll of the processor. Every action is a request; results return only
// through the snapshot.

#include "editor/EditorFormat.h"
#include "editor/ExportFileName.h"
#include "editor/Palette.h"
#include "editor/QuorvelAudioProcessorEditor.h"
#include "editor/TextConversion.h"

#include <cmath>

namespace quorvel {

namespace {

constexpr int openFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
constexpr int heightCheckInterval = 15;
constexpr int heightCheckTolerance = 8;

bool isExistingFile (const juce::File& file)
{
    return file.getFullPathName().isNotEmpty() && file.existsAsFile();
}

} // namespace

void QuorvelAudioProcessorEditor::launchChooser (std::unique_ptr<juce::FileChooser> chooser, int chooserFlags,
                                                 void (QuorvelAudioProcessorEditor::*completion) (const juce::FileChooser&))
{
    // Replacing the held chooser destroys the previous one, whose result is then never delivered.
    fileChooser = std::move (chooser);
    fileChooser->launchAsync (chooserFlags, [this, completion] (const juce::FileChooser& chosen) { (this->*completion) (chosen); });
}

void QuorvelAudioProcessorEditor::chooseAudioFile()
{
    launchChooser (std::make_unique<juce::FileChooser> ("Choose Audio File", juce::File (processor.getFilePath()),
                                                        processor.getAudioFileWildcard()),
                   openFlags, &QuorvelAudioProcessorEditor::onAudioFileChosen);
}

void QuorvelAudioProcessorEditor::chooseReferenceFile()
{
    launchChooser (std::make_unique<juce::FileChooser> ("Choose Reference Track",
                                                        juce::File (processor.getFilePath()).getParentDirectory(),
                                                        processor.getAudioFileWildcard()),
                   openFlags, &QuorvelAudioProcessorEditor::onReferenceFileChosen);
}

void QuorvelAudioProcessorEditor::chooseExportFile()
{
    launchChooser (std::make_unique<juce::FileChooser> ("Save Master", proposedExportFile (processor.getFilePath()),
                                                        "*.wav"),
                   juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::warnAboutOverwriting,
                   &QuorvelAudioProcessorEditor::onExportFileChosen);
}

void QuorvelAudioProcessorEditor::onAudioFileChosen (const juce::FileChooser& chooser)
{
    // The type is not tested here: a file the user names is requested and fails in the worker.
    const auto result = chooser.getResult();
    if (isExistingFile (result))
        processor.loadFile (result);
}

void QuorvelAudioProcessorEditor::onReferenceFileChosen (const juce::FileChooser& chooser)
{
    const auto result = chooser.getResult();
    if (isExistingFile (result))
        processor.setReferenceFile (result);
}

void QuorvelAudioProcessorEditor::onExportFileChosen (const juce::FileChooser& chooser)
{
    const auto result = chooser.getResult();
    if (result == juce::File())
        return;

    exportTo (withWavExtension (result));
}

void QuorvelAudioProcessorEditor::exportTo (juce::File target)
{
    // Success reaches the screen with the export's own snapshot update on the next tick.
    const auto error = processor.exportMaster (target);
    if (error.isNotEmpty())
    {
        statusLabel.setText (error, juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, palette::warningColour);
    }
}

void QuorvelAudioProcessorEditor::toggleDetails()
{
    detailsOpen = ! detailsOpen;
    detailsButton.setButtonText (fromCString (detailsOpen ? "Details  ▴" : "Details  ▾"));
    relayout();
}

bool QuorvelAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    return files.size() == 1 && processor.isSupportedAudioFile (juce::File (files[0]));
}

void QuorvelAudioProcessorEditor::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void QuorvelAudioProcessorEditor::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void QuorvelAudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    dragHover = false;
    repaint();

    if (files.size() == 1)
        processor.loadFile (juce::File (files[0]));
}

void QuorvelAudioProcessorEditor::timerCallback()
{
    progressValue = static_cast<double> (processor.getProgress());

    if (detailsOpen && ++heightCheckTicks >= heightCheckInterval)
    {
        heightCheckTicks = 0;
        const auto h = maxEditorHeight();
        if (std::abs (h - lastMaxHeight) > heightCheckTolerance)
        {
            lastMaxHeight = h;
            relayout();
        }
    }

    // The counter is read before the copy: an update landing in between is applied again next tick.
    const auto counter = processor.getSnapshotCounter();
    if (counter != lastSerial)
    {
        lastSerial = counter;
        applySnapshot (processor.getSnapshot());
        relayout();
    }

    const auto fraction = processor.getPlayPosition();
    timelineView.setPosition (fraction);
    elapsedLabel.setText (formatTime (fraction * durationSeconds), juce::dontSendNotification);

    updateTransportButtons();
}

} // namespace quorvel
