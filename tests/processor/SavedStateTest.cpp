#include "PlaybackTestAccess.h"
#include "ProcessorTestAccess.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <thread>

namespace quorvel {
namespace {

using Access = PlaybackTestAccess;
using Internals = ProcessorTestAccess;

// A block as the framework's copyXmlToBinary lays it out, around any text.
juce::MemoryBlock stateBlock (const juce::String& xmlText)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt (static_cast<int> (xmlText.getNumBytesAsUTF8()));
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// The same around raw bytes, which need not be valid UTF-8.
juce::MemoryBlock stateBlockOfBytes (const char* text)
{
    const auto length = std::strlen (text);
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt (static_cast<int> (length));
    out.write (text, length);
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (auto v : values)
        block.append (&v, 1); // little-endian: the low byte
    return block;
}

void restore (QuorvelAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

// A state naming these paths, written as the processor writes its own.
juce::MemoryBlock stateNaming (const juce::String& file, const juce::String& reference, bool limit = false)
{
    juce::XmlElement xml ("QUORVEL");
    xml.setAttribute ("file", file);
    xml.setAttribute ("reference", reference);
    xml.setAttribute ("limit", limit ? 1 : 0);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// The paths the processor's saved state names now.
void expectSaved (QuorvelAudioProcessor& p, const juce::String& file, const juce::String& reference)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("file"), file);
    EXPECT_EQ (xml->getStringAttribute ("reference"), reference);
}

class SavedStateTest : public ::testing::Test
{
protected:
    QuorvelAudioProcessor processor;
    test::TempFolder folder;

    // Requests stay queued where the test can see them.
    void SetUp() override { Internals::stopWorker (processor); }

    void expectNothingChanged (std::int32_t counterBefore, bool limiterBefore)
    {
        EXPECT_EQ (processor.getSnapshotCounter(), counterBefore);
        EXPECT_EQ (Access::allowLimiter (processor), limiterBefore);
        EXPECT_FALSE (Internals::workPending (processor));
        const auto pending = Internals::pending (processor);
        EXPECT_FALSE (pending.loadFile || pending.loadReference || pending.clearReference);
    }

    juce::File existingFile (const juce::String& name)
    {
        auto file = folder.file (name);
        file.replaceWithText ("audio");
        return file;
    }
};

TEST_F (SavedStateTest, SavesTheLoadedPathsAndTheSwitchInTheFrameworksXmlBlock)
{
    Access::installPaths (processor, "/music/A \"mix\" & more.wav", "/music/ref.flac");
    Access::setAllowLimiter (processor, true);

    juce::MemoryBlock block;
    processor.getStateInformation (block);

    const auto* data = static_cast<const char*> (block.getData());
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String (data, 4), "VC2!");
    const auto length = static_cast<size_t> (juce::ByteOrder::littleEndianInt (data + 4));
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (data[block.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 (data + 8, static_cast<int> (length));
    EXPECT_FALSE (text.containsChar ('\n'));
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "QUORVEL");
    EXPECT_EQ (xml->getNumChildElements(), 0);
    ASSERT_EQ (xml->getNumAttributes(), 4);
    const char* names[] = { "version", "file", "reference", "limit" };
    const char* values[] = { "1", "/music/A \"mix\" & more.wav", "/music/ref.flac", "1" };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (xml->getAttributeName (i), names[i]);
        EXPECT_EQ (xml->getAttributeValue (i), values[i]);
    }
}

TEST_F (SavedStateTest, ANewProcessorRestoresTheSameRequestsAndSwitch)
{
    const auto track = existingFile ("track.wav");
    const auto reference = existingFile ("reference.flac");
    juce::MemoryBlock block;
    {
        QuorvelAudioProcessor saved;
        Access::installPaths (saved, track.getFullPathName(), reference.getFullPathName());
        Access::setAllowLimiter (saved, true);
        saved.getStateInformation (block);
    }
    processor.setPlayMode (PlayMode::master);

    restore (processor, block);

    const auto pending = Internals::pending (processor);
    EXPECT_TRUE (pending.loadFile);
    EXPECT_EQ (pending.file, track.getFullPathName());
    EXPECT_TRUE (pending.loadReference);
    EXPECT_EQ (pending.reference, reference.getFullPathName());
    EXPECT_TRUE (Access::allowLimiter (processor));
    EXPECT_TRUE (processor.getSnapshot().allowLimiter);
    EXPECT_EQ (processor.getPlayMode(), PlayMode::stopped); // the track request stops playback
}

TEST_F (SavedStateTest, AnEmptyStateRequestsNothingButPublishesTheSwitch)
{
    juce::MemoryBlock block;
    QuorvelAudioProcessor().getStateInformation (block);
    Access::setAllowLimiter (processor, true);

    restore (processor, block);

    EXPECT_FALSE (Access::allowLimiter (processor));
    EXPECT_FALSE (Internals::workPending (processor)); // the restored switch waits for the next job
    const auto pending = Internals::pending (processor);
    EXPECT_FALSE (pending.loadFile || pending.loadReference || pending.clearReference);
    const auto snapshot = processor.getSnapshot();
    EXPECT_EQ (snapshot.serial, 1);
    EXPECT_EQ (snapshot.status, SnapshotStatus::noFile);
    EXPECT_TRUE (snapshot.message.isEmpty());
    EXPECT_FALSE (snapshot.allowLimiter);
}

// The tag is matched without regard to case, `version` is never read and a missing `limit` is off.
TEST_F (SavedStateTest, ReadsTheSwitchWhateverTheTagCaseOrVersion)
{
    struct Case { const char* xml; bool limit; };
    const Case cases[] = {
        { "<quorvel limit=\"1\"/>", true },
        { "<Quorvel version=\"7\" limit=\"1\"/>", true },
        { "<QUORVEL version=\"banana\" limit=\"0\"/>", false },
        { "<QUORVEL limit=\"1\" file=\"\" reference=\"\"/>", true },
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QUORVEL version=\"1\"/>", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.xml);
        Access::setAllowLimiter (processor, ! c.limit);
        const auto counter = processor.getSnapshotCounter();

        restore (processor, stateBlock (c.xml));

        EXPECT_EQ (Access::allowLimiter (processor), c.limit);
        EXPECT_EQ (processor.getSnapshot().allowLimiter, c.limit);
        EXPECT_EQ (processor.getSnapshotCounter(), counter + 1);
        EXPECT_FALSE (Internals::workPending (processor));
    }
}

// What a restore could not find is neither requested nor installed, but is what the project
// saves from then on, here and in the processor the next session restores it into.
TEST_F (SavedStateTest, AMissingTrackIsReportedAndWhatIsMissingStaysInTheSavedState)
{
    Access::installPaths (processor, "/music/loaded.wav", "/music/ref.wav");
    Internals::updateSnapshot (processor, [] (Snapshot& s)
    {
        s.status = SnapshotStatus::done;
        s.message = "Saved: loaded_mastered.wav  (24-bit)";
        s.messageOk = true;
    });

    const auto gone = folder.file (juce::String::fromUTF8 ("gone \"mix\" & <na\xc3\xafve>.wav")).getFullPathName();
    const auto goneReference = folder.file ("gone-too.wav").getFullPathName();
    const struct { juce::String file, reference; } cases[] = {
        { gone, goneReference },
        { "music/relative.wav", "relative-reference.wav" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        restore (processor, stateNaming (c.file, c.reference));

        const auto snapshot = processor.getSnapshot();
        EXPECT_EQ (snapshot.status, SnapshotStatus::error);
        EXPECT_EQ (snapshot.message, "File from the project not found: " + c.file);
        EXPECT_FALSE (snapshot.messageOk);
        const auto pending = Internals::pending (processor);
        EXPECT_FALSE (pending.loadFile || pending.loadReference || pending.clearReference);
        EXPECT_EQ (Internals::installed (processor).filePath, "/music/loaded.wav");
        EXPECT_EQ (Internals::installed (processor).referencePath, "/music/ref.wav");

        expectSaved (processor, c.file, c.reference);
        expectSaved (processor, c.file, c.reference); // an autosave after the save

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        QuorvelAudioProcessor nextSession;
        Internals::stopWorker (nextSession);
        restore (nextSession, saved);
        EXPECT_EQ (nextSession.getSnapshot().message, "File from the project not found: " + c.file);
        expectSaved (nextSession, c.file, c.reference);
    }
}

// Each restore replaces what the one before could not find; a path it does find is requested,
// and until that is installed the state names what was installed before.
TEST_F (SavedStateTest, ARestoreOfAnotherStateReplacesWhatWasMissing)
{
    Access::installPaths (processor, "/music/loaded.wav", "/music/ref.wav");
    const auto track = existingFile ("track.wav").getFullPathName();
    const auto reference = existingFile ("reference.wav").getFullPathName();
    const auto gone = folder.file ("gone.wav").getFullPathName();
    const auto goneReference = folder.file ("gone-reference.wav").getFullPathName();
    const auto otherGone = folder.file ("other-gone.wav").getFullPathName();
    const auto otherGoneReference = folder.file ("other-gone-reference.wav").getFullPathName();

    const struct { const char* name; juce::String file, reference, savedFile, savedReference; } cases[] = {
        { "no paths", {}, {}, "/music/loaded.wav", "/music/ref.wav" },
        { "paths that exist", track, reference, "/music/loaded.wav", "/music/ref.wav" },
        { "other missing paths", otherGone, otherGoneReference, otherGone, otherGoneReference },
        { "only a missing reference", {}, otherGoneReference, "/music/loaded.wav", otherGoneReference },
        { "only a missing track", otherGone, {}, otherGone, "/music/ref.wav" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        restore (processor, stateNaming (gone, goneReference));
        restore (processor, stateNaming (c.file, c.reference));
        expectSaved (processor, c.savedFile, c.savedReference);
    }
}

// A restore cancels no request: one still waiting stays, unless the restore makes a newer one
// of its kind.
TEST_F (SavedStateTest, ARestoreKeepsTheRequestsWaitingBeforeItUnlessItMakesNewerOnes)
{
    const auto track = existingFile ("track.wav");
    const auto reference = existingFile ("reference.wav");
    const auto restoredTrack = existingFile ("restored.wav").getFullPathName();
    const auto restoredReference = existingFile ("restored-reference.wav").getFullPathName();
    const auto gone = folder.file ("gone.wav").getFullPathName();
    const auto goneReference = folder.file ("gone-reference.wav").getFullPathName();
    const auto trackPath = track.getFullPathName();
    const auto referencePath = reference.getFullPathName();

    const struct { const char* name; std::function<void (QuorvelAudioProcessor&)> request; Internals::PendingRequest pending; } requests[] = {
        { "a track", [&] (auto& p) { p.loadFile (track); }, { trackPath, {}, true, false, false } },
        { "a reference", [&] (auto& p) { p.setReferenceFile (reference); }, { {}, referencePath, false, true, false } },
        { "removing the reference", [] (auto& p) { p.clearReference(); }, { {}, {}, false, false, true } },
        { "a track and a reference", [&] (auto& p) { p.loadFile (track); p.setReferenceFile (reference); },
          { trackPath, referencePath, true, true, false } },
    };
    const struct { const char* name; juce::String file, reference; bool exist; } restores[] = {
        { "naming what is missing", gone, goneReference, false },
        { "naming what exists", restoredTrack, restoredReference, true },
        { "naming nothing", {}, {}, false },
    };
    for (const auto& request : requests)
        for (const auto& r : restores)
        {
            SCOPED_TRACE (juce::String (request.name) + ", then a restore " + r.name);
            QuorvelAudioProcessor p;
            Internals::stopWorker (p);
            request.request (p);

            restore (p, stateNaming (r.file, r.reference));

            const auto expected = r.exist ? Internals::PendingRequest { restoredTrack, restoredReference, true, true, false }
                                          : request.pending;
            const auto pending = Internals::pending (p);
            EXPECT_EQ (pending.loadFile, expected.loadFile);
            EXPECT_EQ (pending.file, expected.file);
            EXPECT_EQ (pending.loadReference, expected.loadReference);
            EXPECT_EQ (pending.reference, expected.reference);
            EXPECT_EQ (pending.clearReference, expected.clearReference);
        }
}

// Blocks the framework's reader refuses, or whose root is not ours: no field, no request, no update.
TEST_F (SavedStateTest, IgnoresBadBlocks)
{
    juce::MemoryBlock valid;
    Access::installPaths (processor, folder.file ("gone.wav").getFullPathName(), {});
    processor.getStateInformation (valid);

    auto withLength = [] (juce::MemoryBlock block, int length)
    {
        static_cast<juce::uint32*> (block.getData())[1] = juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (length));
        return block;
    };
    auto withMagic = [] (juce::MemoryBlock block, const char* magic)
    {
        block.copyFrom (magic, 0, 4);
        return block;
    };

    struct Case { const char* name; juce::MemoryBlock block; };
    const Case cases[] = {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "wrong magic", withMagic (valid, "VC1!") },
        { "length 0", withLength (valid, 0) },
        { "negative length", withLength (valid, -20) },
        { "length beyond the block", withLength (valid, static_cast<int> (valid.getSize())) },
        { "not XML", stateBlock ("this is not XML at all") },
        { "binary", bytes ({ 'V', 'C', '2', '!', 4, 0, 0, 0, 0xff, 0xfe, 0x00, 0x80 }) },
        { "other tag", stateBlock ("<OTHERPLUGIN file=\"/x.wav\" limit=\"1\"/>") },
        { "invalid UTF-8 lead byte in an unterminated value", stateBlockOfBytes ("<QUORVEL limit=\"0\xfb/>") },
        { "character reference cut by the text's end", stateBlock ("<QUORVEL limit=\"1\" file=\"&#x") },
        { "entity that refers to itself", stateBlock ("<!DOCTYPE q [<!ENTITY a \"&a;&a;\">]><QUORVEL limit=\"1\" file=\"&a;\"/>") },
        { "huge attribute on another tag", stateBlock ("<OTHER file=\"/" + juce::String::repeatedString ("a", 1 << 20) + "\"/>") },
    };

    Access::setAllowLimiter (processor, true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto counter = processor.getSnapshotCounter();
        restore (processor, c.block);
        expectNothingChanged (counter, true);
    }
    processor.setStateInformation (nullptr, 100);
    expectNothingChanged (0, true);
}

// The text ends in the lead byte of a four-byte sequence, exactly at the end of the block: the
// decoder must not look beyond it (AddressSanitizer sees the block's exact allocation).
TEST_F (SavedStateTest, ReadsNothingBeyondTheBlock)
{
    const char text[] = "<QUORVEL limit=\"1\" file=\"\xf0";
    const auto length = static_cast<int> (sizeof (text) - 1);
    juce::MemoryBlock block (8 + static_cast<size_t> (length));
    block.copyFrom ("VC2!", 0, 4);
    static_cast<juce::uint32*> (block.getData())[1] = juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (length));
    block.copyFrom (text, 8, static_cast<size_t> (length));

    restore (processor, block);

    EXPECT_FALSE (Internals::pending (processor).loadFile);
}

// Every cut of a saved block into its text, with the length field still claiming the whole text.
TEST_F (SavedStateTest, IgnoresEveryTruncationOfASavedBlock)
{
    Access::installPaths (processor, folder.file ("gone.wav").getFullPathName(), "/music/ref.wav");
    Access::setAllowLimiter (processor, true);
    juce::MemoryBlock valid;
    processor.getStateInformation (valid);
    for (int size = 0; size < static_cast<int> (valid.getSize()) - 1; ++size)
    {
        SCOPED_TRACE (size);
        const auto counter = processor.getSnapshotCounter();
        processor.setStateInformation (valid.getData(), size);
        expectNothingChanged (counter, true);
    }
}

TEST_F (SavedStateTest, SurvivesRandomAndMutatedBlocks)
{
    std::mt19937 random (20261213);
    juce::MemoryBlock valid;
    Access::installPaths (processor, folder.file ("gone.wav").getFullPathName(), "/music/ref.wav");
    processor.getStateInformation (valid);

    for (int i = 0; i < 3000; ++i)
    {
        // Random bytes, half of them behind the right magic and a plausible length.
        juce::MemoryBlock block (random() % 160);
        for (size_t b = 0; b < block.getSize(); ++b)
            block[b] = static_cast<char> (random());
        if (i % 2 == 0 && block.getSize() > 8)
        {
            block.copyFrom ("VC2!", 0, 4);
            static_cast<juce::uint32*> (block.getData())[1] = juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (random() % 200));
        }
        const auto counter = processor.getSnapshotCounter();
        restore (processor, block);
        expectNothingChanged (counter, Access::allowLimiter (processor));
    }

    for (int i = 0; i < 3000; ++i)
    {
        // A saved block with a few bytes changed may still be a state; it must never crash.
        auto block = valid;
        for (int flips = 1 + static_cast<int> (random() % 4); flips > 0; --flips)
            block[random() % block.getSize()] = static_cast<char> (random());
        restore (processor, block);
    }
}

TEST_F (SavedStateTest, HugeAttributeValuesAreReadAsText)
{
    const auto path = "/" + juce::String::repeatedString ("a", 1 << 20);
    restore (processor, stateBlock ("<QUORVEL file=\"" + path + "\" reference=\"" + path + "\" limit=\""
                                    + juce::String::repeatedString ("1", 100000) + "\"/>"));

    const auto snapshot = processor.getSnapshot();
    EXPECT_EQ (snapshot.status, SnapshotStatus::error);
    EXPECT_EQ (snapshot.message, "File from the project not found: " + path);
    const auto pending = Internals::pending (processor);
    EXPECT_FALSE (pending.loadFile || pending.loadReference);
}

// The same with the worker running: a track installed after the restore replaces the missing
// track, a reference installed or removed the missing reference; a request that fails or another
// kind of job replaces nothing.
class SavedStateWithWorker : public ::testing::Test
{
protected:
    test::TempFolder folder;
    const juce::String gone = folder.file ("gone.wav").getFullPathName();
    const juce::String goneReference = folder.file ("gone-reference.wav").getFullPathName();

    juce::File writeSine (const juce::String& name)
    {
        const auto file = folder.file (name);
        EXPECT_TRUE (test::writeAudioFile (file, test::makeSine (2, 44100, 44100.0, 1000.0, 0.5f), 44100.0, 16));
        return file;
    }

    // Waits for the job that a request made after serialBefore started to end; the worker must
    // have been idle when that request was made.
    static void settle (const QuorvelAudioProcessor& p, std::int32_t serialBefore)
    {
        const auto s = Internals::waitFor (p, [&] (const Snapshot& x)
                                           { return x.serial > serialBefore && x.status != SnapshotStatus::working; });
        EXPECT_NE (s.status, SnapshotStatus::working) << "the job did not end";
    }

    // Waits until every job, running or queued, has ended: a limiter change starts a job after
    // them (or takes over what they left), the only one that publishes the new switch.
    static Snapshot finishAllWork (QuorvelAudioProcessor& p)
    {
        const bool limit = ! p.getSnapshot().allowLimiter;
        p.setAllowLimiter (limit);
        const auto s = Internals::waitFor (p, [&] (const Snapshot& x)
                                           { return x.allowLimiter == limit && x.status != SnapshotStatus::working; });
        EXPECT_NE (s.status, SnapshotStatus::working) << "the jobs did not end";
        return s;
    }
};

TEST_F (SavedStateWithWorker, OnlyWhatIsInstalledReplacesWhatWasMissing)
{
    const auto track = writeSine ("track.wav");
    const auto reference = writeSine ("reference.wav");
    const auto unreadable = folder.file ("unreadable.wav");
    unreadable.replaceWithText ("audio");

    const struct
    {
        const char* name;
        std::function<void (QuorvelAudioProcessor&)> request;
        juce::String savedFile, savedReference, message;
    } cases[] = {
        { "a limiter change", [] (auto& p) { p.setAllowLimiter (true); }, gone, goneReference, "File from the project not found: " + gone },
        { "another track", [&] (auto& p) { p.loadFile (track); }, track.getFullPathName(), goneReference, {} },
        { "a track that cannot be read", [&] (auto& p) { p.loadFile (unreadable); }, gone, goneReference, "Cannot read file: unreadable.wav" },
        { "another reference", [&] (auto& p) { p.setReferenceFile (reference); }, gone, reference.getFullPathName(), "File from the project not found: " + gone },
        { "a reference that cannot be read", [&] (auto& p) { p.setReferenceFile (unreadable); }, gone, goneReference, "Cannot read file: unreadable.wav" },
        { "removing the reference", [] (auto& p) { p.clearReference(); }, gone, {}, "File from the project not found: " + gone },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QuorvelAudioProcessor processor;
        restore (processor, stateNaming (gone, goneReference)); // requests nothing
        const auto before = processor.getSnapshotCounter();

        c.request (processor);
        settle (processor, before);

        expectSaved (processor, c.savedFile, c.savedReference);
        EXPECT_EQ (processor.getSnapshot().message, c.message);
    }
}

enum class Stage
{
    waiting,  // the worker has not taken the request
    taken,    // taken; the job waits to say it is working, then decodes
    decoding, // taken; the job decodes, then waits to install
    loaded    // installed and analysed
};

// Holds the lock that keeps the worker where the stage says while `race` makes a request and
// restores a state: `request` must not wake the worker into another job first.
void raceARestore (QuorvelAudioProcessor& p, Stage stage, const std::function<void()>& request,
                   const std::function<void()>& restoreState)
{
    const auto race = [&]
    {
        request();
        if (stage != Stage::waiting)
        {
            ASSERT_TRUE (Internals::waitUntilTaken (p));
        }
        restoreState();
    };
    if (stage == Stage::waiting)
        Internals::withRequestsLocked (p, race);
    else if (stage == Stage::taken)
        Internals::withSnapshotLocked (p, race);
    else
        Internals::withAudioLocked (p, race);
}

const char* stageName (Stage stage)
{
    return stage == Stage::waiting ? "waiting" : stage == Stage::taken ? "taken" : stage == Stage::decoding ? "decoding" : "loaded";
}

// The standalone's start-up: the constructor requests the file on the command line, then the
// settings are restored while that request waits, has been taken, is decoding or has loaded. A
// state naming no track or a missing one leaves the command-line file standing, shown without an
// error and saved; one naming an existing track loads that one.
TEST_F (SavedStateWithWorker, TheCommandLineFileStandsUnlessTheRestoredStateNamesAnExistingTrack)
{
    const auto commandLine = writeSine ("cmdline-song.wav");
    const auto saved = writeSine ("saved-song.wav");
    const auto missing = folder.file ("missing-song.wav").getFullPathName();

    const struct { const char* name; juce::String file; juce::File loaded; } restores[] = {
        { "no track", {}, commandLine },
        { "a missing track", missing, commandLine },
        { "an existing track", saved.getFullPathName(), saved },
    };
    const juce::StringArray arguments { "--some-option", commandLine.getFullPathName() };
    for (const auto stage : { Stage::waiting, Stage::taken, Stage::decoding, Stage::loaded })
        for (const auto& r : restores)
        {
            SCOPED_TRACE (juce::String ("the command-line request ") + stageName (stage) + ", a state naming " + r.name);
            QuorvelAudioProcessor processor;
            if (stage == Stage::loaded)
            {
                Internals::requestFileFromCommandLine (processor, arguments);
                finishAllWork (processor);
                restore (processor, stateNaming (r.file, {}));
            }
            else
            {
                raceARestore (processor, stage, [&] { Internals::requestFileFromCommandLine (processor, arguments); },
                              [&] { restore (processor, stateNaming (r.file, {})); });
            }

            const auto s = Internals::waitFor (processor, [&] (const Snapshot& x)
            {
                return x.status == SnapshotStatus::done && x.fileName == r.loaded.getFileName() && ! Internals::workPending (processor);
            });
            EXPECT_EQ (s.status, SnapshotStatus::done);
            EXPECT_EQ (s.fileName, r.loaded.getFileName());
            EXPECT_TRUE (s.message.isEmpty()) << s.message;
            EXPECT_EQ (Internals::installed (processor).filePath, r.loaded.getFullPathName());
            expectSaved (processor, r.loaded.getFullPathName(), {});
        }
}

// Once the application's message loop runs, it has restored its settings: a state it restores
// later (a state file loaded from its menu) reports and keeps a missing track as ever, beside the
// command-line file.
TEST_F (SavedStateWithWorker, AfterStartUpARestoreReportsAMissingTrackBesideTheCommandLineFile)
{
    const auto commandLine = writeSine ("cmdline-song.wav");
    QuorvelAudioProcessor processor;
    Internals::requestFileFromCommandLine (processor, { commandLine.getFullPathName() });
    finishAllWork (processor);
    while (juce::dispatchNextMessageOnSystemQueue (true)) {} // what the message loop has queued

    restore (processor, stateNaming (gone, {}));

    const auto s = processor.getSnapshot();
    EXPECT_EQ (s.status, SnapshotStatus::error);
    EXPECT_EQ (s.message, "File from the project not found: " + gone);
    EXPECT_EQ (s.fileName, "cmdline-song.wav");
    expectSaved (processor, gone, {});
}

// A restore naming a missing track and reference lands while a track or reference request is
// waiting, taken or decoding: the request goes on and is installed, and the state names what it
// installed. Where the restore finds its reference, that newer request wins. A missing track the
// job did not replace stays named and shown, beside what was loaded before.
TEST_F (SavedStateWithWorker, RequestsMadeBeforeARestoreGoOnWhereverTheWorkerIsWithThem)
{
    const auto trackBefore = writeSine ("a.wav");
    const auto referenceBefore = writeSine ("ref-a.wav");
    const auto track = writeSine ("x.wav");
    const auto reference = writeSine ("ref-x.wav");
    const auto restoredReference = writeSine ("restored-ref.wav");
    const auto missing = folder.file ("missing.wav").getFullPathName();
    const auto missingReference = folder.file ("missing-reference.wav").getFullPathName();

    const struct
    {
        const char* name;
        Stage stage;
        bool track, reference, loadedBefore, restoredReferenceExists;
    } cases[] = {
        { "a waiting track", Stage::waiting, true, false, false, false },
        { "a waiting track and reference", Stage::waiting, true, true, true, false },
        { "a waiting reference over a loaded track", Stage::waiting, false, true, true, false },
        { "a taken track", Stage::taken, true, false, true, false },
        { "a taken reference", Stage::taken, false, true, false, false },
        { "a decoding track", Stage::decoding, true, false, false, false },
        { "a decoding track over a loaded one", Stage::decoding, true, false, true, false },
        { "a decoding reference over a loaded one", Stage::decoding, false, true, true, false },
        { "a decoding track and reference", Stage::decoding, true, true, false, false },
        { "a decoding track, and the restored reference", Stage::decoding, true, false, true, true },
        { "a decoding reference, superseded by the restored reference", Stage::decoding, false, true, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QuorvelAudioProcessor processor;
        if (c.loadedBefore)
        {
            const auto serial = processor.getSnapshotCounter();
            Internals::requestTogether (processor, trackBefore, referenceBefore);
            settle (processor, serial);
        }
        restore (processor, stateNaming (gone, goneReference)); // requests nothing

        raceARestore (
            processor, c.stage,
            [&]
            {
                if (c.track && c.reference)
                    Internals::requestTogether (processor, track, reference);
                else if (c.track)
                    processor.loadFile (track);
                else
                    processor.setReferenceFile (reference);
            },
            [&] { restore (processor, stateNaming (missing, c.restoredReferenceExists ? restoredReference.getFullPathName() : missingReference)); });

        const auto trackNow = c.track ? track : c.loadedBefore ? trackBefore : juce::File();
        const auto referenceNow = c.restoredReferenceExists ? restoredReference
                                : c.reference               ? reference
                                : c.loadedBefore            ? referenceBefore
                                                            : juce::File();
        const auto s = finishAllWork (processor);
        const auto trackReplaced = c.track;
        EXPECT_EQ (s.status, trackNow == juce::File() ? SnapshotStatus::error : SnapshotStatus::done);
        EXPECT_EQ (s.message, trackReplaced ? juce::String() : "File from the project not found: " + missing);
        EXPECT_EQ (s.fileName, trackNow.getFileName());
        EXPECT_EQ (s.referenceName, referenceNow.getFileName());
        const auto now = Internals::installed (processor);
        EXPECT_EQ (now.filePath, trackNow == juce::File() ? juce::String() : trackNow.getFullPathName());
        EXPECT_EQ (now.referencePath, referenceNow == juce::File() ? juce::String() : referenceNow.getFullPathName());
        const auto savedReference = c.reference || c.restoredReferenceExists ? referenceNow.getFullPathName() : missingReference;
        expectSaved (processor, trackReplaced ? track.getFullPathName() : missing, savedReference);

        // A track requested after the restore loads and takes the missing track's place.
        const auto serial = processor.getSnapshotCounter();
        processor.loadFile (track);
        settle (processor, serial);
        const auto loaded = processor.getSnapshot();
        EXPECT_EQ (loaded.status, SnapshotStatus::done);
        EXPECT_EQ (loaded.fileName, "x.wav");
        EXPECT_TRUE (loaded.message.isEmpty());
        expectSaved (processor, track.getFullPathName(), savedReference);
    }
}

TEST_F (SavedStateWithWorker, AMissingReferenceStaysBesideATrackThatLoads)
{
    const auto track = writeSine ("track.wav");
    QuorvelAudioProcessor processor;

    restore (processor, stateNaming (track.getFullPathName(), goneReference));
    const auto s = Internals::waitFor (processor, [] (const Snapshot& x) { return x.status == SnapshotStatus::done; });

    ASSERT_EQ (s.status, SnapshotStatus::done);
    EXPECT_TRUE (s.message.isEmpty());
    EXPECT_TRUE (s.referenceName.isEmpty());
    expectSaved (processor, track.getFullPathName(), goneReference);
}

// Holds the worker in the open of the file it decodes until let go, so that the test knows where
// the worker stands. Declared after the processor, it lets go as it ends.
class DecodeGate
{
public:
    explicit DecodeGate (QuorvelAudioProcessor& p) : events (std::make_shared<Events>())
    {
        Internals::setOpenFileBytes (p, [e = events] (const juce::File& file)
        {
            e->reached.signal();
            e->go.wait();
            return openFileOnDisk (file);
        });
    }
    ~DecodeGate() { letGo(); }

    bool waitUntilReached() const { return events->reached.wait (60000); }
    void letGo() { events->go.signal(); }

private:
    struct Events
    {
        juce::WaitableEvent reached, go { true };
    };
    std::shared_ptr<Events> events;
};

// A restore naming a missing track (and a reference that exists) lands somewhere on the road of a
// track requested before it. Whichever comes last of the restore and the track's publication
// decides: the error shows exactly while the saved state names the missing track.
TEST_F (SavedStateWithWorker, TheMissingTrackErrorShowsExactlyWhileTheSavedStateNamesIt)
{
    const auto track = writeSine ("track.wav");
    const auto reference = writeSine ("reference.wav");
    const auto missing = folder.file ("missing.wav").getFullPathName();
    const auto error = "File from the project not found: " + missing;

    enum class When { beforeTheInstall, betweenTheInstallAndItsPublication, afterThePublication, whileItRequestsItsReference };
    const struct { const char* name; When when; bool savesMissing; } cases[] = {
        { "the restore before the install", When::beforeTheInstall, false },
        { "the restore between the install and its publication", When::betweenTheInstallAndItsPublication, false },
        { "the restore after the publication", When::afterThePublication, true },
        { "the track installed and published while the restore requests its reference", When::whileItRequestsItsReference, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QuorvelAudioProcessor processor;
        DecodeGate gate (processor);
        const auto restoreIt = [&] { restore (processor, stateNaming (missing, reference.getFullPathName(), true)); };
        const auto published = [&] (const Snapshot& x) { return x.fileName == "track.wav"; };

        processor.loadFile (track);
        ASSERT_TRUE (gate.waitUntilReached());
        switch (c.when)
        {
            case When::beforeTheInstall:
                restoreIt();
                gate.letGo();
                break;
            case When::betweenTheInstallAndItsPublication:
                Internals::withSnapshotLocked (processor, [&]
                {
                    gate.letGo();
                    ASSERT_TRUE (Internals::waitUntil ([&] { return Internals::installed (processor).filePath == track.getFullPathName(); }));
                    restoreIt();
                });
                break;
            case When::afterThePublication:
                gate.letGo();
                ASSERT_TRUE (published (Internals::waitFor (processor, published)));
                restoreIt();
                break;
            case When::whileItRequestsItsReference:
            {
                std::thread restoring;
                Internals::withRequestsLocked (processor, [&]
                {
                    restoring = std::thread (restoreIt); // its reference request waits for the request lock
                    Internals::waitFor (processor, [] (const Snapshot& x) { return x.allowLimiter; });
                    gate.letGo();
                    EXPECT_TRUE (published (Internals::waitFor (processor, published)));
                });
                restoring.join();
                break;
            }
        }

        const auto s = finishAllWork (processor);
        EXPECT_EQ (s.status, SnapshotStatus::done);
        EXPECT_EQ (s.fileName, "track.wav");
        EXPECT_EQ (s.referenceName, "reference.wav");
        EXPECT_EQ (s.message, c.savesMissing ? error : juce::String());
        expectSaved (processor, c.savesMissing ? missing : track.getFullPathName(), reference.getFullPathName());
    }
}

// A later restore takes the earlier one's missing track and its error together: right away, with
// its own requests still waiting, and once they are done.
TEST_F (SavedStateWithWorker, ALaterRestoreReplacesTheMissingTrackAndItsErrorTogether)
{
    const auto loaded = writeSine ("loaded.wav");
    const auto existing = writeSine ("existing.wav");
    const auto missing = folder.file ("missing.wav").getFullPathName();
    const auto otherMissing = folder.file ("other-missing.wav").getFullPathName();
    const auto errorFor = [] (const juce::String& path) { return "File from the project not found: " + path; };

    const struct { const char* name; juce::String file; bool requests; } laterStates[] = {
        { "no track", {}, false },
        { "another missing track", otherMissing, false },
        { "an existing track", existing.getFullPathName(), true },
    };
    for (const bool trackLoaded : { false, true })
        for (const auto& later : laterStates)
        {
            SCOPED_TRACE (juce::String (trackLoaded ? "a track loaded, " : "no track loaded, ") + "then a state naming " + later.name);
            QuorvelAudioProcessor processor;
            if (trackLoaded)
            {
                const auto serial = processor.getSnapshotCounter();
                processor.loadFile (loaded);
                settle (processor, serial);
            }
            const auto loadedPath = trackLoaded ? loaded.getFullPathName() : juce::String();
            restore (processor, stateNaming (missing, {}));
            ASSERT_EQ (processor.getSnapshot().message, errorFor (missing));

            // Right away: what the later state found is requested, not yet loaded.
            Internals::withRequestsLocked (processor, [&]
            {
                restore (processor, stateNaming (later.file, {}));
                const auto s = processor.getSnapshot();
                const bool laterMissing = later.file == otherMissing;
                EXPECT_EQ (s.message, laterMissing ? errorFor (otherMissing) : juce::String());
                EXPECT_EQ (s.status, laterMissing ? SnapshotStatus::error : trackLoaded ? SnapshotStatus::done : SnapshotStatus::noFile);
                expectSaved (processor, laterMissing ? otherMissing : loadedPath, {});
            });

            if (later.requests)
            {
                const auto s = finishAllWork (processor);
                EXPECT_EQ (s.status, SnapshotStatus::done);
                EXPECT_EQ (s.fileName, "existing.wav");
                EXPECT_TRUE (s.message.isEmpty()) << s.message;
                expectSaved (processor, existing.getFullPathName(), {});
            }
        }
}

} // namespace
} // namespace quorvel
