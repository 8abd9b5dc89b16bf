#pragma once

// Runs one task per channel: channels 1..n-1 each on a thread of their own, started in order,
// channel 0 on the calling thread, then every started thread joined in start order.
//
// Failure rule: whatever goes wrong (a thread that cannot start, a task that throws), every
// thread already started is joined before the call ends, and the first failure in channel
// order is then rethrown to the caller. No thread outlives the call and nothing ends the process.
//
// Each started thread takes over the calling thread's instruction-set cap.

#include "engine/InstructionSet.h"

#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

namespace quorvel {

template <typename Task>
void forEachChannel (std::int32_t channelCount, const Task& task)
{
    if (channelCount < 1)
        return;

    const auto count = static_cast<std::size_t> (channelCount);
    std::vector<std::exception_ptr> failures (count);
    std::vector<std::thread> threads;
    threads.reserve (count - 1);

    const InstructionSet cap = instructionSetCap();
    auto runGuarded = [&task, &failures, cap] (std::int32_t channel) noexcept
    {
        try
        {
            const InstructionSetCap inherited (cap);
            task (channel);
        }
        catch (...)
        {
            failures[static_cast<std::size_t> (channel)] = std::current_exception();
        }
    };

    std::exception_ptr startFailure;
    for (std::int32_t channel = 1; channel < channelCount; ++channel)
    {
        try
        {
            threads.emplace_back (runGuarded, channel);
        }
        catch (...)
        {
            startFailure = std::current_exception();
            break;
        }
    }

    if (startFailure == nullptr)
        runGuarded (0);

    for (auto& thread : threads)
        thread.join();

    if (startFailure != nullptr)
        std::rethrow_exception (startFailure);
    for (const auto& failure : failures)
        if (failure != nullptr)
            std::rethrow_exception (failure);
}

} // namespace quorvel
