#pragma once

// The vector instructions the engine's hot loops use: SSE2 wherever the compiler targets it,
// AVX and AVX-512 kernels compiled alongside and chosen at run time.

#if defined(__SSE2__) || defined(_M_X64)
    #include <emmintrin.h>
    #define QUORVEL_SSE2 1
#endif
#if QUORVEL_SSE2 && defined(__GNUC__) && defined(__x86_64__)
    #include <immintrin.h>
    #define QUORVEL_AVX 1
#endif

namespace quorvel {

// baseline is SSE2 where it is compiled in, else plain C++.
enum class InstructionSet
{
    baseline,
    avx,
    avx512
};

// The widest set this processor runs.
InstructionSet availableInstructionSet();

} // namespace quorvel
