// Which argument of the standalone application's command line is requested at start.

#include "processor/CommandLine.h"

#include "tests/support/TestAudioFiles.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST (CommandLine, PathArguments)
{
    // Built from the host's own separator, so the first two cases are an absolute path and a
    // network path on whichever platform runs the test, while the drive-letter cases are written
    // out literally.
    const juce::String sep = juce::String::charToString (juce::File::getSeparatorChar());
    const struct
    {
        juce::String argument;
        bool isPath;
    } cases[] = {
        { sep + "music" + sep + "a.wav", true },
        { sep + sep + "server" + sep + "share" + sep + "a.wav", true }, // network path
        { "C:\\music\\a.wav", true },
        { "C:track.wav", true }, // a drive-relative path is still a path
        { "a.wav", false },
        { "-x", false },
        { "", false },
        { ":", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isPathArgument (c.argument), c.isPath) << c.argument;
}

TEST (CommandLine, TheFirstAcceptedPathIsRequested)
{
    test::TempFolder folder;
    // This file sits in a folder whose name holds a space, the case where the path arrives inside
    // quotes; create() also makes the folder.
    const auto quoted = folder.file ("My Music").getChildFile ("a.flac");
    const auto first = folder.file ("first.wav");
    const auto second = folder.file ("second.wav");
    const auto text = folder.file ("x.txt");
    // A file is accepted only if it exists and is not .txt, so x.txt and missing.wav are full
    // paths that are still passed over.
    const auto accepts = [] (const juce::File& f) { return f.existsAsFile() && ! f.hasFileExtension ("txt"); };
    for (const auto& f : { quoted, first, second, text })
        ASSERT_TRUE (f.create().wasOk());

    const auto path = [] (const juce::File& f) { return f.getFullPathName(); };
    const struct
    {
        juce::StringArray arguments;
        juce::File expected;
    } cases[] = {
        { { "\"" + path (quoted) + "\"" }, quoted },
        { { "'" + path (first) + "'" }, first },
        { { "first.wav", "-x", path (second) }, second }, // relative names and options are skipped
        { { path (text), path (second) }, second },
        { { path (first), path (second) }, first },
        { { path (folder.file ("missing.wav")), path (second) }, second },
        { { "a.wav", "-x" }, {} },
        { {}, {} },
    };
    for (const auto& c : cases)
    {
        // When no argument is accepted the optional is empty and becomes a default File, which
        // matches the cases expecting {}, including the empty argument list.
        const auto found = findFileArgument (c.arguments, accepts);
        EXPECT_EQ (found.value_or (juce::File()), c.expected) << c.arguments.joinIntoString (" ");
    }
}

TEST (CommandLine, ReadsThisProcesssArguments)
{
    // The test runner is started with at least its own name, which is skipped.
    const auto arguments = readProcessArguments();
    // The check also passes when the list is empty, as it is for a runner started with no extra
    // arguments.
    for (const auto& a : arguments)
        EXPECT_FALSE (a.endsWith ("quorvel-processor-tests")) << a;
}

} // namespace
} // namespace quorvel
