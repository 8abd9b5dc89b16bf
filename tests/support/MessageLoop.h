#pragma once

// Runs the real message loop in a test that has no modal loops: timers and async updates fire.

#include <juce_events/juce_events.h>

#include <functional>

namespace juce {
// The framework's own pump step (used by its Linux plug-in message thread; not in its headers).
// It runs the real message loop, also the plug-in's run-loop handlers, although modal loops are off.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace quorvel::test {

// Pumps until `done` holds or time runs out; `done` is asked at most every checkMs (0: after
// every message), so an expensive check such as a screen capture need not run per message.
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs, int checkMs = 0)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    auto nextCheck = juce::Time::getMillisecondCounter();
    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= nextCheck)
        {
            if (done())
                return true;
            nextCheck = now + static_cast<juce::uint32> (checkMs);
        }
        if (now > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }
}

inline void pumpFor (int milliseconds)
{
    pumpUntil ([] { return false; }, milliseconds);
}

} // namespace quorvel::test
