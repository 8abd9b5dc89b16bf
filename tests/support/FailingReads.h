#pragma once

// A file whose reads fail part-way, as a failing disk's or a pulled USB stick's would: a read that
// reaches the failing offset stops short of it, and no read gets across it. A read that starts
// beyond it reads as one made before the failure would: Ogg Vorbis and MP3 open by reading the
// file's last bytes, and would otherwise always fail while opening, never in the middle of the
// decode. The file's length stays what it was, so the failure is never its end.

#include "decoding/SourceBytes.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <memory>

namespace quorvel::test {

class FailingBytes final : public juce::InputStream
{
public:
    FailingBytes (const juce::File& file, juce::int64 failingOffset, std::shared_ptr<bool> readHasFailed)
        : in (file), failAt (failingOffset), failed (std::move (readHasFailed))
    {
    }

    juce::int64 getTotalLength() override { return in.getTotalLength(); }
    bool isExhausted() override { return in.isExhausted(); }
    juce::int64 getPosition() override { return in.getPosition(); }
    bool setPosition (juce::int64 position) override { return in.setPosition (position); }

    int read (void* destination, int maxBytes) override
    {
        const auto position = in.getPosition();
        if (position > failAt)
            return in.read (destination, maxBytes);
        const auto allowed = std::clamp<juce::int64> (failAt - position, 0, maxBytes);
        if (allowed < maxBytes)
            *failed = true;
        return allowed > 0 ? in.read (destination, static_cast<int> (allowed)) : 0;
    }

private:
    juce::FileInputStream in;
    juce::int64 failAt;
    std::shared_ptr<bool> failed;
};

// A file whose reads are all whole but short: a few bytes at a time, as a network share may hand
// them out. Nothing fails.
class DribblingBytes final : public juce::InputStream
{
public:
    explicit DribblingBytes (const juce::File& file) : in (file) {}

    juce::int64 getTotalLength() override { return in.getTotalLength(); }
    bool isExhausted() override { return in.isExhausted(); }
    juce::int64 getPosition() override { return in.getPosition(); }
    bool setPosition (juce::int64 position) override { return in.setPosition (position); }
    int read (void* destination, int maxBytes) override { return in.read (destination, std::min (maxBytes, 1000)); }

private:
    juce::FileInputStream in;
};

// Opens the file with its reads failing at `fraction` of its length: every time, or only the
// time numbered `onlyOpen` (from 0) while the others read it whole, for a decode that opens the
// file twice and may meet the failure on either pass. `readHasFailed`, when given, is set once a
// read has met the failure.
inline OpenFileBytes failingAt (double fraction, int onlyOpen = -1,
                                std::shared_ptr<bool> readHasFailed = std::make_shared<bool> (false))
{
    auto opens = std::make_shared<int> (0);
    return [=] (const juce::File& file) -> std::unique_ptr<juce::InputStream>
    {
        const auto open = (*opens)++;
        if (onlyOpen >= 0 && open != onlyOpen)
            return openFileOnDisk (file);
        return std::make_unique<FailingBytes> (file, static_cast<juce::int64> (fraction * static_cast<double> (file.getSize())),
                                               readHasFailed);
    };
}

} // namespace quorvel::test
