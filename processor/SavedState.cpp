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

    allowLimiter.store (static_cast<bool> (state.getProperty ("limit", false)));
    updateSnapshot ([this, limit = allowLimiter.load()] (Snapshot& s)
    {
        s.allowLimiter = limit;
        missingTrackError = {}; // an error of an earlier state no longer applies
    });

    const auto file = state.getProperty ("file").toString();
    const auto reference = state.getProperty ("reference").toString();
    const bool fileExists = namesExistingFile (file);
    const bool referenceExists = namesExistingFile (reference);

    // The restore replaces every track and reference request made before it: a waiting one is
    // dropped here, and a job that took one before the count changed installs none of it, so no
    // older load ends up under the name of what this project could not find.
    std::uint64_t restore = 0;
    {
        const juce::ScopedLock lock (requestLock);
        restore = ++restoresBegun;
        pendingFile = {};
        pendingReference = {};
        pendingLoadFile = pendingLoadReference = pendingClearReference = false;
    }

    // The project still names what it was mastered with, even when that is not here now.
    {
        const juce::ScopedLock lock (audioLock);
        if (restore > restoresApplied) // else a restore begun later on another thread came first
        {
            missingFilePath = fileExists ? juce::String() : file;
            missingReferencePath = referenceExists ? juce::String() : reference;
            restoresApplied = restore;
        }
    }

    if (referenceExists)
        setReferenceFile (juce::File (reference));

    if (fileExists)
    {
        loadFile (juce::File (file));
    }
    else if (file.isNotEmpty())
    {
        // Published with the snapshot under one lock, so that the reference job requested above
        // keeps showing it whether it ends before or after this update.
        updateSnapshot ([this, &file] (Snapshot& s)
        {
            missingTrackError = "File from the project not found: " + file;
            s.status = SnapshotStatus::error;
            s.message = missingTrackError;
            s.messageOk = false;
        });
    }
}

} // namespace quorvel
