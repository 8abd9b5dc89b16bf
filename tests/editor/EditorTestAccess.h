/*
 * Gives the editor tests one gateway, EditorTestAccess, whose static functions forward to the
 * editor's layout, timer, snapshot and export methods and return references to its child
 * components. With it a test can drive the editor by feeding Snapshot values, then read what each
 * label, button and view shows. Around it sit the shared pieces: a fixture that owns a processor
 * and the editor built on it, a hand-made on-target MasteringResult, and a Snapshot that wraps any
 * result. It also adds colour readers for text blocks and labels, a stereo WAV writer, and a guard
 * that swaps the desktop's display list for one test and restores it.
 */
#pragma once

// Reaches the editor's private members for the tests, and a few helpers shared by the editor
// tests: a processor with its editor, hand-made results, the message pump, test audio files.

#include "editor/QuorvelAudioProcessorEditor.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrintProcessorEnums.h"
#include "tests/support/WavFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace quorvel {

// Each member is a one-line forward with no logic of its own. The returned references point into
// the editor, so they stay valid only while that editor lives.
struct EditorTestAccess
{
    using Editor = QuorvelAudioProcessorEditor;

    // Pushes a hand-built snapshot into the editor, so a test sets the shown state directly
    // without going through the processor.
    static void apply (Editor& e, const Snapshot& s) { e.applySnapshot (s); }
    // Runs one timer tick by hand instead of waiting for the message loop to fire the editor's
    // timer.
    static void tick (Editor& e) { e.timerCallback(); }
    static void updateTransport (Editor& e) { e.updateTransportButtons(); }
    static void toggleDetails (Editor& e) { e.toggleDetails(); }
    static void relayout (Editor& e) { e.relayout(); }
    static int layoutEditor (Editor& e, bool apply) { return e.layoutEditor (apply); }
    static int layoutDetails (Editor& e, int width, bool apply) { return e.layoutDetails (width, apply); }
    static int maxEditorHeight (Editor& e) { return e.maxEditorHeight(); }
    static void exportTo (Editor& e, const juce::File& f) { e.exportTo (f); }
    static bool dragHover (Editor& e) { return e.dragHover; }

    static juce::TextButton& loadButton (Editor& e) { return e.loadButton; }
    static juce::TextButton& exportButton (Editor& e) { return e.exportButton; }
    static juce::TextButton& detailsButton (Editor& e) { return e.detailsButton; }
    static juce::Label& fileLabel (Editor& e) { return e.fileLabel; }
    static juce::Label& statusLabel (Editor& e) { return e.statusLabel; }
    static juce::Label& targetLabel (Editor& e) { return e.targetLabel; }
    static juce::Label& dropHintLabel (Editor& e) { return e.dropHintLabel; }
    static juce::ProgressBar& progressBar (Editor& e) { return e.progressBar; }
    static TextBlock& verdictText (Editor& e) { return e.verdictText; }
    static TextBlock& summaryText (Editor& e) { return e.summaryText; }
    static TextBlock& warningsText (Editor& e) { return e.warningsText; }
    static MeterRow& loudnessRow (Editor& e) { return e.loudnessRow; }
    static MeterRow& truePeakRow (Editor& e) { return e.truePeakRow; }
    static MeterRow& loudnessRangeRow (Editor& e) { return e.loudnessRangeRow; }
    static MeterRow& correlationRow (Editor& e) { return e.correlationRow; }
    static TextBlock& detailsSummaryText (Editor& e) { return e.detailsSummaryText; }
    static TextBlock& abInfoText (Editor& e) { return e.abInfoText; }
    static juce::Label& referenceCaption (Editor& e) { return e.referenceCaption; }
    static juce::Label& limiterCaption (Editor& e) { return e.limiterCaption; }
    static juce::Label& referenceNameLabel (Editor& e) { return e.referenceNameLabel; }
    static juce::Label& limiterHintLabel (Editor& e) { return e.limiterHintLabel; }
    static juce::TextButton& chooseReferenceButton (Editor& e) { return e.chooseReferenceButton; }
    static juce::TextButton& removeReferenceButton (Editor& e) { return e.removeReferenceButton; }
    static juce::ToggleButton& allowLimiterToggle (Editor& e) { return e.allowLimiterToggle; }
    static SpectrumView& spectrumView (Editor& e) { return e.spectrumView; }
    static TimelineView& timelineView (Editor& e) { return e.timelineView; }
    static juce::Label& elapsedLabel (Editor& e) { return e.elapsedLabel; }
    static juce::Label& totalLabel (Editor& e) { return e.totalLabel; }
    static juce::TextButton& playOriginalButton (Editor& e) { return e.playOriginalButton; }
    static juce::TextButton& playMasterButton (Editor& e) { return e.playMasterButton; }
    static juce::TextButton& stopButton (Editor& e) { return e.stopButton; }
    static DetailsCanvas& detailsCanvas (Editor& e) { return e.detailsCanvas; }
    static juce::Viewport& detailsViewport (Editor& e) { return e.detailsViewport; }
};

namespace test {

using Access = EditorTestAccess;

// Texts with non-ASCII characters, read as UTF-8.
inline juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// A processor and its editor, built the way the framework's wrappers do it.
struct EditorFixture
{
    // The processor is created first because the editor's constructor takes *processor; this
    // relies on the field order below.
    EditorFixture()
        : processor (std::make_unique<QuorvelAudioProcessor>()),
          editor (std::make_unique<QuorvelAudioProcessorEditor> (*processor))
    {
    }

    // The editor was built from *processor, so it must not outlive it. Resetting both by hand
    // keeps that order even if the fields are ever reordered.
    ~EditorFixture()
    {
        editor.reset(); // always before the processor
        processor.reset();
    }

    // Declared before editor so it is initialised first. Swapping the two declarations would make
    // the editor's initialiser dereference an empty pointer.
    std::unique_ptr<QuorvelAudioProcessor> processor;
    std::unique_ptr<QuorvelAudioProcessorEditor> editor;
};

using test::pumpFor;
using test::pumpUntil;

// A result on target: -14 LUFS, true peak -1.5 dBTP, no findings, no reference.
inline MasteringResult resultOnTarget()
{
    // The numbers fit together: 4.25 dB of gain lifts -18.25 LUFS to the -14 LUFS target, and a
    // -1.5 dBTP master sits 0.50 dB below the -1 dBTP ceiling, which is the headroom the text
    // tests expect.
    MasteringResult r;
    r.targetLufs = -14.0;
    r.ceilingDbtp = -1.0;
    r.original.integratedLufs = -18.25;
    r.original.loudnessRangeLu = 5.5;
    r.original.truePeakDbtp = -5.25;
    r.original.correlation = 0.5;
    r.original.numChannels = 2;
    // The master starts as a copy of the original, so the loudness range of 5.5 LU and the
    // correlation of 0.5 match on both sides. Only loudness and true peak are changed afterwards.
    r.master = r.original;
    r.master.integratedLufs = -14.0;
    r.master.truePeakDbtp = -1.5;
    r.appliedGainDb = 4.25;
    return r;
}

// Wraps a result in a finished snapshot. The duration of 61.5 s is what the tests expect to see as
// the total time 1:01, because formatTime drops the fraction.
inline Snapshot snapshotWith (const MasteringResult& result)
{
    Snapshot s;
    s.status = SnapshotStatus::done;
    s.fileName = "song.wav";
    s.fileInfo = "WAV";
    s.hasResult = true;
    s.result = result;
    s.durationSeconds = 61.5;
    s.waveform.assign (1200, 0.5f);
    return s;
}

// The colour of the whole text of a text block.
inline juce::Colour colourOf (const TextBlock& block)
{
    // Reads only the first attribute, so a block with several colours reports the first one. With
    // no attributes the default Colour, transparent black, is returned.
    const auto attributed = block.makeAttributedString();
    return attributed.getNumAttributes() > 0 ? attributed.getAttribute (0).colour : juce::Colour();
}

inline juce::Colour textColourOf (const juce::Label& label)
{
    return label.findColour (juce::Label::textColourId);
}

// Writes a 16-bit stereo WAV: two unrelated sines (so the pair is not "practically mono").
inline juce::File writeTestWav (const juce::File& file, double seconds, float amplitude = 0.3f,
                                double sampleRate = 44100.0)
{
    // Frames are rounded, not truncated: 0.5 s at 44100 Hz gives 22050 frames.
    const auto n = (int) std::lround (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (2, n);

    for (int i = 0; i < n; ++i)
    {
        const auto t = (double) i / sampleRate;
        // The amplitude scales both channels alike; the default 0.3 keeps every sample well inside
        // the 16-bit range.
        buffer.setSample (0, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t));
        buffer.setSample (1, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 663.0 * t));
    }

    // Returns the file, so a test can create the audio and pass its path in one expression.
    test::writeWavFile (file, buffer, sampleRate, 16);
    return file;
}

// Replaces the desktop's display list for one test and puts the real one back afterwards.
class ScopedDisplays
{
public:
    // The desktop hands out a const Displays, and the cast lets the test edit its list in place.
    // The whole process sees the replacement until the guard is destroyed, so nested guards must
    // end in reverse order for the real list to be the last one put back.
    ScopedDisplays (std::initializer_list<juce::Displays::Display> replacement)
        : displays (const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays())),
          saved (displays.displays)
    {
        // clearQuick empties the array but keeps its storage. The saved copy was already taken in
        // the initialiser list, before this runs.
        displays.displays.clearQuick();
        for (const auto& d : replacement)
            displays.displays.add (d);
    }

    // Puts back the copy taken at construction, undoing every change made while the guard lived.
    ~ScopedDisplays() { displays.displays = saved; }

    // Builds a main display whose total and user areas are the same at scale 1. Logical and
    // physical coordinates therefore coincide, which lets topLeftPhysical equal the area's corner.
    static juce::Displays::Display withUserArea (juce::Rectangle<int> area)
    {
        juce::Displays::Display d {};
        d.isMain = true;
        d.totalArea = area;
        d.userArea = area;
        d.scale = 1.0;
        d.dpi = 96.0;
        d.topLeftPhysical = area.getTopLeft();
        return d;
    }

private:
    // Declared before saved so it is bound first, because saved's initialiser reads
    // displays.displays.
    juce::Displays& displays;
    juce::Array<juce::Displays::Display> saved;
};

} // namespace test
} // namespace quorvel
