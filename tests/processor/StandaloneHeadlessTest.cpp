// The built standalone application started on a file with no display at all: it must keep
// running (no window, only the plug-in holder) until it is ended, and then end cleanly.

#include "tests/support/TestAudioFiles.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The application built beside this test program, if this build made it.
juce::File findStandalone()
{
    const auto build = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getParentDirectory();
    for (const auto& config : build.getChildFile ("Quorvel_artefacts").findChildFiles (juce::File::findDirectories, false))
        if (const auto app = config.getChildFile ("Standalone").getChildFile ("Quorvel"); app.existsAsFile())
            return app;
    return {};
}

TEST (StandaloneHeadless, StartsOnAFileWithoutADisplayAndRunsUntilEnded)
{
    const auto app = findStandalone();
    if (app == juce::File())
        GTEST_SKIP() << "the standalone application is not built in this build tree";

    test::TempFolder folder;
    const auto song = folder.file ("song.wav");
    ASSERT_TRUE (test::writeAudioFile (song, test::makeSine (2, 44100 * 2, 44100.0), 44100.0, 16));
    const auto home = folder.file ("home");
    ASSERT_TRUE (home.createDirectory());

    // Ctrl+C after a few seconds; --preserve-status hands back the application's own exit code.
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { "timeout", "--preserve-status", "-s", "INT", "4",
                                                    "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                                    "HOME=" + home.getFullPathName(),
                                                    "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName(),
                                                    app.getFullPathName(), song.getFullPathName() },
                                juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut));
    const auto output = process.readAllProcessOutput();
    ASSERT_TRUE (process.waitForProcessToFinish (60000));
    EXPECT_EQ (process.getExitCode(), 0u) << output;
}

} // namespace
} // namespace quorvel
