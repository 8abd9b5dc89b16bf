#pragma once

// How decoding reaches the bytes of the file it decodes. A read that stops short of the end the
// file had when it was opened is a failed read (a disk, share or USB stick gone bad part-way),
// never the end of the file: no decoder may take what it got so far for the whole audio.

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace quorvel {

// Opens a file's bytes; null when it can't be opened. The product reads the file itself; a test
// can put bytes whose reads fail behind it.
using OpenFileBytes = std::function<std::unique_ptr<juce::InputStream> (const juce::File&)>;

std::unique_ptr<juce::InputStream> openFileOnDisk (const juce::File& file);

// Whether the path leads, through any symbolic links, to a regular file. Anything else (a FIFO,
// a socket, a device, a folder) holds no audio file, and opening a FIFO waits for a writer that
// may never come.
bool isRegularFile (const juce::File& file);

// A stream over the opened bytes that sets `readFailed` when a read fails. From then on it reads
// nothing more and reports itself exhausted, so that a library waiting for either data or an end
// gets its end at once; whoever decodes asks the flag before keeping anything. The flag outlives
// the stream (a reader that fails to open deletes it) and may be shared by every stream of one
// decode.
class CheckedBytes final : public juce::InputStream
{
public:
    CheckedBytes (std::unique_ptr<juce::InputStream> bytes, bool& readFailed);

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override;
    int read (void* destination, int maxBytes) override;
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 newPosition) override;

private:
    std::unique_ptr<juce::InputStream> source;
    juce::int64 length; // asked once: the file's own stream asks the file system every time
    bool& failed;

    JUCE_DECLARE_NON_COPYABLE (CheckedBytes)
};

} // namespace quorvel
