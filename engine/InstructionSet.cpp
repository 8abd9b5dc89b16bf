#include "engine/InstructionSet.h"

namespace quorvel {

InstructionSet availableInstructionSet()
{
#if QUORVEL_AVX
    if (__builtin_cpu_supports ("avx512f"))
        return InstructionSet::avx512;
    if (__builtin_cpu_supports ("avx"))
        return InstructionSet::avx;
#endif
    return InstructionSet::baseline;
}

} // namespace quorvel
