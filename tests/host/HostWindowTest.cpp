// The plug-in's window in a host, end to end: the host opens the editor through the VST3
// interface in a window of its own, restores a project naming a track, and the window shows the
// verdict of the track's analysis. Read from the X server's pixels, because the editor lives in
// the plug-in's own embedded window, which the host's framework cannot draw. Needs a display
// (e.g. Xvfb); skipped without one. Leaves <build>/screenshots/vst3-host.png.

#include "HostPlugin.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/MusicLikeMix.h"
#include "tests/support/ScreenshotFiles.h"
#include "tests/support/TopLeftWindow.h"
#include "XScreen.h"

#include "editor/Palette.h"

#include <functional>

namespace quorvel::host {
namespace {

using test::pumpFor;
using test::pumpUntil;
using test::screenshotFolder;

ScreenPixels captureWindow (const juce::Component& window)
{
    const auto area = window.getScreenBounds();
    return captureScreen (area.getX(), area.getY(), area.getWidth(), area.getHeight());
}

int countColour (const ScreenPixels& pixels, juce::Colour colour)
{
    const auto wanted = colour.getARGB() & 0xffffffu;
    int n = 0;
    for (const auto rgb : pixels.rgb)
        n += rgb == wanted ? 1 : 0;
    return n;
}

void savePng (const ScreenPixels& pixels, const juce::File& file)
{
    juce::Image image (juce::Image::RGB, pixels.width, pixels.height, false);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            image.setPixelAt (x, y, juce::Colour (0xff000000u | pixels.rgb[static_cast<std::size_t> (y * pixels.width + x)]));

    test::savePng (image, file);
}

using HostWindowTest = HostTest;

TEST_F (HostWindowTest, ShowsTheVerdictOfTheTrackARestoredProjectNames)
{
    if (! haveXDisplay() || juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no X display to open the plug-in's window on";

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("quorvel-host-" + juce::Uuid().toDashedString());
    ASSERT_TRUE (folder.createDirectory());
    const juce::ScopeGuard removeFolder { [&] { folder.deleteRecursively(); } };
    const auto track = folder.getChildFile ("Example Mix.wav");
    ASSERT_TRUE (writeWav (track, test::musicLikeMix (6.0)));

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const auto project = projectNaming (*plugin, track, false);
    ASSERT_GT (project.getSize(), 0u);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    auto window = std::make_unique<test::TopLeftWindow> ("Quorvel in a host", *editor);
    EXPECT_GT (editor->getWidth(), 100); // took the plug-in's own size
    EXPECT_GT (editor->getHeight(), 100);

    // The window is up and drawn by the plug-in (the host itself paints only black), with nothing
    // analysed yet: no verdict colour.
    ScreenPixels empty;
    const auto drawn = pumpUntil ([&]
                                  {
                                      empty = captureWindow (*window);
                                      return empty.width > 100 && countColour (empty, juce::Colours::black) < static_cast<int> (empty.rgb.size()) / 4;
                                  },
                                  20000, 250);
    pumpFor (500);
    empty = captureWindow (*window);
    savePng (empty, screenshotFolder().getChildFile ("vst3-host-empty.png"));
    ASSERT_TRUE (drawn) << "the plug-in never drew its window";
    EXPECT_EQ (countColour (empty, palette::successColour), 0);
    EXPECT_EQ (countColour (empty, palette::warningColour), 0);

    plugin->setStateInformation (project.getData(), static_cast<int> (project.getSize()));

    // The analysis's verdict, "Ready for Spotify" for a clean source, is drawn in the success colour.
    ScreenPixels shown;
    const auto verdictShown = pumpUntil ([&]
                                         {
                                             shown = captureWindow (*window);
                                             return countColour (shown, palette::successColour) > 200;
                                         },
                                         60000, 250);
    pumpFor (1000); // let the window follow the editor's new height
    shown = captureWindow (*window);
    const auto picture = screenshotFolder().getChildFile ("vst3-host.png");
    savePng (shown, picture);

    ASSERT_TRUE (verdictShown) << "the window never showed a success verdict; see " << picture.getFullPathName();
    EXPECT_GT (countColour (shown, palette::successColour), 200);
    EXPECT_EQ (countColour (shown, palette::warningColour), 0) << "a warning shows; see " << picture.getFullPathName();

    const auto state = pluginState (*plugin);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getStringAttribute ("file"), track.getFullPathName());

    // A host closes the editor before it unloads the plug-in.
    window.reset();
    editor.reset();
    EXPECT_EQ (plugin->getActiveEditor(), nullptr);
    pumpFor (200);
    plugin.reset();
    pumpFor (200);
}

} // namespace
} // namespace quorvel::host
