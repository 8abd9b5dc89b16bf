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

// baseline is SSE2 where it is compiled in, else plain C++; each set includes the ones before it.
enum class InstructionSet
{
    baseline,
    avx,
    avx512
};

// The widest set this processor runs, no wider than this thread's cap.
InstructionSet availableInstructionSet();

// The calling thread's cap (the widest set unless an InstructionSetCap is alive on it).
InstructionSet instructionSetCap();

// While alive, holds availableInstructionSet() on this thread, and on the channel threads that
// forEachChannel starts from it, to at most `widest`, so that every kernel can be run on a
// processor that has a wider one. Each thread has its own cap: nothing is shared between threads.
class InstructionSetCap
{
public:
    explicit InstructionSetCap (InstructionSet widest);
    ~InstructionSetCap();
    InstructionSetCap (const InstructionSetCap&) = delete;
    InstructionSetCap& operator= (const InstructionSetCap&) = delete;

private:
    InstructionSet previous;
};

} // namespace quorvel
