// The processor's requests, queries and published state, with the worker stopped where a test
// must read the queued request before anyone takes it.

#include "ProcessorTestAccess.h"
#include "tests/support/TestAudioFiles.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Access = ProcessorTestAccess;

// A fresh processor publishes serial 0 with no file, no reference loudness, no result and a
// ceiling of -1 dBTP; each updateSnapshot call raises both the serial and the counter by one.
TEST (ProcessorSnapshot, StartsEmptyAndCountsUpdates)
{
    QuorvelAudioProcessor processor;
    const auto s = processor.getSnapshot();
    EXPECT_EQ (s.serial, 0);
    EXPECT_EQ (s.status, SnapshotStatus::noFile);
    EXPECT_TRUE (s.message.isEmpty() && s.fileName.isEmpty() && s.fileInfo.isEmpty() && s.referenceName.isEmpty());
    EXPECT_FALSE (s.referenceLufs.has_value());
    EXPECT_FALSE (s.hasResult);
    EXPECT_EQ (s.result.ceilingDbtp, -1.0);
    EXPECT_EQ (processor.getSnapshotCounter(), 0);

    Access::updateSnapshot (processor, [] (Snapshot& x) { x.message = "changed"; });
    const auto after = processor.getSnapshot();
    EXPECT_EQ (after.serial, 1);
    EXPECT_EQ (after.message, "changed");
    EXPECT_EQ (processor.getSnapshotCounter(), 1);
}

TEST (ProcessorRequests, ALaterRequestReplacesTheQueuedOneOfItsKind)
{
    QuorvelAudioProcessor processor;
    // With the worker stopped nothing takes the queue, so the test sees exactly what the calls
    // left there.
    Access::stopWorker (processor);
    const juce::File a ("/music/a.wav"), b ("/music/b.wav"), r ("/music/r.wav");

    // The second load replaces the first path, and clearReference after setReferenceFile leaves
    // only the removal flagged while the reference path stays as it was.
    processor.loadFile (a);
    processor.loadFile (b);
    processor.setReferenceFile (r);
    processor.clearReference();

    const auto queued = Access::pending (processor);
    EXPECT_EQ (queued.file, b.getFullPathName());
    EXPECT_TRUE (queued.loadFile);
    EXPECT_FALSE (queued.loadReference);
    EXPECT_TRUE (queued.clearReference);
    EXPECT_EQ (queued.reference, r.getFullPathName()); // a removal leaves the path alone
    EXPECT_TRUE (Access::workPending (processor));

    // A new reference load then clears the removal flag again, so for the reference only the
    // latest of the two requests stays queued.
    processor.setReferenceFile (r);
    const auto reloaded = Access::pending (processor);
    EXPECT_TRUE (reloaded.loadReference);
    EXPECT_FALSE (reloaded.clearReference);
}

TEST (ProcessorRequests, LoadFileStopsPlaybackBeforeQueueing)
{
    QuorvelAudioProcessor processor;
    Access::stopWorker (processor);
    // The mode is set directly, since there is no preview here to play.
    Access::setPlayMode (processor, PlayMode::master);

    processor.setReferenceFile (juce::File ("/music/r.wav"));
    EXPECT_EQ (processor.getPlayMode(), PlayMode::master); // only a track load touches playback

    processor.loadFile (juce::File ("/music/a.wav"));
    EXPECT_EQ (processor.getPlayMode(), PlayMode::stopped);
}

TEST (ProcessorRequests, TheLimiterSwitchWakesTheWorkerOnlyWhenItChanges)
{
    QuorvelAudioProcessor processor;
    Access::stopWorker (processor);

    // This first call asks for false and queues no work, so the test relies on the switch starting
    // as false.
    processor.setAllowLimiter (false);
    EXPECT_FALSE (Access::workPending (processor));

    processor.setAllowLimiter (true);
    EXPECT_TRUE (Access::workPending (processor));

    // The flag is cleared by hand to stand for a worker having taken it; setting the same value
    // again must not raise it.
    Access::setWorkPending (processor, false);
    processor.setAllowLimiter (true);
    EXPECT_FALSE (Access::workPending (processor));
}

// Support is decided by the name's extension in any case and by the path being an existing file;
// the contents are never read, so a text file named B.WAV still counts, while folders, missing
// files and names without an extension do not.
TEST (ProcessorQueries, SupportedAudioFiles)
{
    QuorvelAudioProcessor processor;
    test::TempFolder folder;
    const auto wav = folder.file ("B.WAV");
    ASSERT_TRUE (wav.replaceWithText ("not audio, only a name"));
    folder.file ("song.flac").replaceWithText ("x");
    folder.file ("song.txt").replaceWithText ("x");
    folder.file ("noextension").replaceWithText ("x");
    folder.file ("folder.wav").createDirectory();
    folder.file ("music.old").createDirectory();
    folder.file ("music.old").getChildFile ("track").replaceWithText ("x");

    const struct
    {
        juce::File file;
        bool supported;
    } cases[] = {
        { wav, true }, // the extension's case doesn't matter; the contents are the decoder's business
        { folder.file ("song.flac"), true },
        { folder.file ("song.txt"), false },
        { folder.file ("noextension"), false },
        { folder.file ("missing.wav"), false },
        { folder.file ("folder.wav"), false },
        { folder.file ("music.old").getChildFile ("track"), false }, // the dot belongs to a folder
        { juce::File(), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (processor.isSupportedAudioFile (c.file), c.supported) << c.file.getFullPathName();
}

TEST (ProcessorQueries, WildcardListsTheReadableFormats)
{
    QuorvelAudioProcessor processor;
    const auto wildcard = processor.getAudioFileWildcard();
    for (const auto* pattern : { "*.wav", "*.aiff", "*.flac", "*.ogg", "*.mp3" })
        EXPECT_TRUE (wildcard.contains (pattern)) << pattern;
}

// Only layouts whose input and output are the same set and that set is mono or stereo are
// accepted; disabled buses and 5.1 are refused.
TEST (ProcessorBuses, OnlyEqualMonoOrStereoMainBuses)
{
    QuorvelAudioProcessor processor;
    using Set = juce::AudioChannelSet;
    const struct
    {
        Set in, out;
        bool supported;
    } cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (ProcessorConstruction, DeclaresStereoBusesAndItsName)
{
    QuorvelAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Quorvel");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
    EXPECT_TRUE (processor.hasEditor());
}

} // namespace
} // namespace quorvel
