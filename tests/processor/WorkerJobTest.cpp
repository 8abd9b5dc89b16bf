// The worker's whole road on real files: requests in, working, then a result, an error or no
// file out, with what was installed before kept as specified.

#include "PlaybackTestAccess.h"
#include "ProcessorTestAccess.h"
#include "tests/support/TestAudioFiles.h"
#include "tests/support/ChunkFiles.h"
#include "tests/support/FailingReads.h"
#include "tests/support/NotRegularFiles.h"

#include "engine/LevelMatchAndExport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace quorvel {
namespace {

using Access = ProcessorTestAccess;

// Tests drive the processor through its public requests and through ProcessorTestAccess, then wait
// on the snapshot serial until the worker's job has ended. The expected serial steps tell which
// stages ran: for example, +3 for working, file loaded and result, and +2 when nothing is decoded.
// Access::withSnapshotLocked holds the snapshot lock, so a worker that has taken a request blocks
// before it can publish that it is working. This lets a test delete a file or queue a newer
// request at a fixed point in the job. After each job, the pointers from Access::installed and
// Access::preview are compared with those taken before, to show what was replaced and what was
// kept.
const juce::String unmeasurable = juce::String::fromUTF8 (
    "Loudness can't be measured \xe2\x80\x94 the file is shorter than 0.4 s or silent.");

// The fixture gives each test its own temporary folder and a fresh processor, with helpers that
// issue a request and wait for its job to end.
class WorkerJob : public ::testing::Test
{
protected:
    // Waits for the job that the last request started to end; returns the state it left.
    Snapshot settle (std::int32_t serialBefore)
    {
        // Requiring a serial above serialBefore keeps a snapshot that had already ended before the
        // request from passing as the new job's end. Requiring a status other than working skips
        // the intermediate publications.
        auto s = Access::waitFor (processor, [&] (const Snapshot& x)
                                  { return x.serial > serialBefore && x.status != SnapshotStatus::working; });
        // EXPECT rather than ASSERT, so a job that never ends is reported here while the caller
        // still gets the snapshot and its own checks add their context.
        EXPECT_NE (s.status, SnapshotStatus::working) << "the job did not end";
        return s;
    }

    Snapshot loadAndSettle (const juce::File& file)
    {
        // The counter is read before the request, so even a job that ends before settle starts
        // polling still has a serial above this value.
        const auto before = processor.getSnapshotCounter();
        processor.loadFile (file);
        return settle (before);
    }

    // Writes a 1000 Hz sine at 44.1 kHz and 16 bits, with seconds × 44100 frames. For example, 0.3
    // s gives 13230 frames, which the unmeasurable tests rely on.
    juce::File writeSine (const juce::String& name, int channels = 2, double seconds = 1.0, float amplitude = 0.5f)
    {
        const auto file = folder.file (name);
        EXPECT_TRUE (test::writeAudioFile (file, test::makeSine (channels, (int) (seconds * 44100), 44100.0, 1000.0, amplitude),
                                           44100.0, 16));
        return file;
    }

    // Declared before processor, so the processor, and with it its worker, is destroyed before the
    // folder and its files.
    test::TempFolder folder;
    QuorvelAudioProcessor processor;
};

TEST_F (WorkerJob, EachFormatIsDecodedAnalysedAndInstalled)
{
    // One second of stereo at 44.1 kHz: 44100 frames, shared by every format case.
    const auto stereo = test::makeSine (2, 44100, 44100.0, 1000.0, 0.5f);
    const struct
    {
        juce::String name;
        std::function<bool (const juce::File&)> write;
        // The expected export format: lossless cases keep the source bit depth and sample type,
        // while the Ogg and MP3 cases expect 32-bit float.
        ExportFormat exportFormat;
    } cases[] = {
        { "16.wav", [&] (auto f) { return test::writeAudioFile (f, stereo, 44100.0, 16); }, { 16, false } },
        { "24.wav", [&] (auto f) { return test::writeAudioFile (f, stereo, 44100.0, 24); }, { 24, false } },
        { "32int.wav", [&] (auto f) { return test::writeRawWav (f, stereo, 44100.0, 32, false); }, { 32, false } },
        { "32float.wav", [&] (auto f) { return test::writeRawWav (f, stereo, 44100.0, 32, true); }, { 32, true } },
        { "24.aiff", [&] (auto f) { return test::writeAudioFile (f, stereo, 44100.0, 24); }, { 24, false } },
        { "16.flac", [&] (auto f) { return test::writeAudioFile (f, stereo, 44100.0, 16); }, { 16, false } },
        { "q.ogg", [&] (auto f) { return test::writeAudioFile (f, stereo, 44100.0, 16); }, { 32, true } },
        { "q.mp3", [&] (auto f) { return test::writeMp3 (f, stereo, 44100.0) == f; }, { 32, true } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        const auto file = folder.file (c.name);
        // Only the MP3 writer may fail here; any other case that cannot write its fixture fails
        // the test.
        if (! c.write (file))
        {
            EXPECT_TRUE (file.hasFileExtension ("mp3")) << "cannot write the fixture";
            continue; // no MP3 encoder here
        }

        const auto before = processor.getSnapshotCounter();
        processor.loadFile (file);
        const auto s = settle (before);

        EXPECT_EQ (s.status, SnapshotStatus::done) << s.message;
        // Three publications from one request, so a lower count means a stage was skipped and a
        // higher one means a job ran twice.
        EXPECT_EQ (s.serial, before + 3); // working, file loaded, result
        EXPECT_TRUE (s.message.isEmpty());
        EXPECT_EQ (s.fileName, c.name);
        EXPECT_TRUE (s.fileInfo.startsWith ("44100 Hz")) << s.fileInfo;
        // 0.06 s is about 2646 frames, room for the extra frames a lossy decoder may add to the
        // one second that was written.
        EXPECT_NEAR (s.durationSeconds, 1.0, 0.06); // lossy formats may pad
        // The waveform has 1200 points and is compared by exact equality with 1.0, so its peak
        // point is scaled to exactly 1.
        ASSERT_EQ (s.waveform.size(), 1200u);
        EXPECT_EQ (*std::max_element (s.waveform.begin(), s.waveform.end()), 1.0f);
        EXPECT_TRUE (s.hasResult);
        // With no reference loaded, the result targets -14 LUFS.
        EXPECT_EQ (s.result.targetLufs, std::optional<double> (-14.0));
        EXPECT_EQ (s.result.original.numChannels, 2);
        EXPECT_EQ (s.spectrum.bandFrequenciesHz.size(), 30u);
        // Progress reads exactly 1 once a job has produced its result.
        EXPECT_EQ (processor.getProgress(), 1.0f);

        const auto installed = Access::installed (processor);
        EXPECT_EQ (installed.filePath, file.getFullPathName());
        EXPECT_EQ (processor.getFilePath(), file.getFullPathName());
        ASSERT_NE (installed.original, nullptr);
        ASSERT_NE (installed.master, nullptr);
        EXPECT_EQ (installed.exportFormat.bitsPerSample, c.exportFormat.bitsPerSample);
        EXPECT_EQ (installed.exportFormat.isFloat, c.exportFormat.isFloat);

        const auto preview = Access::preview (processor);
        ASSERT_NE (preview, nullptr);
        // Pointer equality: the preview holds the very buffers that were installed.
        EXPECT_EQ (preview->original, installed.original); // shared, not copied
        EXPECT_EQ (preview->master, installed.master);
        // The gains are recomputed here from the installed buffers. Exact float equality shows the
        // preview uses computeLevelMatch's gains cast to float.
        const auto match = computeLevelMatch (*installed.original, *installed.master);
        EXPECT_EQ (preview->originalGain, static_cast<float> (match.originalGain));
        EXPECT_EQ (preview->masterGain, static_cast<float> (match.masterGain));
        // The play length is the original's sample count.
        EXPECT_EQ (processor.getPlayLength(), sampleCount (*installed.original));
    }
}

// A 20 s recording whose writer stopped after 10 s: its header still says 20 s.
TEST_F (WorkerJob, ARecordingCutShortIsAnalysedForWhatItHolds)
{
    const auto file = folder.file ("cut.wav");
    // 20 s of stereo 16-bit frames, 4 bytes each. The header records all of them.
    ASSERT_TRUE (test::writeRawWav (file, test::makeSine (2, 20 * 44100, 44100.0), 44100.0, 16, false));
    // 10 × 44100 × 4 = 1,764,000 bytes, the size of ten seconds of those frames.
    ASSERT_TRUE (test::cutShort (file, 10 * 44100 * 4));

    const auto s = loadAndSettle (file);
    EXPECT_EQ (s.status, SnapshotStatus::done) << s.message;
    // The duration shown comes from the frames actually read (0:10), not from the 20 s in the
    // header.
    EXPECT_TRUE (s.fileInfo.endsWith ("0:10")) << s.fileInfo;
    // Exact equality: 441000 frames at 44100 Hz is exactly 10.0 s.
    EXPECT_EQ (s.durationSeconds, 10.0);
    EXPECT_EQ (processor.getPlayLength(), 10 * 44100);
}

TEST_F (WorkerJob, BadInputEndsWithAnErrorAndKeepsWhatWasLoaded)
{
    const auto good = writeSine ("good.wav");
    // A good track is installed first, so each failure below can be checked against what it leaves
    // in place.
    ASSERT_EQ (loadAndSettle (good).status, SnapshotStatus::done);
    const auto kept = Access::installed (processor);
    const auto keptPreview = Access::preview (processor);
    const auto keptSnapshot = processor.getSnapshot();

    const auto second = test::makeSine (2, 44100, 44100.0);
    // Empty, plain-text, directory and missing paths are expected to fail with "Cannot read".
    // Files that open but then fail are expected to fail with "Cannot decode".
    folder.file ("empty.wav").create();
    folder.file ("text.wav").replaceWithText ("Just some words in a file whose name says WAV.\n");
    folder.file ("x.wav").createDirectory();
    test::writeRawWav (folder.file ("noframe.wav"), second, 44100.0, 16, false);
    // 44100 × 4 − 3 = 176397 bytes is not a whole number of 4-byte frames, so the last frame is
    // cut in the middle.
    test::cutShort (folder.file ("noframe.wav"), 44100 * 4 - 3);
    test::writeAudioFile (folder.file ("damaged.flac"), test::makeSine (2, 3 * 44100, 44100.0), 44100.0, 16);
    test::damageMiddle (folder.file ("damaged.flac"), 64);
    // A data chunk of 20 × 1441 × 4 zero bytes under a format chunk built from 1441 and 32.
    test::writeBytes (folder.file ("wide.wav"), test::riffWave ({ test::wavFormat (1441, 32),
                                                                  test::chunk ("data", test::zeros (20 * 1441 * 4)) }));

    const struct
    {
        juce::String name, message;
    } cases[] = {
        { "empty.wav", "Cannot read file: empty.wav" },
        { "text.wav", "Cannot read file: text.wav" },
        { "x.wav", "Cannot read file: x.wav" },
        { "missing.wav", "Cannot read file: missing.wav" },
        { "noframe.wav", "Cannot decode file: noframe.wav" },
        { "damaged.flac", "Cannot decode file: damaged.flac" },
        { "wide.wav", "Cannot decode file: wide.wav" }, // frames too wide for the reader
    };
    // The cases run in order on one processor, so each case also checks that the failures before
    // it left the first track in place.
    for (const auto& c : cases)
    {
        const auto s = loadAndSettle (folder.file (c.name));
        EXPECT_EQ (s.status, SnapshotStatus::error) << c.name;
        EXPECT_EQ (s.message, c.message);
        EXPECT_FALSE (s.messageOk);
        // An error changes only the status and message. The file name, file info and result stay
        // those of the kept track.
        EXPECT_EQ (s.fileName, keptSnapshot.fileName) << c.name;
        EXPECT_EQ (s.fileInfo, keptSnapshot.fileInfo) << c.name;
        EXPECT_TRUE (s.hasResult) << c.name;
        const auto now = Access::installed (processor);
        EXPECT_EQ (now.original, kept.original) << c.name;
        EXPECT_EQ (now.master, kept.master) << c.name;
        EXPECT_EQ (now.filePath, kept.filePath) << c.name;
        EXPECT_EQ (Access::preview (processor), keptPreview) << c.name;
    }
}

// A disk or share that fails part-way through the file: the window says the file can't be read,
// and the track loaded before stays loaded, rather than a part of the new one or silence.
TEST_F (WorkerJob, AReadThatFailsPartWayIsAnErrorAndKeepsWhatWasLoaded)
{
    const auto good = writeSine ("good.wav");
    ASSERT_EQ (loadAndSettle (good).status, SnapshotStatus::done);
    const auto kept = Access::installed (processor);
    // Three seconds, so a read that fails part-way still has data left to read after it.
    const auto failing = writeSine ("failing.wav", 2, 3.0);

    // From here on, the processor opens files through test::failingAt (0.5).
    Access::setOpenFileBytes (processor, test::failingAt (0.5));
    const auto s = loadAndSettle (failing);
    EXPECT_EQ (s.status, SnapshotStatus::error);
    EXPECT_EQ (s.message, "Cannot read file: failing.wav");
    EXPECT_EQ (s.fileName, "good.wav");
    EXPECT_EQ (Access::installed (processor).original, kept.original);
}

TEST_F (WorkerJob, APathThatVanishesBeforeItsDecodeIsAnError)
{
    const auto file = writeSine ("gone.wav");
    const auto before = processor.getSnapshotCounter();
    // While the lock is held, the worker has taken the request but cannot publish that it is
    // working. The deletion therefore lands before it opens the file.
    Access::withSnapshotLocked (processor, [&]
    {
        processor.loadFile (file);
        ASSERT_TRUE (Access::waitUntilTaken (processor)); // the worker now waits to say it is working
        file.deleteFile();
    });
    const auto s = settle (before);
    EXPECT_EQ (s.status, SnapshotStatus::error);
    EXPECT_EQ (s.message, "Cannot read file: gone.wav");
    // Nothing was loaded before this request, so nothing is installed after it.
    EXPECT_EQ (Access::installed (processor).original, nullptr);
}

// A FIFO would hold the worker in its open, and every later request behind it.
TEST_F (WorkerJob, APathToNoRegularFileIsRefusedAndTheNextRequestLoads)
{
    const auto paths = test::makeNotRegularFiles (folder);
    ASSERT_FALSE (paths.empty());
    const auto good = writeSine ("good.wav");

    for (const auto& path : paths)
    {
        SCOPED_TRACE (path.what);
        const auto before = processor.getSnapshotCounter();
        processor.loadFile (path.file);
        const auto ended = [&] (const Snapshot& x) { return x.serial > before && x.status != SnapshotStatus::working; };
        // A 30-second wait: a worker that blocks in opening a special file is caught here rather
        // than hanging the whole run.
        auto s = Access::waitFor (processor, ended, std::chrono::seconds (30));
        // If the job has not ended, the failure is recorded and each later poll releases the
        // FIFO's blocked reader, so the worker can move on and the remaining paths still run.
        if (! ended (s))
        {
            ADD_FAILURE() << "the worker waits to open the file";
            s = Access::waitFor (processor, [&] (const Snapshot& x)
            {
                test::releaseFifoReaders (path.file);
                return ended (x);
            });
        }
        EXPECT_EQ (s.status, SnapshotStatus::error);
        EXPECT_EQ (s.message, "Cannot read file: " + path.file.getFileName());
        // Each refusal installs nothing, since no track was loaded before.
        EXPECT_EQ (Access::installed (processor).original, nullptr);
    }

    // A good file loading afterwards shows that no refused path left the worker stuck.
    const auto s = loadAndSettle (good);
    EXPECT_EQ (s.status, SnapshotStatus::done);
    EXPECT_EQ (s.fileName, "good.wav");
}

TEST_F (WorkerJob, AnUnreadableTrackDropsTheReferenceRequestedWithIt)
{
    const auto good = writeSine ("good.wav");
    const auto reference = writeSine ("ref.wav", 2, 1.0, 0.25f);
    ASSERT_EQ (loadAndSettle (good).status, SnapshotStatus::done);
    const auto kept = Access::installed (processor);

    const auto before = processor.getSnapshotCounter();
    // Track and reference arrive in one request, so the reference fails with the track even though
    // its own file is readable.
    Access::requestTogether (processor, folder.file ("missing.wav"), reference);
    const auto s = settle (before);
    EXPECT_EQ (s.status, SnapshotStatus::error);
    EXPECT_EQ (s.message, "Cannot read file: missing.wav");
    EXPECT_TRUE (s.referenceName.isEmpty());
    const auto now = Access::installed (processor);
    EXPECT_EQ (now.reference, nullptr);
    EXPECT_TRUE (now.referencePath.isEmpty());
    EXPECT_EQ (now.original, kept.original);
    EXPECT_EQ (now.master, kept.master);
    // The dropped reference is neither loaded nor queued again as pending work.
    EXPECT_FALSE (Access::workPending (processor)); // neither done nor put back
}

TEST_F (WorkerJob, AnUnreadableReferenceStopsBeforeTheAnalysisButKeepsTheNewTrack)
{
    const auto track = writeSine ("track.wav");
    const auto before = processor.getSnapshotCounter();
    // The track decodes and is installed before the reference is read. The reference failing stops
    // the job before the analysis.
    Access::requestTogether (processor, track, folder.file ("nothing.flac"));
    const auto s = settle (before);
    EXPECT_EQ (s.status, SnapshotStatus::error);
    EXPECT_EQ (s.message, "Cannot read file: nothing.flac");
    EXPECT_EQ (s.fileName, "track.wav");
    EXPECT_FALSE (s.fileInfo.isEmpty());
    // A WAV decodes to exactly the 44100 frames written, hence the tight tolerance.
    EXPECT_NEAR (s.durationSeconds, 1.0, 1e-9);
    EXPECT_EQ (s.waveform.size(), 1200u);
    // No result, no master and no preview: the analysis never ran.
    EXPECT_FALSE (s.hasResult);
    const auto now = Access::installed (processor);
    EXPECT_NE (now.original, nullptr);
    EXPECT_EQ (now.master, nullptr);
    EXPECT_EQ (Access::preview (processor), nullptr);
}

TEST_F (WorkerJob, AReferenceWithoutATrackIsLoadedAndLeavesNoFile)
{
    const auto reference = writeSine ("ref.wav");
    const auto before = processor.getSnapshotCounter();
    processor.setReferenceFile (reference);
    const auto s = settle (before);
    EXPECT_EQ (s.status, SnapshotStatus::noFile);
    // Three steps with no track: working, the reference loaded, then the end with no file.
    EXPECT_EQ (s.serial, before + 3); // working, reference loaded, no file
    EXPECT_EQ (s.referenceName, "ref.wav");
    ASSERT_TRUE (s.referenceLufs.has_value());
    EXPECT_TRUE (std::isfinite (*s.referenceLufs));
    EXPECT_EQ (Access::installed (processor).referencePath, reference.getFullPathName());
}

// The restore publishes the missing-track error before the worker marks the reference job as
// working (the snapshot lock holds the worker back), the order in which the job used to hide it.
TEST_F (WorkerJob, ARestoredProjectWhoseTrackIsGoneSaysSoAfterItsReferenceLoads)
{
    const auto reference = writeSine ("ref.wav", 2, 1.0, 0.25f);
    const auto missing = folder.file ("gone.wav").getFullPathName();
    juce::MemoryBlock state;
    {
        // The saved processor lives in its own scope, so only its state block outlives it. It is
        // destroyed before the restores below.
        QuorvelAudioProcessor saved;
        PlaybackTestAccess::installPaths (saved, missing, reference.getFullPathName());
        saved.getStateInformation (state);
    }

    const struct
    {
        bool trackLoaded;
        SnapshotStatus status;
    } cases[] = { { false, SnapshotStatus::error }, { true, SnapshotStatus::done } };
    // The first case restores onto the fresh processor. The second first loads a track, so the
    // same restore ends done with the track kept.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.trackLoaded ? "a track was loaded" : "no track was loaded");
        if (c.trackLoaded)
        {
            // After the first case: requesting a track drops the error.
            ASSERT_TRUE (loadAndSettle (writeSine ("track.wav")).message.isEmpty());
        }

        const auto before = processor.getSnapshotCounter();
        Access::withSnapshotLocked (processor, [&]
        {
            // The restore runs while the lock is held, so its missing-track error is published
            // before the worker can say it is working on the reference.
            processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            ASSERT_TRUE (Access::waitUntilTaken (processor));
        });
        // The restore's switch and error in one update, then the job: working, reference loaded, no
        // file or result.
        const auto s = Access::waitFor (processor, [&] (const Snapshot& x) { return x.serial >= before + 4; });
        // Exactly four publications: the restore's own, then working, reference loaded and the
        // end.
        EXPECT_EQ (s.serial, before + 4);
        EXPECT_EQ (s.status, c.status);
        EXPECT_EQ (s.message, "File from the project not found: " + missing);
        EXPECT_FALSE (s.messageOk);
        EXPECT_EQ (s.referenceName, "ref.wav");
        EXPECT_TRUE (s.referenceLufs.has_value());
        EXPECT_EQ (Access::installed (processor).referencePath, reference.getFullPathName());
        // The restore does not install anything for the missing path. It only keeps a track that
        // was already loaded.
        EXPECT_EQ (Access::installed (processor).original != nullptr, c.trackLoaded);
    }
}

TEST_F (WorkerJob, AnUnmeasurableTrackIsInstalledButHasNoResult)
{
    // 0.3 s is shorter than the 0.4 s that measuring needs, and amplitude 0 gives silence. Both
    // decode and install, but cannot be measured.
    for (const auto& [name, seconds, amplitude] : { std::tuple { "short.wav", 0.3, 0.5f },
                                                    std::tuple { "silent.wav", 2.0, 0.0f } })
    {
        const auto s = loadAndSettle (writeSine (name, 2, seconds, amplitude));
        EXPECT_EQ (s.status, SnapshotStatus::error) << name;
        EXPECT_EQ (s.message, unmeasurable) << name;
        EXPECT_FALSE (s.messageOk);
        EXPECT_EQ (s.fileName, name);
        EXPECT_FALSE (s.hasResult) << name;
        // The track is installed, but with no analysis there is no master.
        EXPECT_EQ (Access::installed (processor).master, nullptr) << name;
    }
}

TEST_F (WorkerJob, ALimiterChangeAnalysesTheInstalledTrackAgainWithoutDecoding)
{
    ASSERT_EQ (loadAndSettle (writeSine ("a.wav")).status, SnapshotStatus::done);
    const auto original = Access::installed (processor).original;

    const auto before = processor.getSnapshotCounter();
    processor.setAllowLimiter (true);
    const auto s = settle (before);
    EXPECT_EQ (s.status, SnapshotStatus::done);
    // Only two steps: the installed original is analysed again, with no decode and no load
    // publication.
    EXPECT_EQ (s.serial, before + 2); // working, result: nothing decoded
    EXPECT_TRUE (s.allowLimiter);
    // The same original buffer, not a fresh decode of the file.
    EXPECT_EQ (Access::installed (processor).original, original);
}

TEST_F (WorkerJob, AReferenceIsMatchedAndRemoved)
{
    ASSERT_EQ (loadAndSettle (writeSine ("track.wav")).status, SnapshotStatus::done);
    const auto reference = folder.file ("ref.wav");
    ASSERT_TRUE (test::writeAudioFile (reference, test::makeSine (2, 44100, 44100.0, 300.0, 0.3f), 44100.0, 16));

    auto before = processor.getSnapshotCounter();
    processor.setReferenceFile (reference);
    auto s = settle (before);
    EXPECT_EQ (s.status, SnapshotStatus::done);
    EXPECT_EQ (s.referenceName, "ref.wav");
    EXPECT_TRUE (s.referenceLufs.has_value());
    // A reference adds an EQ to the result and a 30-band reference spectrum.
    EXPECT_TRUE (s.result.eq.has_value());
    EXPECT_EQ (s.spectrum.reference.size(), 30u);

    before = processor.getSnapshotCounter();
    processor.clearReference();
    s = settle (before);
    EXPECT_EQ (s.status, SnapshotStatus::done);
    EXPECT_TRUE (s.referenceName.isEmpty());
    EXPECT_FALSE (s.referenceLufs.has_value());
    // Clearing the reference runs the analysis again without it, so the EQ and the reference
    // spectrum are gone.
    EXPECT_FALSE (s.result.eq.has_value());
    EXPECT_TRUE (s.spectrum.reference.empty());
    const auto installed = Access::installed (processor);
    EXPECT_EQ (installed.reference, nullptr);
    EXPECT_TRUE (installed.referencePath.isEmpty());
}

TEST_F (WorkerJob, ASecondFileSupersedesTheFirstWhichIsNotPutBack)
{
    const auto first = writeSine ("first.wav");
    // Mono, so the installed track being the second file is also shown by its channel count.
    const auto second = writeSine ("second.wav", 1);
    const auto before = processor.getSnapshotCounter();
    Access::withSnapshotLocked (processor, [&]
    {
        processor.loadFile (first);
        ASSERT_TRUE (Access::waitUntilTaken (processor));
        // Queued while the worker is held after taking the first request. The first job ends
        // cancelled at its first check.
        processor.loadFile (second); // arrives before the first decode reads its first block
    });
    const auto s = settle (before);
    EXPECT_EQ (s.status, SnapshotStatus::done);
    EXPECT_EQ (s.fileName, "second.wav");
    // The cancelled first job still publishes its working step. The superseded first request is
    // not run again.
    EXPECT_EQ (s.serial, before + 4); // working (cancelled), working, file loaded, result
    EXPECT_EQ (Access::installed (processor).filePath, second.getFullPathName());
}

TEST_F (WorkerJob, ALimiterChangeDuringTheDecodePutsTheTrackLoadBack)
{
    const auto track = writeSine ("track.wav");
    const auto reference = writeSine ("ref.wav", 2, 1.0, 0.2f);
    const auto before = processor.getSnapshotCounter();
    Access::withSnapshotLocked (processor, [&]
    {
        // Track and reference together, then a limiter change queued behind them while the worker
        // is held.
        Access::requestTogether (processor, track, reference);
        ASSERT_TRUE (Access::waitUntilTaken (processor));
        processor.setAllowLimiter (true);
    });
    const auto s = settle (before);
    EXPECT_EQ (s.status, SnapshotStatus::done);
    // The limiter change cancels the decode, but the track and reference load is put back and runs
    // with it. That gives five steps.
    EXPECT_EQ (s.serial, before + 5); // working (cancelled), working, file, reference, result
    EXPECT_EQ (s.fileName, "track.wav");
    EXPECT_EQ (s.referenceName, "ref.wav");
    EXPECT_TRUE (s.allowLimiter);
}

TEST_F (WorkerJob, ARemovalDuringTheReferenceDecodeWins)
{
    ASSERT_EQ (loadAndSettle (writeSine ("track.wav")).status, SnapshotStatus::done);
    const auto reference = writeSine ("ref.wav", 2, 1.0, 0.2f);
    const auto before = processor.getSnapshotCounter();
    Access::withSnapshotLocked (processor, [&]
    {
        processor.setReferenceFile (reference);
        ASSERT_TRUE (Access::waitUntilTaken (processor));
        // A newer reference request replaces the pending load, so the reference is never
        // installed.
        processor.clearReference(); // the newer reference request: the load is not put back
    });
    const auto s = settle (before);
    EXPECT_EQ (s.status, SnapshotStatus::done);
    EXPECT_TRUE (s.referenceName.isEmpty());
    EXPECT_FALSE (s.result.eq.has_value());
    EXPECT_EQ (Access::installed (processor).reference, nullptr);
}

TEST_F (WorkerJob, ARemovalDuringTheAnalysisStopsItAtTheNextProgressReport)
{
    // Five seconds, so the analysis runs long enough to report progress.
    const auto track = writeSine ("track.wav", 2, 5.0);
    const auto reference = writeSine ("ref.wav", 2, 1.0, 0.2f);
    auto before = processor.getSnapshotCounter();
    Access::requestTogether (processor, track, reference);
    ASSERT_EQ (settle (before).status, SnapshotStatus::done);

    // The limiter job has no decode: the first test for newer requests after it has been taken
    // is the engine's first progress report. The last job left the progress at 1; the worker
    // resets it to 0 once it has taken the next one.
    before = processor.getSnapshotCounter();
    // Progress is still 1 from the last job. Its drop to 0 is the sign that the worker has taken
    // the next request.
    ASSERT_EQ (processor.getProgress(), 1.0f);
    Access::withSnapshotLocked (processor, [&]
    {
        processor.setAllowLimiter (true);
        // Progress at 0 means the limiter job is taken, so the removal lands while the analysis is
        // under way.
        ASSERT_TRUE (Access::waitUntil ([&] { return processor.getProgress() == 0.0f; })); // taken
        processor.clearReference();
    });
    const auto s = settle (before);
    EXPECT_EQ (s.status, SnapshotStatus::done);
    // The cancelled limiter job publishes working. The rerun publishes working, the cleared
    // reference and the result.
    EXPECT_EQ (s.serial, before + 4); // working (cancelled), working, reference cleared, result
    EXPECT_TRUE (s.referenceName.isEmpty());
    EXPECT_FALSE (s.result.eq.has_value());
    // The limiter setting survives the cancel, and the reference removal is applied in the same
    // rerun.
    EXPECT_TRUE (s.allowLimiter);
}

TEST_F (WorkerJob, AMasterEqualToTheOriginalMovesMasterPlaybackToTheOriginal)
{
    // A gain-only master is the original at another level: at matched levels they are the same.
    ASSERT_EQ (loadAndSettle (writeSine ("quiet.wav", 2, 1.0, 0.1f)).status, SnapshotStatus::done);
    ASSERT_TRUE (processor.getSnapshot().masterEqualsOriginal);

    // Master playback is selected before a job whose result again finds master and original equal.
    Access::setPlayMode (processor, PlayMode::master);
    const auto before = processor.getSnapshotCounter();
    processor.setAllowLimiter (true);
    const auto s = settle (before);
    EXPECT_EQ (s.status, SnapshotStatus::done);
    EXPECT_TRUE (s.masterEqualsOriginal);
    // The result's equality flag moves the play mode from master to original.
    EXPECT_EQ (processor.getPlayMode(), PlayMode::original);
}

TEST_F (WorkerJob, ALoadedTrackStopsPlaybackAndEmptiesThePreviewUntilItsResult)
{
    ASSERT_EQ (loadAndSettle (writeSine ("a.wav")).status, SnapshotStatus::done);
    // 0.3 s: the track is installed, so playback and the preview are reset, and then its analysis
    // fails.
    const auto next = writeSine ("b.wav", 2, 0.3); // installed, then unmeasurable
    Access::setPlayMode (processor, PlayMode::original);
    const auto s = loadAndSettle (next);
    EXPECT_EQ (s.status, SnapshotStatus::error);
    EXPECT_EQ (processor.getPlayMode(), PlayMode::stopped);
    // A play length of 0 and no preview: the new track replaced the old one, but there is no
    // result to play.
    EXPECT_EQ (processor.getPlayLength(), 0u);
    EXPECT_EQ (Access::preview (processor), nullptr);
}

// Without the fixture, so the processor can be destroyed at a chosen moment inside the test.
TEST (WorkerShutdown, DestroyingTheProcessorStopsALongJob)
{
    test::TempFolder folder;
    const auto file = folder.file ("long.wav");
    // Sixty seconds of mono, long enough that the job is still running when the processor is
    // destroyed.
    ASSERT_TRUE (test::writeAudioFile (file, test::makeSine (1, 44100 * 60, 44100.0, 200.0, 0.3f), 44100.0, 16));

    auto processor = std::make_unique<QuorvelAudioProcessor>();
    processor->loadFile (file);
    // Waits for a working status with progress above 0, so the job has got past its start when
    // destruction begins.
    Access::waitFor (*processor, [&] (const Snapshot& s)
                     { return s.status == SnapshotStatus::working && processor->getProgress() > 0.0f; });

    const auto start = std::chrono::steady_clock::now();
    // Destroying the processor must make the running job stop, and the destructor returns only
    // once it has.
    processor.reset();
    // Well below the 15 s after which the framework would kill the thread: the job noticed.
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (10));
}

} // namespace
} // namespace quorvel
