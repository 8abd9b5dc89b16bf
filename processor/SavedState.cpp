// The state a host or the standalone settings keep: the loaded track and reference (or those a
// restore named but could not find) and the limiter switch, as the element QUORVEL in the
// framework's binary XML wrapper.

#include "processor/QuorvelAudioProcessor.h"

#include <cstring>

namespace quorvel {
namespace {

constexpr int headerBytes = 8;
constexpr juce::uint32 xmlBlockMagic = 0x21324356; // "VC2!"

// Reads the block as the framework's getXmlFromBinary does, with safeguards against damaged or
// hostile input, which the framework's parser does not survive in every case:
// - a block shorter than its length field says is refused rather than read in part;
// - text that is not valid UTF-8 is refused (the framework's string would hold sequences that
//   make its parser read past the end); it is checked in a copy with spare zero bytes, so that a
//   multi-byte sequence at its end cannot make the check read past the block;
// - a few spaces follow the text, because the parser steps over the end of its text after a
//   character reference cut short ("&#x" at the end) and would then read beyond it;
// - a document type declaration is refused: its entities can refer to each other without end;
// - only the root element's tag and attributes are parsed (all that the state uses), so that a
//   deeply nested document cannot exhaust the stack.
std::unique_ptr<juce::XmlElement> readStateElement (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= headerBytes)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != xmlBlockMagic)
        return {};

    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length <= 0 || length > sizeInBytes - headerBytes)
        return {};

    const auto textBytes = static_cast<size_t> (length);
    juce::MemoryBlock text (textBytes + 4, true);
    std::memcpy (text.getData(), bytes + headerBytes, textBytes);

    const auto* utf8 = static_cast<const char*> (text.getData());
    if (! juce::CharPointer_UTF8::isValidString (utf8, static_cast<int> (textBytes)))
        return {};

    const auto xmlText = juce::String::fromUTF8 (utf8, static_cast<int> (textBytes));
    if (xmlText.contains ("<!DOCTYPE"))
        return {};

    return juce::XmlDocument (xmlText + "    ").getDocumentElement (true);
}

// A path in the state names an existing file only when it is absolute: the framework would
// otherwise resolve it against whatever the working directory happens to be.
bool namesExistingFile (const juce::String& path)
{
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
}

} // namespace

void QuorvelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::String file, reference;
    {
        const juce::ScopedLock lock (audioLock);
        file = missingFilePath.isNotEmpty() ? missingFilePath : filePath;
        reference = missingReferencePath.isNotEmpty() ? missingReferencePath : referencePath;
    }

    juce::ValueTree state ("QUORVEL");
    state.setProperty ("version", 1, nullptr);
    state.setProperty ("file", file, nullptr);
    state.setProperty ("reference", reference, nullptr);
    state.setProperty ("limit", allowLimiter.load(), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuorvelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateElement (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName ("QUORVEL"))
        return;

    const auto state = juce::ValueTree::fromXml (*xml);
    const auto file = state.getProperty ("file").toString();
    const auto reference = state.getProperty ("reference").toString();
    const bool fileExists = namesExistingFile (file);
    const bool referenceExists = namesExistingFile (reference);
    // As the application starts, the file on its command line stands in for a track that is not
    // here: whether that file has loaded yet must not decide what is shown and saved.
    const bool commandLineStands = ! fileExists && commandLineFileStands->load();

    // The project still names what it was mastered with, even when that is not here now, until
    // something is installed in its place. Counted in the same step, so that every install is
    // known to come before or after it.
    std::uint64_t restore = 0;
    {
        const juce::ScopedLock lock (audioLock);
        restore = ++restoresApplied;
        missingFilePath = fileExists || commandLineStands ? juce::String() : file;
        missingReferencePath = referenceExists ? juce::String() : reference;
    }

    allowLimiter.store (static_cast<bool> (state.getProperty ("limit", false)));
    updateSnapshot ([this, restore, limit = allowLimiter.load()] (Snapshot& s)
    {
        s.allowLimiter = limit;
        if (restore > missingTrackRestore) // an error of an earlier state no longer applies
        {
            missingTrackError = {};
            missingTrackRestore = restore;
        }
    });

    // No request is cancelled: what was requested before goes on, unless this one is newer.
    if (referenceExists)
        setReferenceFile (juce::File (reference));

    if (fileExists)
    {
        loadFile (juce::File (file));
    }
    else if (file.isNotEmpty() && ! commandLineStands)
    {
        // Published with the snapshot under one lock, so that a job running now keeps showing it
        // unless it installs a track after this restore.
        updateSnapshot ([this, restore, &file] (Snapshot& s)
        {
            if (restore < missingTrackRestore) // a later restore on another thread came first
                return;
            missingTrackError = "File from the project not found: " + file;
            missingTrackRestore = restore;
            s.status = SnapshotStatus::error;
            s.message = missingTrackError;
            s.messageOk = false;
        });
    }
}

} // namespace quorvel
