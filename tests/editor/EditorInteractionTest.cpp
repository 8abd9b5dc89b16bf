/*
 * Drives the editor directly through Access and through real clicks pumped on the message loop. It
 * also checks the export-name helpers on their own. The fixture builds a processor and an editor,
 * and each test sets their state by applying a snapshot, setting the play mode, or calling tick
 * and updateTransport by hand. The tests then read back button states, label texts, the drag frame
 * pixels and the background colour.
 */
#include "EditorTestAccess.h"

#include "editor/ExportFileName.h"
#include "editor/Palette.h"

namespace quorvel::test {
namespace {

// Prefixes every part with the platform separator, so { "mix", "a" } becomes "/mix/a" on Unix, a
// rooted path whose parent is comparable as a full path name.
juce::String path (std::initializer_list<const char*> parts)
{
    juce::String p;
    for (auto* part : parts)
        p << juce::File::getSeparatorString() << part;
    return p;
}

TEST (ExportFileName, ProposalDropsOnlyTheTracksOwnExtension)
{
    // Only the last extension is dropped ("song.final.flac" keeps "song.final"), dots in the
    // folder are left alone, a name that starts with a dot stays whole, and an upper-case
    // extension is dropped too.
    const struct { juce::String track; juce::String folder; const char* name; } cases[] = {
        { path ({ "mix", "song.final.flac" }), path ({ "mix" }), "song.final_mastered.wav" },
        { path ({ "my.folder", "song" }), path ({ "my.folder" }), "song_mastered.wav" },
        { path ({ "mix", ".hidden" }), path ({ "mix" }), ".hidden_mastered.wav" },
        { path ({ "mix", "Take 2.WAV" }), path ({ "mix" }), "Take 2_mastered.wav" },
    };

    for (const auto& c : cases)
    {
        const auto proposal = proposedExportFile (c.track);
        EXPECT_EQ (proposal.getFileName(), c.name) << c.track;
        EXPECT_EQ (proposal.getParentDirectory().getFullPathName(), c.folder) << c.track;
    }
}

TEST (ExportFileName, ChosenNameAlwaysEndsInWav)
{
    const auto folder = juce::File (path ({ "out" }));
    EXPECT_EQ (withWavExtension (folder.getChildFile ("mix.mp3")).getFileName(), "mix.wav");
    EXPECT_EQ (withWavExtension (folder.getChildFile ("mix")).getFileName(), "mix.wav");
    // An existing WAV extension is kept as written, in any case, and is not doubled.
    EXPECT_EQ (withWavExtension (folder.getChildFile ("MIX.WAV")).getFileName(), "MIX.WAV");
    EXPECT_EQ (withWavExtension (folder.getChildFile ("mix.final.mp3")).getFileName(), "mix.final.wav");
}

class EditorInteractionTest : public ::testing::Test
{
protected:
    juce::TemporaryFile folderHolder;
    juce::File folder = folderHolder.getFile();
    // Members are initialised in declaration order, so the fixture exists before the editor and
    // processor references bind to it.
    EditorFixture fixture;
    QuorvelAudioProcessorEditor& editor = *fixture.editor;
    QuorvelAudioProcessor& processor = *fixture.processor;

    void SetUp() override { folder.createDirectory(); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::Image render() { return editor.createComponentSnapshot (editor.getLocalBounds()); }
};

TEST_F (EditorInteractionTest, DragAcceptsExactlyOneSupportedFile)
{
    const auto song = writeTestWav (folder.getChildFile ("song.wav"), 0.1);
    const auto other = writeTestWav (folder.getChildFile ("other.wav"), 0.1);
    const auto text = folder.getChildFile ("notes.txt");
    text.replaceWithText ("x");
    // A directory named like a WAV file, to check that the drag test looks at what the path is and
    // not only at its extension.
    const auto dottedFolder = folder.getChildFile ("take.wav");
    dottedFolder.createDirectory();

    EXPECT_TRUE (editor.isInterestedInFileDrag ({ song.getFullPathName() }));
    EXPECT_FALSE (editor.isInterestedInFileDrag ({ song.getFullPathName(), other.getFullPathName() }));
    EXPECT_FALSE (editor.isInterestedInFileDrag ({ text.getFullPathName() }));
    EXPECT_FALSE (editor.isInterestedInFileDrag ({ dottedFolder.getFullPathName() }));
    EXPECT_FALSE (editor.isInterestedInFileDrag ({ folder.getChildFile ("missing.wav").getFullPathName() }));
    EXPECT_FALSE (editor.isInterestedInFileDrag (juce::StringArray()));
}

TEST_F (EditorInteractionTest, DragFrameShowsWhileHoveringAndDropLoads)
{
    const auto song = writeTestWav (folder.getChildFile ("dropped.wav"), 0.5);
    // Samples x = 3 at mid-height, a point that lies inside the drag frame described below.
    const auto frameOf = [] (const juce::Image& image) { return image.getPixelAt (3, image.getHeight() / 2); };

    EXPECT_NE (frameOf (render()), palette::warningColour);

    editor.fileDragEnter ({ song.getFullPathName() }, 10, 10);
    EXPECT_TRUE (Access::dragHover (editor));
    EXPECT_EQ (frameOf (render()), palette::warningColour);
    // 2 px inside the edge, 3 px thick: the outermost pixel stays background.
    EXPECT_NE (render().getPixelAt (0, editor.getHeight() / 2), palette::warningColour);

    editor.fileDragExit ({ song.getFullPathName() });
    EXPECT_FALSE (Access::dragHover (editor));
    EXPECT_NE (frameOf (render()), palette::warningColour);

    // Playback is started first so that the drop can be seen to stop it.
    processor.setPlayMode (PlayMode::master);
    editor.fileDragEnter ({ song.getFullPathName() }, 10, 10);
    editor.filesDropped ({ song.getFullPathName() }, 10, 10);
    EXPECT_FALSE (Access::dragHover (editor));
    EXPECT_EQ (processor.getPlayMode(), PlayMode::stopped); // a load stops playback

    EXPECT_TRUE (pumpUntil ([&] { return Access::fileLabel (editor).getText().startsWith ("dropped.wav"); }, 20000));
}

TEST_F (EditorInteractionTest, TransportButtonsFollowResultLockAndPlayMode)
{
    auto& a = Access::playOriginalButton (editor);
    auto& b = Access::playMasterButton (editor);
    auto& stop = Access::stopButton (editor);

    // Each row gives the inputs, then the expected toggle and enabled states. With no result
    // everything is off. With masterEqualsOriginal set, B is disabled while A and Stop stay
    // enabled, and the toggles follow the play mode.
    const struct { bool hasResult; bool locked; PlayMode mode; bool aOn, bOn, aEnabled, bEnabled, stopEnabled; } cases[] = {
        { false, false, PlayMode::stopped, false, false, false, false, false },
        { true, false, PlayMode::stopped, false, false, true, true, true },
        { true, false, PlayMode::original, true, false, true, true, true },
        { true, false, PlayMode::master, false, true, true, true, true },
        { true, true, PlayMode::original, true, false, true, false, true },
    };

    for (const auto& c : cases)
    {
        // Each row starts from a fresh snapshot, so only hasResult and the lock differ between
        // rows.
        auto s = snapshotWith (resultOnTarget());
        s.hasResult = c.hasResult;
        s.masterEqualsOriginal = c.locked;
        Access::apply (editor, s);
        processor.setPlayMode (c.mode);
        // Called directly because no timer runs here; the buttons reflect the mode only after this
        // call.
        Access::updateTransport (editor);

        EXPECT_EQ (a.getToggleState(), c.aOn) << c.mode;
        EXPECT_EQ (b.getToggleState(), c.bOn) << c.mode;
        EXPECT_EQ (a.isEnabled(), c.aEnabled) << c.mode;
        EXPECT_EQ (b.isEnabled(), c.bEnabled) << c.mode;
        EXPECT_EQ (stop.isEnabled(), c.stopEnabled) << c.mode;
    }
}

TEST_F (EditorInteractionTest, ClickingAbAndStopSetsTheModeAndTheButtonsShowIt)
{
    Access::apply (editor, snapshotWith (resultOnTarget()));
    Access::updateTransport (editor);

    auto& a = Access::playOriginalButton (editor);
    auto& b = Access::playMasterButton (editor);

    // A real click goes through the message loop; the button must not flip its own state.
    b.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return processor.getPlayMode() == PlayMode::master; }, 20000));
    EXPECT_TRUE (b.getToggleState());
    EXPECT_FALSE (a.getToggleState());

    // The click is queued; a message queued after it runs only once the click has been handled.
    b.triggerClick();
    // The flag is posted after the click, so once it is set the click has been handled and the
    // toggle check does not race the queue.
    bool clickHandled = false;
    juce::MessageManager::callAsync ([&clickHandled] { clickHandled = true; });
    ASSERT_TRUE (pumpUntil ([&] { return clickHandled; }, 20000));
    EXPECT_TRUE (b.getToggleState()) << "a second click on B must not release it";

    a.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return processor.getPlayMode() == PlayMode::original; }, 20000));
    EXPECT_TRUE (a.getToggleState());
    EXPECT_FALSE (b.getToggleState());

    Access::stopButton (editor).triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return processor.getPlayMode() == PlayMode::stopped; }, 20000));
    EXPECT_FALSE (a.getToggleState());

    // The audio thread ending playback shows within one tick.
    processor.setPlayMode (PlayMode::master);
    // tick stands in for the timer, so the play mode set from outside shows without pumping the
    // loop.
    Access::tick (editor);
    EXPECT_TRUE (b.getToggleState());
    processor.setPlayMode (PlayMode::stopped);
    Access::tick (editor);
    EXPECT_FALSE (b.getToggleState());
}

TEST_F (EditorInteractionTest, TimerAppliesOnlyNewSnapshotsAndShowsThePlayhead)
{
    Access::apply (editor, snapshotWith (resultOnTarget()));
    Access::tick (editor); // the counter has not moved: the hand-made snapshot stays
    EXPECT_EQ (Access::verdictText (editor).getText(), utf8 ("✓  Ready for Spotify"));
    EXPECT_EQ (Access::elapsedLabel (editor).getText(), "0:00");

    // Without anything playable the playhead rests at 0, whatever the seek.
    processor.seekTo (0.5);
    Access::tick (editor);
    EXPECT_EQ (Access::timelineView (editor).getPosition(), 0.0);
}

TEST_F (EditorInteractionTest, ExportErrorShowsInTheStatusLine)
{
    // No file has been loaded, so the export has nothing to write and reports that in the warning
    // colour.
    Access::exportTo (editor, folder.getChildFile ("out.wav"));
    EXPECT_EQ (Access::statusLabel (editor).getText(), "Nothing to export yet.");
    EXPECT_EQ (textColourOf (Access::statusLabel (editor)), palette::warningColour);
}

TEST_F (EditorInteractionTest, DetailsToggleShowsAndHidesTheViewport)
{
    Access::toggleDetails (editor);
    EXPECT_EQ (Access::detailsButton (editor).getButtonText(), utf8 ("Details  ▴"));
    EXPECT_TRUE (Access::detailsViewport (editor).isVisible());
    // When open, the drop hint moves below the viewport.
    EXPECT_GT (Access::dropHintLabel (editor).getY(), Access::detailsViewport (editor).getBottom());

    Access::toggleDetails (editor);
    EXPECT_EQ (Access::detailsButton (editor).getButtonText(), utf8 ("Details  ▾"));
    EXPECT_FALSE (Access::detailsViewport (editor).isVisible());
    // When closed, the drop hint sits 14 px below the button row again.
    EXPECT_EQ (Access::dropHintLabel (editor).getY(), Access::exportButton (editor).getBottom() + 14);
}


TEST_F (EditorInteractionTest, BackgroundFollowsTheLookAndFeel)
{
    // A point no child covers (left of the 14 px margin, between y 44 and 54), so the pixel there
    // is the editor's own background fill.
    const juce::Point<int> gap (5, 49); // between the load button and the status line
    EXPECT_EQ (render().getPixelAt (gap.x, gap.y),
               juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    juce::LookAndFeel_V4 other;
    other.setColour (juce::ResizableWindow::backgroundColourId, juce::Colours::darkred);
    editor.setLookAndFeel (&other);
    EXPECT_EQ (render().getPixelAt (gap.x, gap.y), juce::Colours::darkred);
    // Cleared before `other` goes out of scope so the editor does not keep a pointer to it.
    editor.setLookAndFeel (nullptr);
}

} // namespace
} // namespace quorvel::test
