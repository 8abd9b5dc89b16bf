#include "engine/Limiter.h"

#include "engine/ChannelFanOut.h"
#include "engine/Fft.h"
#include "engine/InstructionSet.h"
#include "engine/PolyphaseSums.h"
#include "engine/TruePeak.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace quorvel {

namespace {

constexpr double twoPi = 6.283185307179586;

// Truncation of a non-negative count; odd rates (negative, NaN, huge) must not be undefined.
std::uint64_t truncateToCount (double value)
{
    if (! (value > 0.0))
        return 0;
    if (value >= 4.0e18)
        return static_cast<std::uint64_t> (4.0e18);
    return static_cast<std::uint64_t> (value);
}

// Stores |value i·L + p|, rounded to float, at out[(i − origin)·L + p]: out holds the values of the
// inputs from origin on.
class EnvelopeSink
{
public:
    EnvelopeSink (float* envelope, std::int32_t factor, std::size_t firstInput)
        : out (envelope), origin (firstInput), l (static_cast<std::size_t> (factor))
    {
    }

    void take (std::size_t input, std::size_t branch, double sum)
    {
        out[(input - origin) * l + branch] = static_cast<float> (std::abs (sum));
    }

#if QUORVEL_SSE2
    void take (std::size_t input, std::size_t branch, __m128d s0, __m128d s1, __m128d s2, __m128d s3)
    {
        const __m128d absMask = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
        alignas (16) float values[8];
        _mm_store_ps (values, _mm_movelh_ps (_mm_cvtpd_ps (_mm_and_pd (s0, absMask)),
                                             _mm_cvtpd_ps (_mm_and_pd (s1, absMask))));
        _mm_store_ps (values + 4, _mm_movelh_ps (_mm_cvtpd_ps (_mm_and_pd (s2, absMask)),
                                                 _mm_cvtpd_ps (_mm_and_pd (s3, absMask))));
        store (input, branch, values);
    }
#endif

#if QUORVEL_AVX
    __attribute__ ((target ("avx"))) void take (std::size_t input, std::size_t branch, __m256d s0, __m256d s1,
                                                __m256d s2, __m256d s3)
    {
        const __m256d absMask = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffLL));
        alignas (16) float values[16];
        _mm_store_ps (values + 0, _mm256_cvtpd_ps (_mm256_and_pd (s0, absMask)));
        _mm_store_ps (values + 4, _mm256_cvtpd_ps (_mm256_and_pd (s1, absMask)));
        _mm_store_ps (values + 8, _mm256_cvtpd_ps (_mm256_and_pd (s2, absMask)));
        _mm_store_ps (values + 12, _mm256_cvtpd_ps (_mm256_and_pd (s3, absMask)));
        store (input, branch, values);
    }

    __attribute__ ((target ("avx512f"))) void take (std::size_t input, std::size_t branch, __m512d s0, __m512d s1,
                                                    __m512d s2, __m512d s3)
    {
        alignas (32) float values[32];
        _mm256_store_ps (values + 0, narrow (_mm512_abs_pd (s0)));
        _mm256_store_ps (values + 8, narrow (_mm512_abs_pd (s1)));
        _mm256_store_ps (values + 16, narrow (_mm512_abs_pd (s2)));
        _mm256_store_ps (values + 24, narrow (_mm512_abs_pd (s3)));
        store (input, branch, values);
    }

    // All branches of R·4 inputs, stored in output order: four floats per branch, interleaved.
    template <std::size_t L, std::size_t R>
    __attribute__ ((target ("avx"))) void takeAll (std::size_t input, const __m256d (&s)[L][R])
    {
        const __m256d absMask = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffLL));
        for (std::size_t r = 0; r < R; ++r)
        {
            __m128 v[L];
            for (std::size_t p = 0; p < L; ++p)
                v[p] = _mm256_cvtpd_ps (_mm256_and_pd (s[p][r], absMask));
            float* o = out + (input - origin + 4 * r) * L;
            if constexpr (L == 4)
            {
                _MM_TRANSPOSE4_PS (v[0], v[1], v[2], v[3]);
                for (std::size_t q = 0; q < 4; ++q)
                    _mm_storeu_ps (o + 4 * q, v[q]);
            }
            else if constexpr (L == 2)
            {
                _mm_storeu_ps (o, _mm_unpacklo_ps (v[0], v[1]));
                _mm_storeu_ps (o + 4, _mm_unpackhi_ps (v[0], v[1]));
            }
        }
    }

    // The same for R·8 inputs: eight floats per branch.
    template <std::size_t L, std::size_t R>
    __attribute__ ((target ("avx512f"))) void takeAll (std::size_t input, const __m512d (&s)[L][R])
    {
        for (std::size_t r = 0; r < R; ++r)
        {
            __m256 v[L];
            for (std::size_t p = 0; p < L; ++p)
                v[p] = narrow (_mm512_abs_pd (s[p][r]));
            float* o = out + (input - origin + 8 * r) * L;
            if constexpr (L == 4)
            {
                const __m256 ac0 = _mm256_unpacklo_ps (v[0], v[2]); // a0 c0 a1 c1 | a4 c4 a5 c5
                const __m256 ac1 = _mm256_unpackhi_ps (v[0], v[2]); // a2 c2 a3 c3 | a6 c6 a7 c7
                const __m256 bd0 = _mm256_unpacklo_ps (v[1], v[3]);
                const __m256 bd1 = _mm256_unpackhi_ps (v[1], v[3]);
                const __m256 i04 = _mm256_unpacklo_ps (ac0, bd0); // inputs 0 and 4, branches in order
                const __m256 i15 = _mm256_unpackhi_ps (ac0, bd0);
                const __m256 i26 = _mm256_unpacklo_ps (ac1, bd1);
                const __m256 i37 = _mm256_unpackhi_ps (ac1, bd1);
                _mm256_storeu_ps (o, _mm256_permute2f128_ps (i04, i15, 0x20));
                _mm256_storeu_ps (o + 8, _mm256_permute2f128_ps (i26, i37, 0x20));
                _mm256_storeu_ps (o + 16, _mm256_permute2f128_ps (i04, i15, 0x31));
                _mm256_storeu_ps (o + 24, _mm256_permute2f128_ps (i26, i37, 0x31));
            }
            else if constexpr (L == 2)
            {
                const __m256 lo = _mm256_unpacklo_ps (v[0], v[1]); // inputs 0, 1 | 4, 5
                const __m256 hi = _mm256_unpackhi_ps (v[0], v[1]); // inputs 2, 3 | 6, 7
                _mm256_storeu_ps (o, _mm256_permute2f128_ps (lo, hi, 0x20));
                _mm256_storeu_ps (o + 8, _mm256_permute2f128_ps (lo, hi, 0x31));
            }
        }
    }
#endif

private:
#if QUORVEL_AVX
    // All eight lanes converted (the zero-masked form names every operand, which keeps GCC 12 from
    // warning about the plain intrinsic's undefined pass-through register).
    __attribute__ ((target ("avx512f"))) static __m256 narrow (__m512d values)
    {
        return _mm512_maskz_cvtpd_ps (static_cast<__mmask8> (0xff), values);
    }
#endif

    template <std::size_t count>
    void store (std::size_t input, std::size_t branch, const float (&values)[count])
    {
        float* o = out + (input - origin) * l + branch;
        for (std::size_t b = 0; b < count; ++b)
            o[b * l] = values[b];
    }

    float* out;
    std::size_t origin;
    std::size_t l;
};

// The values of inputs first … first + count − 1 of the n samples at x, from out on.
void fillChannelEnvelope (const float* x, std::size_t n, std::size_t first, std::size_t count, std::int32_t factor,
                          const std::vector<double>& kernel, float* out)
{
    EnvelopeSink sink (out, factor, first);
    interpolateChannel (x, n, first, count, factor, kernel, sink);
}

} // namespace

void channelOversampledEnvelope (const std::vector<float>& samples, std::int32_t factor,
                                 const std::vector<double>& kernel, std::vector<float>& out)
{
    const std::size_t n = samples.size();
    if (! fitsInterpolationKernel (factor, kernel) || out.size() < n * static_cast<std::size_t> (factor))
        return;
    fillChannelEnvelope (samples.data(), n, 0, n, factor, kernel, out.data());
}

std::size_t envelopeShareStart (std::size_t count, std::size_t shares, std::size_t index)
{
    return shares == 0 ? 0 : count / shares * index + std::min (index, count % shares);
}

void envelopeTask (const EnvelopeContext& context, std::int32_t channel)
{
    // Every value is written below, so no buffer is zeroed first: clearing and first-touching it
    // twice would cost as much as the interpolation itself.
    const auto c = static_cast<std::size_t> (channel);
    const auto& samples = context.audio.channels[c];
    const auto l = static_cast<std::size_t> (context.factor);
    const std::size_t n = samples.size();
    const bool fits = fitsInterpolationKernel (context.factor, context.kernel);
    const std::size_t shares = context.outputs.size();
    for (std::size_t share = 0; share < shares; ++share)
    {
        const std::size_t from = envelopeShareStart (context.count, shares, share);
        const std::size_t to = envelopeShareStart (context.count, shares, share + 1);
        float* const out = (share == c && context.merged != nullptr ? context.merged : context.outputs[c]) + from * l;
        const std::size_t firstInput = context.first + from;
        const std::size_t inside = fits ? std::min (to - from, n - std::min (n, firstInput)) : 0;
        if (inside > 0)
            fillChannelEnvelope (samples.data(), n, firstInput, inside, context.factor, context.kernel, out);
        std::fill (out + inside * l, out + (to - from) * l, 0.0f);
    }
}

void forEachChannelEnvelope (std::int32_t channelCount, const EnvelopeContext& context)
{
    forEachChannel (channelCount, [&context] (std::int32_t channel) { envelopeTask (context, channel); });
}

namespace {

// into[k] = channel 0's value, replaced by each further channel's in turn where that is greater.
// into may be one of the channels' values: each is read before it is written.
void mergeInOrder (const std::vector<float*>& channels, std::size_t count, float* into)
{
    std::size_t k = 0;
#if QUORVEL_SSE2
    // maxps(a, b) is a > b ? a : b, lane by lane: the comparison below, NaN and zeros alike.
    for (; k + 4 <= count; k += 4)
    {
        __m128 merged = _mm_loadu_ps (channels[0] + k);
        for (std::size_t c = 1; c < channels.size(); ++c)
            merged = _mm_max_ps (_mm_loadu_ps (channels[c] + k), merged);
        _mm_storeu_ps (into + k, merged);
    }
#endif
    for (; k < count; ++k)
    {
        float merged = channels[0][k];
        for (std::size_t c = 1; c < channels.size(); ++c)
            if (channels[c][k] > merged)
                merged = channels[c][k];
        into[k] = merged;
    }
}

// Inputs whose envelopes are computed per fan-out: the other channels' values of one stretch (4 MB
// each) stay in cache until they are merged, only the merged envelope is ever held whole, and the
// threads are started about fifty times for a five-minute file.
constexpr std::size_t stretchInputs = std::size_t { 1 } << 18;

// The merged envelope of all channels, filled into buffers.merged (total values) stretch by
// stretch; `visit` then sees each merged stretch (pointer, count) while it is still in cache.
// Without channels the result is null.
template <typename Visit>
float* mergedEnvelope (const Audio& audio, std::int32_t factor, std::size_t total, LimiterBuffers& buffers,
                       const Visit& visit)
{
    if (audio.channels.empty())
        return nullptr;

    const auto l = static_cast<std::size_t> (factor);
    if (buffers.merged == nullptr || buffers.length != total)
    {
        buffers.merged.reset();
        buffers.merged.reset (new float[total]);
        buffers.length = total;
        if (buffers.advise != nullptr)
            buffers.advise (buffers.merged.get(), total * sizeof (float));
    }
    const std::size_t channels = audio.channels.size();
    const std::size_t stretchValues = stretchInputs * l;
    // A single channel writes everything straight into the merged envelope.
    const std::size_t buffered = channels > 1 ? channels : 0;
    if (buffers.stretches.size() != buffered || buffers.stretchLength != stretchValues)
    {
        buffers.stretches.clear();
        for (std::size_t c = 0; c < buffered; ++c)
            buffers.stretches.emplace_back (new float[stretchValues]);
        buffers.stretchLength = stretchValues;
    }

    const auto kernel = makeInterpolationKernel (factor);
    float* const merged = buffers.merged.get();
    std::vector<float*> outputs (channels, nullptr);
    for (std::size_t c = 0; c < buffered; ++c)
        outputs[c] = buffers.stretches[c].get();
    std::vector<float*> shareValues (channels);

    const std::size_t n = total / l;
    for (std::size_t first = 0; first < n; first += stretchInputs)
    {
        const std::size_t count = std::min (stretchInputs, n - first);
        float* const into = merged + first * l;
        const EnvelopeContext context { outputs, into, audio, factor, kernel, first, count };
        {
            const PhaseClock clock (phaseSlot (buffers.times, &PhaseTimes::envelope));
            forEachChannelEnvelope (static_cast<std::int32_t> (channels), context);
        }

        const PhaseClock clock (phaseSlot (buffers.times, &PhaseTimes::mergeAndGainCurve));
        if (channels > 1)
            for (std::size_t share = 0; share < channels; ++share)
            {
                const std::size_t from = envelopeShareStart (count, channels, share) * l;
                const std::size_t to = envelopeShareStart (count, channels, share + 1) * l;
                for (std::size_t c = 0; c < channels; ++c)
                    shareValues[c] = (c == share ? into : outputs[c]) + from;
                mergeInOrder (shareValues, to - from, into + from);
            }
        visit (into, count * l);
    }
    return merged;
}

#if QUORVEL_AVX
// toGainCurve's values eight at a time, as far as whole steps go; returns where it stopped. The
// same operations lane by lane as the two-lane form below (the zero-masked forms name every
// operand, which keeps GCC 12 from warning about the plain intrinsics' pass-through register).
__attribute__ ((target ("avx512f"))) std::size_t toGainCurveAvx512 (float* values, std::size_t count, double ceiling)
{
    constexpr __mmask8 all = 0xff;
    const __m512d floor = _mm512_set1_pd (1e-12);
    const __m512d one = _mm512_set1_pd (1.0);
    const __m512d c = _mm512_set1_pd (ceiling);
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8)
    {
        const __m512d e = _mm512_maskz_cvtps_pd (all, _mm256_loadu_ps (values + k));
        const __m512d gain = _mm512_maskz_min_pd (all, _mm512_maskz_div_pd (all, c, _mm512_maskz_max_pd (all, e, floor)), one);
        _mm256_storeu_ps (values + k, _mm512_maskz_cvtpd_ps (all, gain));
    }
    return k;
}
#endif

// Each envelope value e becomes min(1, c / max(1e-12, e)) in double, rounded to float.
void toGainCurve (float* values, std::size_t count, double ceiling)
{
    std::size_t k = 0;
#if QUORVEL_AVX
    if (availableInstructionSet() == InstructionSet::avx512)
        k = toGainCurveAvx512 (values, count, ceiling);
#endif
#if QUORVEL_SSE2
    // maxpd(e, floor) is e > floor ? e : floor and minpd(q, 1) is q < 1 ? q : 1, which are
    // std::max (floor, e) and std::min (1, q) exactly, NaN included.
    const __m128d floor = _mm_set1_pd (1e-12);
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d c = _mm_set1_pd (ceiling);
    for (; k + 4 <= count; k += 4)
    {
        const __m128 e = _mm_loadu_ps (values + k);
        const __m128d lo = _mm_min_pd (_mm_div_pd (c, _mm_max_pd (_mm_cvtps_pd (e), floor)), one);
        const __m128d hi = _mm_min_pd (_mm_div_pd (c, _mm_max_pd (_mm_cvtps_pd (_mm_movehl_ps (e, e)), floor)), one);
        _mm_storeu_ps (values + k, _mm_movelh_ps (_mm_cvtpd_ps (lo), _mm_cvtpd_ps (hi)));
    }
#endif
    for (; k < count; ++k)
        values[k] = static_cast<float> (std::min (1.0, ceiling / std::max (1e-12, static_cast<double> (values[k]))));
}

} // namespace

std::vector<float> oversampledPeakEnvelope (const Audio& audio, std::int32_t factor)
{
    const std::size_t total = static_cast<std::size_t> (factor) * sampleCount (audio);
    LimiterBuffers buffers;
    const float* merged = mergedEnvelope (audio, factor, total, buffers, [] (float*, std::size_t) {});
    if (merged == nullptr)
        return {};
    return std::vector<float> (merged, merged + total);
}

namespace {

// The smaller of x and y, the first when they compare equal.
inline float smaller (float x, float y)
{
    return y < x ? y : x;
}

// Running minima of the count values at from: out[j] = the smallest of from[0 … j] (prefix) or
// of from[j … count − 1] (suffix).
void prefixMinima (const float* from, std::size_t count, float* out)
{
    float running = 0.0f;
    for (std::size_t j = 0; j < count; ++j)
        out[j] = running = (j == 0 ? from[j] : smaller (running, from[j]));
}

void suffixMinima (const float* from, std::size_t count, float* out)
{
    float running = 0.0f;
    for (std::size_t j = count; j-- > 0;)
        out[j] = running = (j + 1 == count ? from[j] : smaller (running, from[j]));
}

// out[j] = smaller (a[j], b[j]).
void pairMinima (const float* a, const float* b, std::size_t count, float* out)
{
    for (std::size_t j = 0; j < count; ++j)
        out[j] = smaller (a[j], b[j]);
}

#if QUORVEL_AVX
// The same, sixteen values a step. The minima are taken in another order than the scalar forms'
// running ones, which gives the same value for values that are neither NaN nor zeros of both
// signs, as the limiter's gains (0 to 1) never are.
// Every lane: the zero-masked forms name every operand, which keeps GCC 12 from warning about the
// plain intrinsics' undefined pass-through register.
constexpr __mmask16 all = 0xffff;

// Lane i takes lane i − lanes, the lowest lanes those of fill.
template <int lanes>
__attribute__ ((target ("avx512f"))) inline __m512 shiftedUp (__m512 v, __m512 fill)
{
    return _mm512_castsi512_ps (_mm512_maskz_alignr_epi32 (all, _mm512_castps_si512 (v), _mm512_castps_si512 (fill), 16 - lanes));
}

// Lane i takes lane i + lanes, the highest lanes those of fill.
template <int lanes>
__attribute__ ((target ("avx512f"))) inline __m512 shiftedDown (__m512 v, __m512 fill)
{
    return _mm512_castsi512_ps (_mm512_maskz_alignr_epi32 (all, _mm512_castps_si512 (fill), _mm512_castps_si512 (v), lanes));
}

__attribute__ ((target ("avx512f"))) inline __mmask16 firstLanes (std::size_t count)
{
    return count >= 16 ? static_cast<__mmask16> (0xffff) : static_cast<__mmask16> ((1u << count) - 1u);
}

// Running minima within one register, upwards (lane i: lanes 0 … i) or downwards (lane i: lanes
// i … 15), each taken with the carry from the values before.
template <bool upwards>
__attribute__ ((target ("avx512f"))) inline __m512 runningMinima (__m512 v, __m512 carry, __m512 infinity)
{
    if constexpr (upwards)
    {
        v = _mm512_maskz_min_ps (all, v, shiftedUp<1> (v, infinity));
        v = _mm512_maskz_min_ps (all, v, shiftedUp<2> (v, infinity));
        v = _mm512_maskz_min_ps (all, v, shiftedUp<4> (v, infinity));
        v = _mm512_maskz_min_ps (all, v, shiftedUp<8> (v, infinity));
    }
    else
    {
        v = _mm512_maskz_min_ps (all, v, shiftedDown<1> (v, infinity));
        v = _mm512_maskz_min_ps (all, v, shiftedDown<2> (v, infinity));
        v = _mm512_maskz_min_ps (all, v, shiftedDown<4> (v, infinity));
        v = _mm512_maskz_min_ps (all, v, shiftedDown<8> (v, infinity));
    }
    return _mm512_maskz_min_ps (all, v, carry);
}

__attribute__ ((target ("avx512f"))) void prefixMinimaAvx512 (const float* from, std::size_t count, float* out)
{
    const __m512 infinity = _mm512_set1_ps (HUGE_VALF);
    __m512 carry = infinity;
    for (std::size_t j = 0; j < count; j += 16)
    {
        const __mmask16 lanes = firstLanes (count - j);
        const __m512 v = runningMinima<true> (_mm512_mask_loadu_ps (infinity, lanes, from + j), carry, infinity);
        _mm512_mask_storeu_ps (out + j, lanes, v);
        carry = _mm512_maskz_permutexvar_ps (all, _mm512_set1_epi32 (15), v);
    }
}

__attribute__ ((target ("avx512f"))) void suffixMinimaAvx512 (const float* from, std::size_t count, float* out)
{
    const __m512 infinity = _mm512_set1_ps (HUGE_VALF);
    __m512 carry = infinity;
    // Whole steps from the end; what is left at the front last.
    std::size_t j = count;
    while (j > 0)
    {
        const std::size_t step = std::min<std::size_t> (16, j);
        j -= step;
        const __mmask16 lanes = firstLanes (step);
        const __m512 v = runningMinima<false> (_mm512_mask_loadu_ps (infinity, lanes, from + j), carry, infinity);
        _mm512_mask_storeu_ps (out + j, lanes, v);
        carry = _mm512_maskz_permutexvar_ps (all, _mm512_setzero_si512(), v);
    }
}

__attribute__ ((target ("avx512f"))) void pairMinimaAvx512 (const float* a, const float* b, std::size_t count, float* out)
{
    for (std::size_t j = 0; j < count; j += 16)
    {
        const __mmask16 lanes = firstLanes (count - j);
        // minps (y, x) is y < x ? y : x, lane by lane: smaller (x, y) exactly.
        const __m512 x = _mm512_maskz_loadu_ps (lanes, a + j);
        const __m512 y = _mm512_maskz_loadu_ps (lanes, b + j);
        _mm512_mask_storeu_ps (out + j, lanes, _mm512_maskz_min_ps (all, y, x));
    }
}
#endif

struct MinimaKernels
{
    void (*prefix) (const float*, std::size_t, float*) = prefixMinima;
    void (*suffix) (const float*, std::size_t, float*) = suffixMinima;
    void (*pair) (const float*, const float*, std::size_t, float*) = pairMinima;
};

MinimaKernels minimaKernels()
{
    MinimaKernels kernels;
#if QUORVEL_AVX
    if (availableInstructionSet() == InstructionSet::avx512)
        kernels = { prefixMinimaAvx512, suffixMinimaAvx512, pairMinimaAvx512 };
#endif
    return kernels;
}

void slidingMinimumInPlace (float* values, std::size_t n, std::uint64_t radius)
{
    if (n == 0)
        return;

    // Blocks of 2r + 1 values: a window of k then spans the end of one block and the start of
    // the next, so its minimum is the smaller of a suffix minimum of the first and a prefix
    // minimum of the second (three comparisons a value, whatever the radius). Each block's
    // minima are taken before any of its values is overwritten: out[k] overwrites values[k], and
    // only windows of later values reach past it.
    const std::size_t r = radius >= n ? n : static_cast<std::size_t> (radius);
    const std::size_t b = 2 * r + 1;
    const std::size_t held = std::min (b, n);
    const MinimaKernels kernels = minimaKernels();
    std::vector<float> previousSuffix (held), suffix (held), prefix (held), nextPrefix (held);
    // Prefix and suffix minima of the block starting at `first` (its values up to n - 1).
    auto fillPrefix = [values, n, b, &kernels] (std::size_t first, std::vector<float>& out)
    { kernels.prefix (values + first, std::min (n, first + b) - first, out.data()); };
    auto fillSuffix = [values, n, b, &kernels] (std::size_t first, std::vector<float>& out)
    { kernels.suffix (values + first, std::min (n, first + b) - first, out.data()); };

    fillPrefix (0, prefix);
    fillSuffix (0, suffix);
    if (b < n)
        fillPrefix (b, nextPrefix);
    for (std::size_t first = 0; first < n; first += b)
    {
        const std::size_t end = std::min (n, first + b);
        // k in [first, first + r): the window starts in the previous block (or is clipped at 0)
        // and ends in this one; up to `whole` it is not clipped at n − 1 either.
        const std::size_t split = std::min (end, first + r);
        const std::size_t whole = first == 0 ? first : std::max (first, std::min (split, n - r));
        if (whole > first)
            kernels.pair (previousSuffix.data() + (b - r), prefix.data() + r, whole - first, values + first);
        for (std::size_t k = whole; k < split; ++k)
        {
            const float head = prefix[std::min (k + r, n - 1) - first];
            values[k] = first == 0 ? head : smaller (previousSuffix[k - r - (first - b)], head);
        }
        // k in [first + r, end): the window starts in this block and ends in the next (or at the
        // end of this one); from first + r + 1 up to `reaching` it ends inside the next block.
        std::size_t k = split;
        if (k < end && k + r < first + b)
        {
            values[k] = suffix[k - r - first];
            ++k;
        }
        const std::size_t reaching = std::max (k, std::min (end, n - std::min (n, r)));
        if (reaching > k)
        {
            kernels.pair (suffix.data() + (k - r - first), nextPrefix.data() + (k + r - first - b), reaching - k, values + k);
            k = reaching;
        }
        for (; k < end; ++k)
        {
            const std::size_t hi = std::min (k + r, n - 1);
            const float tail = suffix[k - r - first];
            values[k] = hi < first + b ? tail : smaller (tail, nextPrefix[hi - (first + b)]);
        }
        if (end == n)
            break;
        // The next block's values are still the input's: take their minima now.
        std::swap (previousSuffix, suffix);
        std::swap (prefix, nextPrefix);
        fillSuffix (first + b, suffix);
        if (first + 2 * b < n)
            fillPrefix (first + 2 * b, nextPrefix);
    }
}

} // namespace

void slidingMinimumInPlace (std::vector<float>& values, std::uint64_t radius)
{
    slidingMinimumInPlace (values.data(), values.size(), radius);
}

std::vector<float> slidingMinimum (const std::vector<float>& values, std::uint64_t radius)
{
    auto out = values;
    slidingMinimumInPlace (out, radius);
    return out;
}

namespace {

// The smoothing of smoothAndDecimate over n values at x; each block hands its kept outputs to
// `take` (index of the first, values, count), in ascending order and covering 0 … ceil(n / L) − 1.
template <typename Take>
void smoothAndDecimateInto (const float* values, std::int64_t n, const std::vector<double>& kernel, std::int32_t step,
                            const Take& take)
{
    const auto l = static_cast<std::int64_t> (step);
    const auto u = static_cast<std::int64_t> (kernel.size());
    const std::int64_t half = u / 2;
    if (n == 0 || u == 0)
        return;

    std::int32_t order = 1;
    while ((std::int64_t { 1 } << order) < 4 * u)
        ++order;
    const Fft fft (order);
    const std::int64_t w = fft.getSize();
    // The inverse's scaling, applied only to the real parts that are kept.
    const double scale = 1.0 / static_cast<double> (w);

    const std::int64_t stride = (l & (l - 1)) == 0 ? l : 1;
    Fft::ConvolutionSpectrum spectrum;
    {
        std::vector<Fft::Complex> kernelSpectrum (static_cast<std::size_t> (w));
        for (std::int64_t m = 0; m < u; ++m)
            kernelSpectrum[static_cast<std::size_t> (m)] = { kernel[static_cast<std::size_t> (m)], 0.0 };
        fft.forward (kernelSpectrum.data());
        spectrum = fft.convolutionSpectrum (kernelSpectrum, static_cast<std::int32_t> (stride));
    }

    CacheLineVector<double> realParts (static_cast<std::size_t> (w / stride));
    CacheLineVector<Fft::Complex> block (static_cast<std::size_t> (w));
    CacheLineVector<Fft::Complex> product (spectrum.productValues);
    std::vector<float> edge (static_cast<std::size_t> (w));
    std::vector<double> kept (static_cast<std::size_t> ((w - u + 1) / l + 1));
    for (std::int64_t j0 = half - u + 1; j0 + u - 1 < n + half; j0 += w - u + 1)
    {
        // A block reaching past either end reads a copy with zeros outside.
        const float* x = nullptr;
        if (j0 >= 0 && j0 + w <= n)
            x = values + j0;
        else
        {
            for (std::int64_t k = 0; k < w; ++k)
                edge[static_cast<std::size_t> (k)] = j0 + k >= 0 && j0 + k < n ? values[j0 + k] : 0.0f;
            x = edge.data();
        }

        // Exact outputs sit at positions u - 1 + f, f = 0 … W − u, for output index
        // i = j0 + u - 1 - half + f; only the multiples of L below n are kept. Their positions
        // share one remainder modulo L (when L is a power of two, as the engine's factors are),
        // and the inverse computes only the real parts of that residue class.
        const std::int64_t firstIndex = j0 + u - 1 - half;
        const std::int64_t residue = (((u - 1 - firstIndex) % l) + l) % l;
        fft.convolvedRealParts (x, spectrum, static_cast<std::int32_t> (residue % stride), block.data(), product.data(),
                                realParts.data());

        const std::int64_t lastIndex = std::min (firstIndex + (w - u), n - 1);
        std::int64_t i = std::max<std::int64_t> (firstIndex, 0);
        i = (i + l - 1) / l * l;
        if (i > lastIndex)
            continue;
        // Kept outputs lie l apart, which is l / stride apart among the real parts.
        const auto count = static_cast<std::size_t> ((lastIndex - i) / l + 1);
        const double* from = realParts.data() + (u - 1 + (i - firstIndex)) / stride;
        const auto apart = static_cast<std::size_t> (l / stride);
        if (apart == 1)
            for (std::size_t r = 0; r < count; ++r)
                kept[r] = from[r] * scale;
        else
            for (std::size_t r = 0; r < count; ++r)
                kept[r] = from[r * apart] * scale;
        take (static_cast<std::size_t> (i / l), kept.data(), count);
    }
}

#if QUORVEL_AVX
__attribute__ ((target ("avx512f"))) std::size_t applyGainsAvx512 (float* samples, const double* gains, std::size_t count)
{
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const __m512d widened = _mm512_maskz_cvtps_pd (0xff, _mm256_loadu_ps (samples + i));
        _mm256_storeu_ps (samples + i, _mm512_maskz_cvtpd_ps (0xff, _mm512_mul_pd (widened, _mm512_loadu_pd (gains + i))));
    }
    _mm256_zeroupper();
    return i;
}
#endif

// Each sample becomes the float nearest to the sample widened to double times its gain.
void applyGains (float* samples, const double* gains, std::size_t count)
{
    std::size_t i = 0;
#if QUORVEL_AVX
    if (availableInstructionSet() == InstructionSet::avx512)
        i = applyGainsAvx512 (samples, gains, count);
#endif
    for (; i < count; ++i)
        samples[i] = static_cast<float> (static_cast<double> (samples[i]) * gains[i]);
}

// What `if (gain < smallest) smallest = gain` over the gains in turn leaves, but for the sign of
// a zero, which the caller's floor of 1e-12 makes moot.
double smallestGain (const double* gains, std::size_t count, double smallest)
{
    std::size_t i = 0;
#if QUORVEL_SSE2
    // minpd(g, m) is g < m ? g : m lane by lane; four running minima instead of one chain.
    __m128d low = _mm_set1_pd (smallest);
    __m128d high = low;
    for (; i + 4 <= count; i += 4)
    {
        low = _mm_min_pd (_mm_loadu_pd (gains + i), low);
        high = _mm_min_pd (_mm_loadu_pd (gains + i + 2), high);
    }
    alignas (16) double lanes[2];
    _mm_store_pd (lanes, _mm_min_pd (low, high));
    smallest = lanes[1] < lanes[0] ? lanes[1] : lanes[0];
#endif
    for (; i < count; ++i)
        if (gains[i] < smallest)
            smallest = gains[i];
    return smallest;
}

} // namespace

std::vector<double> smoothAndDecimate (const std::vector<float>& values, const std::vector<double>& kernel,
                                       std::int32_t step)
{
    const auto n = values.size();
    const auto l = static_cast<std::size_t> (step);
    std::vector<double> result ((n + l - 1) / l, 0.0);
    smoothAndDecimateInto (values.data(), static_cast<std::int64_t> (n), kernel, step,
                           [&result] (std::size_t first, const double* gains, std::size_t count)
                           { std::copy (gains, gains + count, result.begin() + static_cast<std::ptrdiff_t> (first)); });
    return result;
}

LimiterOutput limitTruePeak (const Audio& input, double ceilingDbtp)
{
    return limitTruePeak (Audio (input), ceilingDbtp);
}

LimiterOutput limitTruePeak (Audio&& input, double ceilingDbtp)
{
    LimiterBuffers buffers;
    std::optional<double> outputTruePeakDb;
    return limitTruePeak (std::move (input), ceilingDbtp, buffers, outputTruePeakDb);
}

LimiterOutput limitTruePeak (Audio&& input, double ceilingDbtp, LimiterBuffers& buffers,
                             std::optional<double>& outputTruePeakDb)
{
    const double ceiling = std::pow (10.0, ceilingDbtp / 20.0);
    const std::int32_t factor = oversamplingFactor (input.sampleRate);

    // One buffer serves as envelope, gain curve and held curve in turn; the gain of each merged
    // stretch is taken while it is in cache.
    const std::size_t total = static_cast<std::size_t> (factor) * sampleCount (input);
    float* const curve = mergedEnvelope (input, factor, total, buffers,
                                         [ceiling] (float* values, std::size_t count) { toGainCurve (values, count, ceiling); });

    const double rate = input.sampleRate;
    const std::uint64_t attack = std::max<std::uint64_t> (1, truncateToCount ((rate * 0.0015) * factor));
    const std::uint64_t hold = truncateToCount ((rate * 0.06) * factor);
    const std::uint64_t radius = std::max (hold, attack);
    {
        const PhaseClock clock (phaseSlot (buffers.times, &PhaseTimes::hold));
        slidingMinimumInPlace (curve, total, radius);
    }

    const std::size_t taps = static_cast<std::size_t> (2 * attack + 1);
    std::vector<double> kernel (taps);
    double kernelSum = 0.0;
    for (std::size_t i = 0; i < taps; ++i)
    {
        kernel[i] = 0.5 - std::cos ((static_cast<double> (i) * twoPi) / static_cast<double> (2 * attack)) * 0.5;
        kernelSum += kernel[i];
    }
    for (auto& value : kernel)
        value /= kernelSum;

    LimiterOutput result;
    // The input is this call's own copy: its samples become the output's, and each block of
    // sample gains is applied as soon as the smoothing yields it, so the gains are never stored.
    result.audio = std::move (input);
    double smallest = 1.0;
    auto& channels = result.audio.channels;
    std::optional<PhaseClock> smoothingClock (std::in_place, phaseSlot (buffers.times, &PhaseTimes::limiterSmoothing));
    smoothAndDecimateInto (curve, static_cast<std::int64_t> (total), kernel, factor,
                           [&smallest, &channels] (std::size_t first, const double* gains, std::size_t count)
                           {
                               smallest = smallestGain (gains, count, smallest);
                               for (auto& channel : channels)
                                   if (first < channel.size())
                                       applyGains (channel.data() + first, gains, std::min (channel.size() - first, count));
                           });
    result.maxGainReductionDb = -20.0 * std::log10 (std::max (1e-12, smallest));
    smoothingClock.reset();

    std::optional<PhaseClock> peakClock (std::in_place, phaseSlot (buffers.times, &PhaseTimes::truePeak));
    const double peak = truePeakDb (result.audio);
    peakClock.reset();
    outputTruePeakDb = peak;
    if (peak > ceilingDbtp)
    {
        outputTruePeakDb.reset();
        const double trim = std::pow (10.0, (ceilingDbtp - peak) / 20.0);
        for (auto& channel : result.audio.channels)
            for (auto& sample : channel)
                sample = static_cast<float> (static_cast<double> (sample) * trim);
        result.maxGainReductionDb = (peak - ceilingDbtp) + result.maxGainReductionDb;
    }
    return result;
}

} // namespace quorvel
