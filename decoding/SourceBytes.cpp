#include "decoding/SourceBytes.h"

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace quorvel {

std::unique_ptr<juce::InputStream> openFileOnDisk (const juce::File& file)
{
    auto in = std::make_unique<juce::FileInputStream> (file);
    if (! in->openedOk())
        return nullptr;
    return in;
}

bool isRegularFile (const juce::File& file)
{
#if JUCE_WINDOWS
    return file.existsAsFile();
#else
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
#endif
}

CheckedBytes::CheckedBytes (std::unique_ptr<juce::InputStream> bytes, bool& readFailed)
    : source (std::move (bytes)), length (source->getTotalLength()), failed (readFailed)
{
}

bool CheckedBytes::isExhausted()
{
    return failed || source->isExhausted();
}

int CheckedBytes::read (void* destination, int maxBytes)
{
    if (failed || maxBytes <= 0)
        return 0;
    // The file's stream hands out what one system call gave, which may be less than asked for
    // without being the end; only nothing at all, short of the end, is a failure.
    auto* out = static_cast<char*> (destination);
    int done = 0;
    while (done < maxBytes)
    {
        const auto n = source->read (out + done, maxBytes - done);
        if (n <= 0)
            break;
        done += n;
    }
    if (done < maxBytes && length >= 0 && source->getPosition() < length)
        failed = true;
    return done;
}

bool CheckedBytes::setPosition (juce::int64 newPosition)
{
    return ! failed && source->setPosition (newPosition);
}

} // namespace quorvel
