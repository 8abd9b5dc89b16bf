#pragma once

// The engine's one job: measure, optionally match a reference's tonal balance, bring the
// master to the loudness target under a true-peak ceiling (with the limiter when allowed),
// and measure the master.

#include "engine/FreshMemory.h"
#include "engine/PhaseTimes.h"
#include "engine/Records.h"

#include <functional>

namespace quorvel {

// progress (may be empty) is called on the calling thread at fixed checkpoints with the
// fraction done; whatever it throws passes through unchanged. output receives the master.
// Throws std::runtime_error when the source's loudness can't be measured.
MasteringResult analyseAndMaster (const Audio& source, Audio& output, const MasteringOptions& options,
                                  const std::function<void (float)>& progress);

// What a platform or the bench adds to a job; the results are the same without it.
struct MasteringSupport
{
    FreshMemoryAdvice adviseFresh = nullptr; // given the large buffers of the gain passes
    PhaseTimes* times = nullptr;             // receives the seconds of each phase
};

MasteringResult analyseAndMaster (const Audio& source, Audio& output, const MasteringOptions& options,
                                  const std::function<void (float)>& progress, const MasteringSupport& support);

} // namespace quorvel
