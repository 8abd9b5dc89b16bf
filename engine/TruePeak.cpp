#include "engine/TruePeak.h"

#include "engine/ChannelFanOut.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
    #include <emmintrin.h>
    #define QUORVEL_TRUE_PEAK_SSE2 1
#endif
#if QUORVEL_TRUE_PEAK_SSE2 && defined(__GNUC__) && defined(__x86_64__)
    #include <immintrin.h>
    #define QUORVEL_TRUE_PEAK_AVX 1
#endif

namespace quorvel {

namespace {

constexpr double pi = 3.141592653589793;
constexpr std::size_t kernelHalfSpan = 10; // input samples on either side of the centre tap
constexpr std::size_t longestBranch = 2 * kernelHalfSpan + 1;
constexpr std::size_t chunkLength = 4096; // input samples interpolated per pass over a widened chunk

struct Branch
{
    const double* taps;
    std::size_t size;
    std::size_t offset; // first extended value that the branch's first tap multiplies, from the output's index
};

double scalarBranchValue (const double* extended, const Branch& branch)
{
    double sum = 0.0;
    for (std::size_t j = 0; j < branch.size; ++j)
        sum += extended[branch.offset + j] * branch.taps[j];
    return sum;
}

double scalarTailPeak (const double* extended, std::size_t from, std::size_t count,
                       const std::vector<Branch>& branches, double peak)
{
    for (std::size_t i = from; i < count; ++i)
    {
        for (const auto& branch : branches)
        {
            const double magnitude = std::fabs (scalarBranchValue (extended + i, branch));
            if (magnitude > peak)
                peak = magnitude;
        }
    }
    return peak;
}

// Largest absolute interpolated value of `count` input samples whose extended values start at
// `extended` (the 10 values before the first sample included). Every output sums its taps in
// ascending order from its own first product; neighbouring outputs share SIMD lanes, which
// changes nothing in any output's arithmetic.
double chunkPeakPortable (const double* extended, std::size_t count, const std::vector<Branch>& branches, double peak)
{
    std::size_t i = 0;
#if QUORVEL_TRUE_PEAK_SSE2
    constexpr std::size_t lanes = 8;
    const __m128d absMask = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
    __m128d best = _mm_set1_pd (peak);
    for (; i + lanes <= count; i += lanes)
    {
        for (const auto& branch : branches)
        {
            const double* e = extended + i + branch.offset;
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
            // maxpd yields its second operand when the first is not-a-number, so NaN never wins.
            best = _mm_max_pd (_mm_and_pd (s0, absMask), best);
            best = _mm_max_pd (_mm_and_pd (s1, absMask), best);
            best = _mm_max_pd (_mm_and_pd (s2, absMask), best);
            best = _mm_max_pd (_mm_and_pd (s3, absMask), best);
        }
    }
    alignas (16) double laneBest[2];
    _mm_store_pd (laneBest, best);
    for (double value : laneBest)
        if (value > peak)
            peak = value;
#endif
    return scalarTailPeak (extended, i, count, branches, peak);
}

#if QUORVEL_TRUE_PEAK_AVX
// The same sums, four outputs per register, for processors that have AVX (checked at run time).
__attribute__ ((target ("avx"))) double chunkPeakAvx (const double* extended, std::size_t count,
                                                     const std::vector<Branch>& branches, double peak)
{
    constexpr std::size_t lanes = 16;
    const __m256d absMask = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffLL));
    __m256d best = _mm256_set1_pd (peak);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes)
    {
        for (const auto& branch : branches)
        {
            const double* e = extended + i + branch.offset;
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
            best = _mm256_max_pd (_mm256_and_pd (s0, absMask), best);
            best = _mm256_max_pd (_mm256_and_pd (s1, absMask), best);
            best = _mm256_max_pd (_mm256_and_pd (s2, absMask), best);
            best = _mm256_max_pd (_mm256_and_pd (s3, absMask), best);
        }
    }
    alignas (32) double laneBest[4];
    _mm256_store_pd (laneBest, best);
    _mm256_zeroupper();
    for (double value : laneBest)
        if (value > peak)
            peak = value;
    return chunkPeakPortable (extended + i, count - i, branches, peak);
}
// maxpd(|s|, best) in all eight lanes (the masked form names every operand, which keeps GCC 12
// from warning about the plain intrinsic's undefined pass-through register).
__attribute__ ((target ("avx512f"))) inline __m512d maxOfMagnitude (__m512d s, __m512d best, __m512d absMask)
{
    const __m512d magnitude = _mm512_castsi512_pd (_mm512_and_epi64 (_mm512_castpd_si512 (s), _mm512_castpd_si512 (absMask)));
    return _mm512_mask_max_pd (best, static_cast<__mmask8> (0xff), magnitude, best);
}

// The same sums, eight outputs per register, for processors that have AVX-512 (checked at run
// time); vmaxpd treats NaN exactly like maxpd above.
__attribute__ ((target ("avx512f"))) double chunkPeakAvx512 (const double* extended, std::size_t count,
                                                            const std::vector<Branch>& branches, double peak)
{
    constexpr std::size_t lanes = 32;
    const __m512d absMask = _mm512_castsi512_pd (_mm512_set1_epi64 (0x7fffffffffffffffLL));
    __m512d best = _mm512_set1_pd (peak);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes)
    {
        for (const auto& branch : branches)
        {
            const double* e = extended + i + branch.offset;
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
            best = maxOfMagnitude (s0, best, absMask);
            best = maxOfMagnitude (s1, best, absMask);
            best = maxOfMagnitude (s2, best, absMask);
            best = maxOfMagnitude (s3, best, absMask);
        }
    }
    alignas (64) double laneBest[8];
    _mm512_store_pd (laneBest, best);
    _mm256_zeroupper();
    for (double value : laneBest)
        if (value > peak)
            peak = value;
    return chunkPeakAvx (extended + i, count - i, branches, peak);
}
#endif

using ChunkPeak = double (*) (const double*, std::size_t, const std::vector<Branch>&, double);

ChunkPeak chooseChunkPeak()
{
#if QUORVEL_TRUE_PEAK_AVX
    if (__builtin_cpu_supports ("avx512f"))
        return chunkPeakAvx512;
    if (__builtin_cpu_supports ("avx"))
        return chunkPeakAvx;
#endif
    return chunkPeakPortable;
}

} // namespace

std::int32_t oversamplingFactor (double sampleRate)
{
    return sampleRate <= 48000.0 ? 4 : 2;
}

double besselI0 (double x)
{
    const double y = (x * x) * 0.25;
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k <= 63; ++k)
    {
        const double kd = static_cast<double> (k);
        term = term * (y / (kd * kd));
        sum = sum + term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

std::vector<double> makeInterpolationKernel (std::int32_t factor)
{
    if (factor < 1)
        return {};

    const double l = static_cast<double> (factor);
    const std::int32_t taps = 20 * factor + 1;
    const double windowNorm = besselI0 (5.0);
    std::vector<double> kernel (static_cast<std::size_t> (taps));
    double sum = 0.0;
    for (std::int32_t n = 0; n < taps; ++n)
    {
        const double t = static_cast<double> (n - 10 * factor) / l;
        const double s = t == 0.0 ? 1.0 : std::sin (pi * t) / (pi * t);
        const double v = 2.0 * static_cast<double> (n) / (20.0 * l) - 1.0;
        const double window = besselI0 (5.0 * std::sqrt (std::max (0.0, 1.0 - v * v))) / windowNorm;
        const double h = window * (s / l);
        kernel[static_cast<std::size_t> (n)] = h;
        sum += h;
    }
    for (auto& h : kernel)
        h = h / sum * l;
    return kernel;
}

std::vector<std::vector<double>> makePolyphaseBranches (const std::vector<double>& kernel, std::int32_t factor)
{
    if (factor < 1)
        return {};
    const auto step = static_cast<std::size_t> (factor);
    std::vector<std::vector<double>> branches (step);
    for (std::size_t p = 0; p < step; ++p)
    {
        for (std::size_t n = p; n < kernel.size(); n += step)
            branches[p].push_back (kernel[n]);
        std::reverse (branches[p].begin(), branches[p].end());
    }
    return branches;
}

void channelTruePeak (const std::vector<float>& samples, std::int32_t factor, const std::vector<double>& kernel,
                      double& slot)
{
    // The interpolation is defined for the kernel of makeInterpolationKernel only; anything else
    // would reach outside the padded channel.
    if (factor < 1 || kernel.size() != 20 * static_cast<std::size_t> (factor) + 1 || samples.empty())
        return;

    const auto branchTaps = makePolyphaseBranches (kernel, factor);
    std::vector<Branch> branches;
    for (const auto& taps : branchTaps)
        branches.push_back ({ taps.data(), taps.size(), longestBranch - taps.size() });

    const std::size_t n = samples.size();
    const float* x = samples.data();
    std::vector<double> extended (chunkLength + 2 * kernelHalfSpan);
    const ChunkPeak chunkPeak = chooseChunkPeak();
    double peak = slot;
    for (std::size_t start = 0; start < n; start += chunkLength)
    {
        const std::size_t count = std::min (chunkLength, n - start);
        // extended[k] holds sample start - 10 + k, zero outside the channel.
        for (std::size_t k = 0; k < count + 2 * kernelHalfSpan; ++k)
        {
            const std::size_t source = start + k; // sample index + 10
            extended[k] = (source >= kernelHalfSpan && source - kernelHalfSpan < n)
                              ? static_cast<double> (x[source - kernelHalfSpan])
                              : 0.0;
        }
        peak = chunkPeak (extended.data(), count, branches, peak);
    }
    slot = peak;
}

void forEachChannelTruePeak (std::int32_t channelCount, TruePeakContext& context)
{
    const auto available = std::min (context.audio.channels.size(), context.results.size());
    const auto count = static_cast<std::int32_t> (
        std::min (static_cast<std::size_t> (std::max (channelCount, 0)), available));
    forEachChannel (count,
                    [&context] (std::int32_t channel)
                    {
                        const auto c = static_cast<std::size_t> (channel);
                        double slot = 0.0;
                        channelTruePeak (context.audio.channels[c], context.factor, context.kernel, slot);
                        context.results[c] = slot;
                    });
}

double truePeakDb (const Audio& audio)
{
    const std::int32_t factor = oversamplingFactor (audio.sampleRate);
    const std::vector<double> kernel = makeInterpolationKernel (factor);
    std::vector<double> results (audio.channels.size(), 0.0);
    TruePeakContext context { audio, factor, kernel, results };
    forEachChannelTruePeak (static_cast<std::int32_t> (audio.channels.size()), context);

    double peak = 0.0;
    for (double value : results)
        if (value > peak)
            peak = value;
    return 20.0 * std::log10 (std::max (1e-12, peak));
}

} // namespace quorvel
