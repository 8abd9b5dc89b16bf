#pragma once

// The polyphase sums of one channel, handed value by value to the caller's sink, which decides
// what becomes of them (the meter keeps the largest magnitude, the limiter's detector stores
// every one). A sink has
//     take (input, branch, sum)                 one value, as a double;
//     take (input, branch, s0, s1, s2, s3)      the values of one branch for 4·W consecutive inputs
//                                               from input on, W per register (__m128d, __m256d,
//                                               __m512d), lane k of s_r belonging to input + r·W + k;
//     takeAll<L, R> (input, s)                  the values of all L branches for R·W consecutive
//                                               inputs (__m256d, __m512d): s[p][r] holds branch p
//                                               of inputs input + r·W on;
// the wider forms need the matching target attribute. Every value sums its taps in ascending
// order from its own first product, whichever kernel computes it, so all processors give the
// same values; neighbouring outputs only share SIMD lanes.

#include "engine/InstructionSet.h"
#include "engine/PolyphaseInterpolation.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel {

namespace polyphase {

constexpr std::size_t halfSpan = 10; // input samples on either side of the centre tap
constexpr std::size_t longestBranch = 2 * halfSpan + 1;
constexpr std::size_t chunkLength = 4096; // input samples interpolated per pass over a widened chunk

struct Branch
{
    const double* taps;
    std::size_t size;
    std::size_t offset; // first extended value that the branch's first tap multiplies, from the output's index
};

// `count` inputs from `first` on, whose extended values start at `extended` (the 10 values
// before the first input included).
struct Chunk
{
    const double* extended;
    std::size_t first;
    std::size_t count;
    const std::vector<Branch>& branches;
    const double* tapsByOffset; // longestBranch rows of one tap per branch, see interpolateChannel
};

// Each kernel starts at chunk-relative input i; the vector ones stop where fewer inputs than they
// take at once remain, and return that input. They work on a copy of the sink, handed back at the
// end: the caller's sink might alias the extended values, a local copy cannot, so its state stays
// in registers across the loop.
template <typename Sink>
void scalarSums (const Chunk& chunk, std::size_t i, Sink& sink)
{
    for (; i < chunk.count; ++i)
        for (std::size_t p = 0; p < chunk.branches.size(); ++p)
        {
            const Branch& branch = chunk.branches[p];
            const double* e = chunk.extended + i + branch.offset;
            double sum = 0.0;
            for (std::size_t j = 0; j < branch.size; ++j)
                sum += e[j] * branch.taps[j];
            sink.take (chunk.first + i, p, sum);
        }
}

#if QUORVEL_SSE2
template <typename Sink>
std::size_t sse2Sums (const Chunk& chunk, std::size_t i, Sink& sink)
{
    Sink local = sink;
    constexpr std::size_t lanes = 8;
    for (; i + lanes <= chunk.count; i += lanes)
        for (std::size_t p = 0; p < chunk.branches.size(); ++p)
        {
            const Branch& branch = chunk.branches[p];
            const double* e = chunk.extended + i + branch.offset;
            __m128d tap = _mm_set1_pd (branch.taps[0]);
            __m128d s0 = _mm_mul_pd (_mm_loadu_pd (e + 0), tap);
            __m128d s1 = _mm_mul_pd (_mm_loadu_pd (e + 2), tap);
            __m128d s2 = _mm_mul_pd (_mm_loadu_pd (e + 4), tap);
            __m128d s3 = _mm_mul_pd (_mm_loadu_pd (e + 6), tap);
            for (std::size_t j = 1; j < branch.size; ++j)
            {
                tap = _mm_set1_pd (branch.taps[j]);
                s0 = _mm_add_pd (s0, _mm_mul_pd (_mm_loadu_pd (e + j + 0), tap));
                s1 = _mm_add_pd (s1, _mm_mul_pd (_mm_loadu_pd (e + j + 2), tap));
                s2 = _mm_add_pd (s2, _mm_mul_pd (_mm_loadu_pd (e + j + 4), tap));
                s3 = _mm_add_pd (s3, _mm_mul_pd (_mm_loadu_pd (e + j + 6), tap));
            }
            local.take (chunk.first + i, p, s0, s1, s2, s3);
        }
    sink = local;
    return i;
}
#endif

#if QUORVEL_AVX
template <typename Sink>
__attribute__ ((target ("avx"))) std::size_t avxSums (const Chunk& chunk, std::size_t i, Sink& sink)
{
    Sink local = sink;
    constexpr std::size_t lanes = 16;
    for (; i + lanes <= chunk.count; i += lanes)
        for (std::size_t p = 0; p < chunk.branches.size(); ++p)
        {
            const Branch& branch = chunk.branches[p];
            const double* e = chunk.extended + i + branch.offset;
            __m256d tap = _mm256_set1_pd (branch.taps[0]);
            __m256d s0 = _mm256_mul_pd (_mm256_loadu_pd (e + 0), tap);
            __m256d s1 = _mm256_mul_pd (_mm256_loadu_pd (e + 4), tap);
            __m256d s2 = _mm256_mul_pd (_mm256_loadu_pd (e + 8), tap);
            __m256d s3 = _mm256_mul_pd (_mm256_loadu_pd (e + 12), tap);
            for (std::size_t j = 1; j < branch.size; ++j)
            {
                tap = _mm256_set1_pd (branch.taps[j]);
                s0 = _mm256_add_pd (s0, _mm256_mul_pd (_mm256_loadu_pd (e + j + 0), tap));
                s1 = _mm256_add_pd (s1, _mm256_mul_pd (_mm256_loadu_pd (e + j + 4), tap));
                s2 = _mm256_add_pd (s2, _mm256_mul_pd (_mm256_loadu_pd (e + j + 8), tap));
                s3 = _mm256_add_pd (s3, _mm256_mul_pd (_mm256_loadu_pd (e + j + 12), tap));
            }
            local.take (chunk.first + i, p, s0, s1, s2, s3);
        }
    sink = local;
    return i;
}

template <typename Sink>
__attribute__ ((target ("avx512f"))) std::size_t avx512Sums (const Chunk& chunk, std::size_t i, Sink& sink)
{
    Sink local = sink;
    constexpr std::size_t lanes = 32;
    for (; i + lanes <= chunk.count; i += lanes)
        for (std::size_t p = 0; p < chunk.branches.size(); ++p)
        {
            const Branch& branch = chunk.branches[p];
            const double* e = chunk.extended + i + branch.offset;
            __m512d tap = _mm512_set1_pd (branch.taps[0]);
            __m512d s0 = _mm512_mul_pd (_mm512_loadu_pd (e + 0), tap);
            __m512d s1 = _mm512_mul_pd (_mm512_loadu_pd (e + 8), tap);
            __m512d s2 = _mm512_mul_pd (_mm512_loadu_pd (e + 16), tap);
            __m512d s3 = _mm512_mul_pd (_mm512_loadu_pd (e + 24), tap);
            for (std::size_t j = 1; j < branch.size; ++j)
            {
                tap = _mm512_set1_pd (branch.taps[j]);
                s0 = _mm512_add_pd (s0, _mm512_mul_pd (_mm512_loadu_pd (e + j + 0), tap));
                s1 = _mm512_add_pd (s1, _mm512_mul_pd (_mm512_loadu_pd (e + j + 8), tap));
                s2 = _mm512_add_pd (s2, _mm512_mul_pd (_mm512_loadu_pd (e + j + 16), tap));
                s3 = _mm512_add_pd (s3, _mm512_mul_pd (_mm512_loadu_pd (e + j + 24), tap));
            }
            local.take (chunk.first + i, p, s0, s1, s2, s3);
        }
    sink = local;
    return i;
}
#endif

#if QUORVEL_AVX
// All L branches at once: each extended value is loaded once for every branch that multiplies it,
// into L·R accumulators. Branch 0 starts at offset 0, the others at offset 1 (their first tap), so
// each sum still begins with its own first product and adds the rest in ascending order.
template <std::size_t L, std::size_t R, typename Sink>
__attribute__ ((target ("avx512f"))) std::size_t fusedAvx512Sums (const Chunk& chunk, std::size_t i, Sink& sink)
{
    Sink local = sink;
    constexpr std::size_t width = 8;
    const double* taps = chunk.tapsByOffset;
    for (; i + width * R <= chunk.count; i += width * R)
    {
        const double* e = chunk.extended + i;
        __m512d s[L][R];
        for (std::size_t r = 0; r < R; ++r)
            s[0][r] = _mm512_mul_pd (_mm512_loadu_pd (e + width * r), _mm512_set1_pd (taps[0]));
        for (std::size_t r = 0; r < R; ++r)
        {
            const __m512d x = _mm512_loadu_pd (e + 1 + width * r);
            s[0][r] = _mm512_add_pd (s[0][r], _mm512_mul_pd (x, _mm512_set1_pd (taps[L])));
            for (std::size_t p = 1; p < L; ++p)
                s[p][r] = _mm512_mul_pd (x, _mm512_set1_pd (taps[L + p]));
        }
        for (std::size_t j = 2; j < longestBranch; ++j)
            for (std::size_t r = 0; r < R; ++r)
            {
                const __m512d x = _mm512_loadu_pd (e + j + width * r);
                for (std::size_t p = 0; p < L; ++p)
                    s[p][r] = _mm512_add_pd (s[p][r], _mm512_mul_pd (x, _mm512_set1_pd (taps[j * L + p])));
            }
        local.template takeAll<L, R> (chunk.first + i, s);
    }
    sink = local;
    return i;
}

template <std::size_t L, std::size_t R, typename Sink>
__attribute__ ((target ("avx"))) std::size_t fusedAvxSums (const Chunk& chunk, std::size_t i, Sink& sink)
{
    Sink local = sink;
    constexpr std::size_t width = 4;
    const double* taps = chunk.tapsByOffset;
    for (; i + width * R <= chunk.count; i += width * R)
    {
        const double* e = chunk.extended + i;
        __m256d s[L][R];
        for (std::size_t r = 0; r < R; ++r)
            s[0][r] = _mm256_mul_pd (_mm256_loadu_pd (e + width * r), _mm256_set1_pd (taps[0]));
        for (std::size_t r = 0; r < R; ++r)
        {
            const __m256d x = _mm256_loadu_pd (e + 1 + width * r);
            s[0][r] = _mm256_add_pd (s[0][r], _mm256_mul_pd (x, _mm256_set1_pd (taps[L])));
            for (std::size_t p = 1; p < L; ++p)
                s[p][r] = _mm256_mul_pd (x, _mm256_set1_pd (taps[L + p]));
        }
        for (std::size_t j = 2; j < longestBranch; ++j)
            for (std::size_t r = 0; r < R; ++r)
            {
                const __m256d x = _mm256_loadu_pd (e + j + width * r);
                for (std::size_t p = 0; p < L; ++p)
                    s[p][r] = _mm256_add_pd (s[p][r], _mm256_mul_pd (x, _mm256_set1_pd (taps[j * L + p])));
            }
        local.template takeAll<L, R> (chunk.first + i, s);
    }
    sink = local;
    return i;
}

// The fused kernels for the factors the engine uses (8 accumulators each); other factors go
// branch by branch.
template <typename Sink>
std::size_t fusedSums (InstructionSet set, const Chunk& chunk, std::size_t i, Sink& sink)
{
    const std::size_t factor = chunk.branches.size();
    if (set == InstructionSet::avx512)
    {
        if (factor == 4)
            i = fusedAvx512Sums<4, 2> (chunk, i, sink);
        else if (factor == 2)
            i = fusedAvx512Sums<2, 4> (chunk, i, sink);
    }
    if (set != InstructionSet::baseline)
    {
        if (factor == 4)
            i = fusedAvxSums<4, 2> (chunk, i, sink);
        else if (factor == 2)
            i = fusedAvxSums<2, 4> (chunk, i, sink);
    }
    return i;
}
#endif

// The widest kernel first, each narrower one taking what is left.
template <typename Sink>
void chunkSums ([[maybe_unused]] InstructionSet set, const Chunk& chunk, Sink& sink)
{
    std::size_t i = 0;
#if QUORVEL_AVX
    i = fusedSums (set, chunk, i, sink);
    if (set == InstructionSet::avx512)
        i = avx512Sums (chunk, i, sink);
    if (set != InstructionSet::baseline)
        i = avxSums (chunk, i, sink);
#endif
#if QUORVEL_SSE2
    i = sse2Sums (chunk, i, sink);
#endif
    scalarSums (chunk, i, sink);
}

} // namespace polyphase

// Hands the L interpolated values of each of the inputs first … first + count − 1 of the n samples
// at x to the sink, inputs in ascending order and numbered from the channel's start. The kernel
// must fit the factor (fitsInterpolationKernel).
template <typename Sink>
void interpolateChannel (const float* x, std::size_t n, std::size_t first, std::size_t count, std::int32_t factor,
                         const std::vector<double>& kernel, Sink& sink)
{
    using namespace polyphase;
    const auto branchTaps = makePolyphaseBranches (kernel, factor);
    std::vector<Branch> branches;
    for (const auto& taps : branchTaps)
        branches.push_back ({ taps.data(), taps.size(), longestBranch - taps.size() });
    // Row j: the tap of each branch that multiplies the extended value at offset j from the output's
    // index (0 where the branch has none).
    std::vector<double> tapsByOffset (longestBranch * branches.size(), 0.0);
    for (std::size_t p = 0; p < branches.size(); ++p)
        for (std::size_t j = 0; j < branches[p].size; ++j)
            tapsByOffset[(branches[p].offset + j) * branches.size() + p] = branches[p].taps[j];

    const InstructionSet set = availableInstructionSet();
    std::vector<double> extended (chunkLength + 2 * halfSpan);
    const std::size_t end = first + std::min (count, n - std::min (n, first));
    for (std::size_t start = first; start < end; start += chunkLength)
    {
        const std::size_t inputs = std::min (chunkLength, end - start);
        // extended[k] holds sample start - 10 + k, zero outside the channel.
        if (start >= halfSpan && start + inputs + halfSpan <= n)
        {
            const float* from = x + (start - halfSpan);
            for (std::size_t k = 0; k < inputs + 2 * halfSpan; ++k)
                extended[k] = static_cast<double> (from[k]);
        }
        else
            for (std::size_t k = 0; k < inputs + 2 * halfSpan; ++k)
            {
                const std::size_t source = start + k; // sample index + 10
                extended[k] = (source >= halfSpan && source - halfSpan < n) ? static_cast<double> (x[source - halfSpan]) : 0.0;
            }
        chunkSums (set, Chunk { extended.data(), start, inputs, branches, tapsByOffset.data() }, sink);
    }
}

// All n samples at x.
template <typename Sink>
void interpolateChannel (const float* x, std::size_t n, std::int32_t factor, const std::vector<double>& kernel,
                         Sink& sink)
{
    interpolateChannel (x, n, 0, n, factor, kernel, sink);
}

} // namespace quorvel
