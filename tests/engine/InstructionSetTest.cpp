#include "engine/ChannelFanOut.h"
#include "engine/InstructionSet.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel {
namespace {

// The pinned results run each kernel through the cap; a channel thread that ignored it would run
// the widest kernel whatever the test asked for.
TEST (InstructionSetCap, HoldsOnTheChannelThreadsAndEndsWithItsScope)
{
    const InstructionSet widest = availableInstructionSet();
    std::vector<InstructionSet> seen (4, InstructionSet::avx512);
    {
        const InstructionSetCap cap (InstructionSet::baseline);
        forEachChannel (4, [&seen] (std::int32_t channel)
                        { seen[static_cast<std::size_t> (channel)] = availableInstructionSet(); });
    }
    for (const InstructionSet set : seen)
        EXPECT_EQ (InstructionSet::baseline, set);
    EXPECT_EQ (widest, availableInstructionSet());
}

} // namespace
} // namespace quorvel
