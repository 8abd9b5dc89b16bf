// Everything the editor says about a snapshot: status, file and reference lines, verdict, summary,
// warnings, meter rows, details and A/B texts, and the enabled states that follow from them.

#include "editor/EditorFormat.h"
#include "editor/Palette.h"
#include "editor/QuorvelAudioProcessorEditor.h"
#include "editor/TextConversion.h"

#include <cmath>

namespace quorvel {

namespace {

juce::String dash() { return fromCString ("—"); }
juce::String separator() { return fromCString ("   ·   "); }

// With no target, any level passes. With one, the master's integrated loudness must be present and
// within 0.1 LU of it. Example: with a target of -14, -14.08 passes and -14.2 fails.
bool loudnessOk (const MasteringResult& result)
{
    if (! result.targetLufs.has_value())
        return true;

    return result.master.integratedLufs.has_value()
           && std::abs (*result.master.integratedLufs - *result.targetLufs) <= 0.1;
}

bool truePeakOk (const MasteringResult& result)
{
    return result.master.truePeakDbtp <= result.ceilingDbtp + 0.01;
}

juce::String twoDecimals (double value) { return juce::String (value, 2); }

} // namespace

// Rebuilds every text and enabled state from one snapshot. timerCallback calls it only when the
// snapshot counter changes, then calls relayout because text heights may have changed.
void QuorvelAudioProcessorEditor::applySnapshot (const Snapshot& snapshot)
{
    using juce::dontSendNotification;

    // The bar and the status label share one slot: the bar shows while work runs, the label
    // otherwise.
    progressBar.setVisible (snapshot.status == SnapshotStatus::working);
    statusLabel.setVisible (snapshot.status != SnapshotStatus::working);

    statusLabel.setText (snapshot.message, dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId,
                           snapshot.messageOk ? palette::successColour : palette::warningColour);

    // The file name and the file info are joined by a spaced dot, or a placeholder shows when no
    // file is loaded.
    fileLabel.setText (snapshot.fileName.isNotEmpty() ? snapshot.fileName + separator() + snapshot.fileInfo
                                                      : juce::String ("No file loaded"),
                       dontSendNotification);

    if (snapshot.referenceName.isNotEmpty())
    {
        auto text = snapshot.referenceName;
        // A measured reference loudness is shown to one decimal, e.g. "  (-9.3 LUFS)".
        if (snapshot.referenceLufs.has_value())
            text << "  (" << juce::String (*snapshot.referenceLufs, 1) << " LUFS)";
        referenceNameLabel.setText (text, dontSendNotification);
        referenceNameLabel.setColour (juce::Label::textColourId, palette::primaryTextColour);
    }
    else
    {
        referenceNameLabel.setText (fromCString ("none — the master stays pure gain"), dontSendNotification);
        referenceNameLabel.setColour (juce::Label::textColourId, palette::secondaryTextColour);
    }

    removeReferenceButton.setEnabled (snapshot.referenceName.isNotEmpty());
    allowLimiterToggle.setToggleState (snapshot.allowLimiter, dontSendNotification);

    // These are kept as members because the timer reads them every tick, for the transport buttons
    // and the elapsed time, between snapshots.
    hasResult = snapshot.hasResult;
    masterEqualsOriginal = snapshot.masterEqualsOriginal;
    durationSeconds = snapshot.durationSeconds;

    timelineView.setData (snapshot.waveform);
    totalLabel.setText (formatTime (durationSeconds), dontSendNotification);
    // Export needs a result, and the spectrum view is told whether one exists along with its data.
    exportButton.setEnabled (hasResult);
    spectrumView.setData (snapshot.spectrum, hasResult);

    if (hasResult)
    {
        updateVerdict (snapshot.result);
        updateMeterRows (snapshot.result);

        // When the master equals the original, the A/B text says there is nothing to compare and,
        // if no reference EQ was applied, suggests choosing a reference. updateTransportButtons
        // disables the master play button in this case.
        if (masterEqualsOriginal)
        {
            auto text = fromCString ("A/B locked — at equal loudness, original and master are identical. This master is "
                                     "pure gain, so there is no difference in sound to compare.");
            if (! snapshot.result.eq.has_value())
                text << "  Choose a reference to get an audible difference.";
            abInfoText.setText (text);
        }
        else
        {
            abInfoText.setText (fromCString ("A and B play at the same loudness — what you hear is the difference in "
                                             "sound, not in level. Playback runs through this plugin's output."));
        }
    }
    else
    {
        // Without a result, every result text and meter row is emptied so nothing from an earlier
        // file remains; the verdict shows a dash.
        verdictText.setText (fromCString ("–"));
        verdictText.setColour (palette::primaryTextColour);
        summaryText.setText ({});
        warningsText.setText ({});

        for (auto* row : { &loudnessRow, &truePeakRow, &loudnessRangeRow, &correlationRow })
            row->clear();

        detailsSummaryText.setText ({});
        abInfoText.setText ({});
    }
}

// Builds the verdict heading, the summary lines and the warnings from one result. The first
// summary line covers one of three cases: both checks pass (headroom shown), the target was missed
// by a known amount, or neither, in which case the plain loudness and true-peak numbers are shown.
void QuorvelAudioProcessorEditor::updateVerdict (const MasteringResult& result)
{
    const auto levelOk = loudnessOk (result);
    const auto peakOk = truePeakOk (result);

    juce::StringArray lines;

    if (levelOk && peakOk)
    {
        // Headroom is the ceiling minus the true peak: a ceiling of -1.0 and a master at -1.35
        // give "0.35 dB headroom".
        lines.add (fromCString ("Target hit   ·   ") + twoDecimals (result.ceilingDbtp - result.master.truePeakDbtp)
                   + " dB headroom to the true-peak ceiling");
    }
    else if (result.targetMissedByLu.has_value())
    {
        lines.add ("Loudness target missed by " + twoDecimals (*result.targetMissedByLu)
                   + fromCString (" LU — the true-peak ceiling was reached first."));
        lines.add (fromCString ("The file is still fine to upload: Spotify turns quieter masters up. Under Details you "
                                "can allow the limiter to reach the target — it changes the dynamics to do so."));
    }
    else
    {
        // An absent integrated loudness prints as 0.00 on this line.
        lines.add ("Loudness " + twoDecimals (result.master.integratedLufs.value_or (0.0))
                   + fromCString (" LUFS   ·   True Peak ") + formatSignedDb (result.master.truePeakDbtp) + " dBTP");
    }

    // The second line states the processing: the limiter with its largest reduction, EQ without a
    // limiter, or pure gain.
    if (result.limiterUsed)
        lines.add (fromCString ("Limiter active — max. ") + twoDecimals (result.limiterGainReductionDb)
                   + " dB gain reduction.");
    else if (result.eq.has_value())
        lines.add (fromCString ("No limiter — reference EQ plus gain, no compression."));
    else
        lines.add (fromCString ("Dynamics unchanged — pure gain."));

    if (result.eq.has_value())
    {
        auto line = "Reference match: max. " + twoDecimals (result.eq->maxAbsCorrectionDb) + " dB correction.";
        if (result.eq->hitCap)
            line << fromCString ("  The correction hit its cap — the difference to the reference is larger than a "
                                 "master can sensibly make up.");
        lines.add (line);
    }

    // The success heading needs both checks to pass and no findings. When findings exist, they
    // decide the warning heading even if the target was also missed.
    if (levelOk && peakOk && result.findings.empty())
    {
        verdictText.setText (fromCString ("✓  Ready for Spotify"));
        verdictText.setColour (palette::successColour);
    }
    else
    {
        verdictText.setText (fromCString (result.findings.empty() ? "!  Loudness target not reached"
                                                                   : "!  Ready to upload — source has issues"));
        verdictText.setColour (palette::warningColour);
    }

    summaryText.setText (lines.joinIntoString ("\n"));

    juce::StringArray findings;
    // Each finding goes on its own line; with no findings, the warnings text is empty.
    for (const auto& finding : result.findings)
        findings.add (fromStdString (finding));
    warningsText.setText (findings.joinIntoString ("\n"));
}

// Fills the four meter rows. Each row gets the original value and the master value with its unit;
// only loudness and true peak also get a pass state and a caption for their target or maximum.
void QuorvelAudioProcessorEditor::updateMeterRows (const MasteringResult& result)
{
    const auto& original = result.original;
    const auto& master = result.master;

    loudnessRow.setValues (formatOptional (original.integratedLufs, 2),
                           formatOptional (master.integratedLufs, 2) + " LUFS",
                           loudnessOk (result),
                           result.targetLufs.has_value() ? "target " + juce::String (*result.targetLufs, 1)
                                                         : fromCString ("target —"));

    truePeakRow.setValues (formatSignedDb (original.truePeakDbtp),
                           formatSignedDb (master.truePeakDbtp) + " dBTP",
                           truePeakOk (result),
                           "max " + juce::String (result.ceilingDbtp, 1));

    loudnessRangeRow.setValues (formatOptional (original.loudnessRangeLu, 2),
                                formatOptional (master.loudnessRangeLu, 2) + " LU",
                                std::nullopt, {});

    // With no original correlation, the source is shown as mono and the master's value is left
    // out.
    if (original.correlation.has_value())
        correlationRow.setValues (formatOptional (original.correlation, 3), formatOptional (master.correlation, 3),
                                  std::nullopt, {});
    else
        correlationRow.setValues (dash(), "mono", std::nullopt, {});

    // The details line joins the applied gain, the processing and any missed target with the
    // spaced dot.
    juce::StringArray parts;
    parts.add ("Applied gain: " + formatSignedDb (result.appliedGainDb) + " dB");

    if (result.limiterUsed)
        parts.add ("Limiter active, max. " + twoDecimals (result.limiterGainReductionDb) + " dB gain reduction");
    else if (result.eq.has_value())
        parts.add (fromCString ("Limiter off — reference EQ plus linear gain, no compression"));
    else
        parts.add (fromCString ("Limiter off — pure linear gain, dynamics unchanged"));

    if (result.targetMissedByLu.has_value())
        parts.add ("Loudness target missed by " + twoDecimals (*result.targetMissedByLu)
                   + " LU (true-peak ceiling reached first)");

    detailsSummaryText.setText (parts.joinIntoString (separator()));
}

// Runs on every timer tick. The toggles follow the processor's play mode, every button needs a
// result, and playing the master is disabled when it equals the original.
void QuorvelAudioProcessorEditor::updateTransportButtons()
{
    const auto mode = processor.getPlayMode();

    playOriginalButton.setToggleState (mode == PlayMode::original, juce::dontSendNotification);
    playMasterButton.setToggleState (mode == PlayMode::master, juce::dontSendNotification);

    playOriginalButton.setEnabled (hasResult);
    playMasterButton.setEnabled (hasResult && ! masterEqualsOriginal);
    stopButton.setEnabled (hasResult);
}

} // namespace quorvel
