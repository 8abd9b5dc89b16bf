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

juce::String QuorvelAudioProcessor::missingTrackError() const
{
    return missingFilePath.isEmpty() ? juce::String() : "File from the project not found: " + missingFilePath;
}

void QuorvelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The missing paths first: once they read empty, the paths read next are those of that moment
    // or later, never a track that a restore has since replaced with its missing one.
    juce::String file, reference;
    {
        const juce::ScopedLock lock (snapshotLock);
        file = missingFilePath;
        reference = missingReferencePath;
    }
    {
        const juce::ScopedLock lock (audioLock);
        if (file.isEmpty())
            file = filePath;
        if (reference.isEmpty())
            reference = referencePath;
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
    const auto missingFile = fileExists || commandLineStands ? juce::String() : file;
    const auto missingReference = referenceExists ? juce::String() : reference;

    // The project still names what it was mastered with, even when that is not here now, until
    // something is published in its place. Set and shown in one step, which every install's
    // publication comes before or after; an earlier restore's error goes with its name.
    allowLimiter.store (static_cast<bool> (state.getProperty ("limit", false)));
    updateSnapshot ([&, limit = allowLimiter.load()] (Snapshot& s)
    {
        s.allowLimiter = limit;
        const auto shownBefore = missingTrackError();
        missingFilePath = missingFile;
        missingReferencePath = missingReference;
        if (missingFile.isNotEmpty())
        {
            s.status = SnapshotStatus::error;
            s.message = missingTrackError();
            s.messageOk = false;
        }
        else if (shownBefore.isNotEmpty() && s.message == shownBefore)
        {
            s.message = {};
            if (s.status == SnapshotStatus::error)
                s.status = s.hasResult ? SnapshotStatus::done : SnapshotStatus::noFile;
        }
    });

    // No request is cancelled: what was requested before goes on, unless this one is newer.
    if (referenceExists)
        setReferenceFile (juce::File (reference));
    if (fileExists)
        loadFile (juce::File (file));
}

} // namespace quorvel
