#pragma once

// Paths a user may give that lead to no regular file, each under an audio file's name where it
// has one of its own: a FIFO, a folder, a device and a link to the FIFO. Opening the FIFO to read
// waits for a writer.

#include "tests/support/TestAudioFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace quorvel::test {

struct NotRegularFile
{
    const char* what;
    juce::File file;
};

inline std::vector<NotRegularFile> makeNotRegularFiles (const TempFolder& folder)
{
    const auto fifo = folder.file ("song.wav");
    const auto directory = folder.file ("folder.wav");
    const auto link = folder.file ("link-to-fifo.flac");
    const bool made = ::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600) == 0 && directory.createDirectory()
                   && ::symlink (fifo.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
    if (! made)
        return {};
    return { { "a FIFO", fifo }, { "a folder", directory }, { "a device", juce::File ("/dev/null") },
             { "a link to a FIFO", link } };
}

// Lets whoever waits to open the FIFO for reading go on, to read an empty file: what ends a
// decode that opened it, so that the fault fails the test rather than hanging it.
inline void releaseFifoReaders (const juce::File& fifo)
{
    const auto fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
        ::close (fd);
}

} // namespace quorvel::test
