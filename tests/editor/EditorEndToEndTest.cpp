#include "EditorTestAccess.h"

#include "editor/Palette.h"

namespace quorvel::test {
namespace {

class EditorEndToEndTest : public ::testing::Test
{
protected:
    juce::TemporaryFile folderHolder;
    juce::File folder = folderHolder.getFile();

    void SetUp() override { folder.createDirectory(); }
    void TearDown() override { folder.deleteRecursively(); }
};

TEST_F (EditorEndToEndTest, LoadedFileReachesTheWindowThroughTheTimer)
{
    const auto song = writeTestWav (folder.getChildFile ("song.final.wav"), 4.0);
    EditorFixture fixture;
    auto& editor = *fixture.editor;
    auto& processor = *fixture.processor;
    const auto heightBefore = editor.getHeight();

    processor.loadFile (song);

    // Only the editor's own 33 ms timer, driven by the real message loop, moves the window on.
    ASSERT_TRUE (pumpUntil ([&] { return Access::verdictText (editor).getText() != utf8 ("–"); }, 60000))
        << "the window never showed a verdict";

    EXPECT_EQ (Access::verdictText (editor).getText(), utf8 ("✓  Ready for Spotify"));
    EXPECT_TRUE (Access::fileLabel (editor).getText().startsWith (utf8 ("song.final.wav   ·   ")));
    EXPECT_TRUE (Access::exportButton (editor).isEnabled());
    EXPECT_TRUE (Access::playOriginalButton (editor).isEnabled());
    EXPECT_EQ (Access::totalLabel (editor).getText(), "0:04");
    EXPECT_TRUE (Access::summaryText (editor).getText().startsWith ("Target hit"));
    EXPECT_GT (editor.getHeight(), heightBefore) << "the summary must have made room for itself";
    EXPECT_TRUE (Access::spectrumView (editor).hasCurves());

    // Seeking while stopped moves playhead and elapsed time at the next tick.
    Access::timelineView (editor).onSeek (0.5);
    ASSERT_TRUE (pumpUntil ([&] { return Access::elapsedLabel (editor).getText() == "0:02"; }, 20000));
    EXPECT_NEAR (Access::timelineView (editor).getPosition(), 0.5, 1e-9);

    // Export: success reaches the status line through the snapshot, in the success colour.
    const auto target = folder.getChildFile ("song.final_mastered.wav");
    Access::exportTo (editor, target);
    EXPECT_TRUE (target.existsAsFile());
    ASSERT_TRUE (pumpUntil ([&] { return Access::statusLabel (editor).getText().startsWith ("Saved: "); }, 20000));
    EXPECT_EQ (textColourOf (Access::statusLabel (editor)), palette::successColour);
}

} // namespace
} // namespace quorvel::test
