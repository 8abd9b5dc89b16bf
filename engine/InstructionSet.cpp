/*
 * Reports the vector instruction set to use on the calling thread. The result is the processor's
 * detected set, narrowed by a thread-local cap. InstructionSetCap tightens that cap while it is
 * alive and puts back the previous cap when it is destroyed, so nested caps only narrow.
 */
#include "engine/InstructionSet.h"

namespace quorvel {

namespace {

thread_local InstructionSet threadCap = InstructionSet::avx512;

InstructionSet narrower (InstructionSet a, InstructionSet b)
{
    // Relies on the enum's declaration order (baseline < avx < avx512), so the smaller underlying
    // value is the narrower set.
    return static_cast<int> (a) < static_cast<int> (b) ? a : b;
}

InstructionSet detectedInstructionSet()
{
#if QUORVEL_AVX
    if (__builtin_cpu_supports ("avx512f"))
        return InstructionSet::avx512;
    if (__builtin_cpu_supports ("avx"))
        return InstructionSet::avx;
#endif
    return InstructionSet::baseline;
}

} // namespace

InstructionSet availableInstructionSet()
{
    return narrower (detectedInstructionSet(), threadCap);
}

InstructionSet instructionSetCap()
{
    return threadCap;
}

InstructionSetCap::InstructionSetCap (InstructionSet widest) : previous (threadCap)
{
    threadCap = narrower (widest, threadCap);
}

InstructionSetCap::~InstructionSetCap()
{
    threadCap = previous;
}

} // namespace quorvel
