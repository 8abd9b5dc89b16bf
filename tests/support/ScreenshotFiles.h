#pragma once

// Where the window tests leave their pictures, and how they write one.

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace quorvel::test {

// QUORVEL_SCREENSHOT_DIR when set (the build's screenshots folder under CTest), else a
// "screenshots" folder next to the test program; created when missing.
inline juce::File screenshotFolder()
{
    const auto configured = juce::SystemStats::getEnvironmentVariable ("QUORVEL_SCREENSHOT_DIR", {});
    const auto folder = configured.isNotEmpty() ? juce::File (configured)
                                                : juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                                      .getParentDirectory()
                                                      .getChildFile ("screenshots");
    folder.createDirectory();
    return folder;
}

inline void savePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

} // namespace quorvel::test
