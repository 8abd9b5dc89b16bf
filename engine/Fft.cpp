#include "engine/Fft.h"

#include "engine/InstructionSet.h"

#include <cmath>
#include <utility>

namespace quorvel {

namespace {
constexpr double twoPi = 6.283185307179586;

// count values from index `first` on, as groups of eight real parts then eight imaginary parts;
// the places before `first` and after the last value hold zeros.
CacheLineVector<double> octets (const Fft::Complex* values, std::size_t count, std::size_t first)
{
    CacheLineVector<double> out ((first + count + 7) / 8 * 16, 0.0);
    for (std::size_t i = first; i < first + count; ++i)
    {
        out[16 * (i / 8) + i % 8] = values[i - first].re;
        out[16 * (i / 8) + i % 8 + 8] = values[i - first].im;
    }
    return out;
}

#if QUORVEL_AVX
// One butterfly in each 128-bit half: returns v = x·w with w already conjugated for the inverse.
// Each lane does the scalar butterfly's operations in its order: addsub forms
// x.re·w.re − x.im·w.im and x.re·w.im + x.im·w.re from the same products, so the results are
// the same bits.
__attribute__ ((target ("avx"))) inline __m256d twiddled (__m256d x, __m256d w)
{
    return _mm256_addsub_pd (_mm256_mul_pd (_mm256_movedup_pd (x), w),
                             _mm256_mul_pd (_mm256_permute_pd (x, 0xf), _mm256_permute_pd (w, 0x5)));
}

// Twiddles j and j + stride (as two complex values), conjugated for the inverse.
__attribute__ ((target ("avx"))) inline __m256d twiddlePair (const double* t, std::int32_t j, std::int32_t stride,
                                                            __m256d conjugate)
{
    return _mm256_mul_pd (_mm256_set_m128d (_mm_loadu_pd (t + 2 * (j + stride)), _mm_loadu_pd (t + 2 * j)), conjugate);
}

// The butterflies of every stage, two neighbouring butterflies per register, and two stages per
// pass over the data: each value still goes through exactly the butterflies of the plain loop,
// only fewer trips through memory.
__attribute__ ((target ("avx"))) void butterfliesAvx (Fft::Complex* data, std::int32_t size,
                                                     const Fft::Complex* twiddles, double sign)
{
    auto* d = reinterpret_cast<double*> (data);
    const auto* t = reinterpret_cast<const double*> (twiddles);
    const __m256d conjugate = _mm256_set_pd (sign, 1.0, sign, 1.0);

    if (size == 2)
    {
        // A single butterfly: the scalar form.
        const double wRe = t[0];
        const double wIm = t[1] * sign;
        const double uRe = d[0], uIm = d[1], xRe = d[2], xIm = d[3];
        const double vRe = xRe * wRe - xIm * wIm;
        const double vIm = xRe * wIm + xIm * wRe;
        d[0] = uRe + vRe;
        d[1] = uIm + vIm;
        d[2] = uRe - vRe;
        d[3] = uIm - vIm;
        return;
    }
    if (size < 4)
        return;

    // Half-lengths 1 and 2 together, on blocks of four values.
    {
        const __m128d t0 = _mm_loadu_pd (t);
        const __m256d w1 = _mm256_mul_pd (_mm256_set_m128d (t0, t0), conjugate);
        const __m256d w2 = twiddlePair (t, 0, size / 4, conjugate);
        for (std::int32_t s = 0; s < size; s += 4)
        {
            double* p = d + 2 * s;
            const __m256d a = _mm256_loadu_pd (p);     // data[s], data[s + 1]
            const __m256d b = _mm256_loadu_pd (p + 4); // data[s + 2], data[s + 3]
            const __m256d u = _mm256_permute2f128_pd (a, b, 0x20);
            const __m256d v = twiddled (_mm256_permute2f128_pd (a, b, 0x31), w1);
            const __m256d lower = _mm256_add_pd (u, v); // data[s], data[s + 2]
            const __m256d upper = _mm256_sub_pd (u, v); // data[s + 1], data[s + 3]
            const __m256d u2 = _mm256_permute2f128_pd (lower, upper, 0x20);
            const __m256d v2 = twiddled (_mm256_permute2f128_pd (lower, upper, 0x31), w2);
            _mm256_storeu_pd (p, _mm256_add_pd (u2, v2));
            _mm256_storeu_pd (p + 4, _mm256_sub_pd (u2, v2));
        }
    }

    std::int32_t half = 4;
    // Pairs of stages: half-lengths h and 2h over blocks of 4h values.
    for (; 4 * half <= size; half <<= 2)
    {
        const std::int32_t step1 = size / (2 * half);
        const std::int32_t step2 = size / (4 * half);
        for (std::int32_t s = 0; s < size; s += 4 * half)
        {
            double* p0 = d + 2 * s;
            double* p1 = p0 + 2 * half;
            double* p2 = p1 + 2 * half;
            double* p3 = p2 + 2 * half;
            for (std::int32_t k = 0; k < half; k += 2)
            {
                const __m256d w1 = twiddlePair (t, k * step1, step1, conjugate);
                __m256d a = _mm256_loadu_pd (p0 + 2 * k);
                __m256d b = _mm256_loadu_pd (p1 + 2 * k);
                __m256d c = _mm256_loadu_pd (p2 + 2 * k);
                __m256d e = _mm256_loadu_pd (p3 + 2 * k);
                const __m256d vb = twiddled (b, w1);
                const __m256d ve = twiddled (e, w1);
                b = _mm256_sub_pd (a, vb);
                a = _mm256_add_pd (a, vb);
                e = _mm256_sub_pd (c, ve);
                c = _mm256_add_pd (c, ve);
                const __m256d vc = twiddled (c, twiddlePair (t, k * step2, step2, conjugate));
                const __m256d ve2 = twiddled (e, twiddlePair (t, (k + half) * step2, step2, conjugate));
                _mm256_storeu_pd (p0 + 2 * k, _mm256_add_pd (a, vc));
                _mm256_storeu_pd (p2 + 2 * k, _mm256_sub_pd (a, vc));
                _mm256_storeu_pd (p1 + 2 * k, _mm256_add_pd (b, ve2));
                _mm256_storeu_pd (p3 + 2 * k, _mm256_sub_pd (b, ve2));
            }
        }
    }

    // A last single stage when the count of stages left was odd.
    if (2 * half == size)
    {
        const std::int32_t step = size / (2 * half);
        double* lower = d;
        double* upper = d + 2 * half;
        for (std::int32_t k = 0; k < half; k += 2)
        {
            const __m256d u = _mm256_loadu_pd (lower + 2 * k);
            const __m256d v = twiddled (_mm256_loadu_pd (upper + 2 * k), twiddlePair (t, k * step, step, conjugate));
            _mm256_storeu_pd (lower + 2 * k, _mm256_add_pd (u, v));
            _mm256_storeu_pd (upper + 2 * k, _mm256_sub_pd (u, v));
        }
    }
    _mm256_zeroupper();
}

// Four butterflies per register: returns x·w, each lane with the scalar butterfly's operations
// and operands (mask_sub gives the real lanes x.re·w.re − x.im·w.im as addsub would). The
// zero-masked shuffles name every operand, which keeps GCC 12 from warning about the plain
// intrinsics' undefined pass-through register.
__attribute__ ((target ("avx512f"))) inline __m512d twiddled512 (__m512d x, __m512d w)
{
    const __mmask8 all = 0xff;
    const __m512d p = _mm512_mul_pd (_mm512_maskz_movedup_pd (all, x), w);
    const __m512d q = _mm512_mul_pd (_mm512_maskz_permute_pd (all, x, 0xff), _mm512_maskz_permute_pd (all, w, 0x55));
    return _mm512_mask_sub_pd (_mm512_add_pd (p, q), 0x55, p, q);
}

// Twiddles k … k + 3 of stage length len, conjugated for the inverse.
template <bool inverse>
__attribute__ ((target ("avx512f"))) inline __m512d stageTwiddles4 (const double* table, std::int32_t len,
                                                                   std::int32_t k)
{
    const __m512d w = _mm512_loadu_pd (table + 2 * (len / 2 - 1 + k));
    if constexpr (inverse)
        return _mm512_mul_pd (w, _mm512_set_pd (-1.0, 1.0, -1.0, 1.0, -1.0, 1.0, -1.0, 1.0));
    return w;
}

// u + v into u and u − v into x, for v = x·w.
__attribute__ ((target ("avx512f"))) inline void butterfly512 (__m512d& u, __m512d& x, __m512d w)
{
    const __m512d v = twiddled512 (x, w);
    x = _mm512_sub_pd (u, v);
    u = _mm512_add_pd (u, v);
}

// The first three stages (lengths 2, 4 and 8) of eight values at p, two registers in, two out.
__attribute__ ((target ("avx512f"))) inline void firstThreeStages512 (double* p, __m512d w1, __m512d w2, __m512d w3)
{
    const __mmask8 all = 0xff;
    const __m512d a = _mm512_loadu_pd (p);
    const __m512d b = _mm512_loadu_pd (p + 8);
    __m512d u = _mm512_maskz_shuffle_f64x2 (all, a, b, _MM_SHUFFLE (2, 0, 2, 0)); // values 0, 2, 4, 6
    __m512d x = _mm512_maskz_shuffle_f64x2 (all, a, b, _MM_SHUFFLE (3, 1, 3, 1)); // values 1, 3, 5, 7
    butterfly512 (u, x, w1);
    // Now u holds 0, 2, 4, 6 and x holds 1, 3, 5, 7: pair 0 and 1 with 2 and 3, 4 and 5 with 6 and 7.
    __m512d u2 = _mm512_permutex2var_pd (u, _mm512_set_epi64 (13, 12, 5, 4, 9, 8, 1, 0), x);
    __m512d x2 = _mm512_permutex2var_pd (u, _mm512_set_epi64 (15, 14, 7, 6, 11, 10, 3, 2), x);
    butterfly512 (u2, x2, w2);
    // u2 holds 0, 1, 4, 5 and x2 holds 2, 3, 6, 7.
    __m512d u3 = _mm512_maskz_shuffle_f64x2 (all, u2, x2, _MM_SHUFFLE (1, 0, 1, 0));
    __m512d x3 = _mm512_maskz_shuffle_f64x2 (all, u2, x2, _MM_SHUFFLE (3, 2, 3, 2));
    butterfly512 (u3, x3, w3);
    _mm512_storeu_pd (p, u3);
    _mm512_storeu_pd (p + 8, x3);
}

// Stages of half-lengths h, 2h, 4h (as many as `stages`, 1 to 3) over blocks of 2^stages · h
// values, four neighbouring butterflies per register.
template <bool inverse, int stages>
__attribute__ ((target ("avx512f"))) void stagePass512 (double* d, std::int32_t size, const double* table,
                                                       std::int32_t h)
{
    constexpr int count = 1 << stages;
    for (std::int32_t s = 0; s < size; s += count * h)
    {
        double* p = d + 2 * s;
        for (std::int32_t k = 0; k < h; k += 4)
        {
            __m512d a[count];
            for (int j = 0; j < count; ++j)
                a[j] = _mm512_loadu_pd (p + 2 * (k + j * h));
            const __m512d w1 = stageTwiddles4<inverse> (table, 2 * h, k);
            for (int j = 0; j < count; j += 2)
                butterfly512 (a[j], a[j + 1], w1);
            if constexpr (stages >= 2)
            {
                const __m512d w2a = stageTwiddles4<inverse> (table, 4 * h, k);
                const __m512d w2b = stageTwiddles4<inverse> (table, 4 * h, k + h);
                for (int j = 0; j < count; j += 4)
                {
                    butterfly512 (a[j], a[j + 2], w2a);
                    butterfly512 (a[j + 1], a[j + 3], w2b);
                }
            }
            if constexpr (stages == 3)
                for (int j = 0; j < 4; ++j)
                    butterfly512 (a[j], a[j + 4], stageTwiddles4<inverse> (table, 8 * h, k + j * h));
            for (int j = 0; j < count; ++j)
                _mm512_storeu_pd (p + 2 * (k + j * h), a[j]);
        }
    }
    _mm256_zeroupper();
}

// The butterflies of every stage for size ≥ 8: the first three stages together on blocks of
// eight values, then three stages per pass over the data (two or one for the last, as the count
// left requires). Each value goes through exactly the butterflies of the plain loop.
template <bool inverse>
__attribute__ ((target ("avx512f"))) void butterfliesAvx512 (Fft::Complex* data, std::int32_t size,
                                                            const Fft::Complex* stageTwiddles)
{
    auto* d = reinterpret_cast<double*> (data);
    const auto* table = reinterpret_cast<const double*> (stageTwiddles);
    const __mmask8 all = 0xff;
    {
        const __m512d w1 = stageTwiddles4<inverse> (table, 2, 0); // lanes beyond the stage's one are not used
        const __m512d w1All = _mm512_maskz_shuffle_f64x2 (all, w1, w1, 0);
        const __m512d w2Pair = stageTwiddles4<inverse> (table, 4, 0);
        const __m512d w2 = _mm512_maskz_shuffle_f64x2 (all, w2Pair, w2Pair, _MM_SHUFFLE (1, 0, 1, 0));
        const __m512d w3 = stageTwiddles4<inverse> (table, 8, 0);
        for (std::int32_t s = 0; s < size; s += 8)
            firstThreeStages512 (d + 2 * s, w1All, w2, w3);
    }
    std::int32_t h = 8;
    for (; 8 * h <= size; h *= 8)
        stagePass512<inverse, 3> (d, size, table, h);
    if (4 * h == size)
        stagePass512<inverse, 2> (d, size, table, h);
    else if (2 * h == size)
        stagePass512<inverse, 1> (d, size, table, h);
    _mm256_zeroupper();
}

// The smoothing's transform pair on split halves: eight real parts, then their eight imaginary
// parts, per slot of 16 doubles, with the scalar butterfly's operations lane by lane.
// Slot s (s < size / 8) holds the eight values at bit-reversed positions s + lane' · size / 8,
// lane' being the lane number with its three bits reversed, so that every stage below the top
// three pairs whole registers with one twiddle for all lanes.
struct Split
{
    __m512d re;
    __m512d im;
};

// i with its three bits in reverse order.
constexpr int reversed3[8] = { 0, 4, 2, 6, 1, 5, 3, 7 };

// u + v into u and u − v into x, for v = x·(wRe, wIm).
__attribute__ ((target ("avx512f"))) inline void butterflySplit (Split& u, Split& x, __m512d wRe, __m512d wIm)
{
    const __m512d vRe = _mm512_sub_pd (_mm512_mul_pd (x.re, wRe), _mm512_mul_pd (x.im, wIm));
    const __m512d vIm = _mm512_add_pd (_mm512_mul_pd (x.re, wIm), _mm512_mul_pd (x.im, wRe));
    x.re = _mm512_sub_pd (u.re, vRe);
    x.im = _mm512_sub_pd (u.im, vIm);
    u.re = _mm512_add_pd (u.re, vRe);
    u.im = _mm512_add_pd (u.im, vIm);
}

// The twiddle of stage length m·h at k + j·h in every lane (the stages below the top three).
struct UniformTwiddles
{
    const Fft::Complex* twiddles;
    std::int32_t size;
    std::int32_t k;
    std::int32_t h;

    __attribute__ ((target ("avx512f"))) Split operator() (int j, int m) const
    {
        const Fft::Complex& w = twiddles[(k + j * h) * (size / (m * h))];
        return { _mm512_set1_pd (w.re), _mm512_set1_pd (w.im) };
    }
};

// The pruned inverse's twiddles, conjugated, of compact stage length m·h at k + j·h in every lane,
// or with perLane at k + lane + j·h (the top three stages, lanes neighbouring): compact index q
// stands for full index stride·q + residue.
template <bool perLane>
struct CompactTwiddles
{
    const Fft::Complex* twiddles;
    std::int32_t size;
    std::int32_t stride;
    std::int32_t residue;
    std::int32_t k;
    std::int32_t h;

    __attribute__ ((target ("avx512f"))) Split operator() (int j, int m) const
    {
        const std::int32_t step = size / (stride * m * h);
        const std::int32_t first = (stride * (k + j * h) + residue) * step;
        if constexpr (! perLane)
        {
            const Fft::Complex& w = twiddles[first];
            return { _mm512_set1_pd (w.re), _mm512_set1_pd (w.im * -1.0) };
        }
        // Doubles, not complex values, from the table's start: 2 · index.
        const __m256i at = _mm256_add_epi32 (_mm256_set1_epi32 (2 * first),
                                             _mm256_mullo_epi32 (_mm256_set_epi32 (7, 6, 5, 4, 3, 2, 1, 0),
                                                                 _mm256_set1_epi32 (2 * stride * step)));
        const auto* t = reinterpret_cast<const double*> (twiddles);
        const __m512d none = _mm512_setzero_pd();
        const __m512d re = _mm512_mask_i32gather_pd (none, 0xff, at, t, 8);
        const __m512d im = _mm512_mask_i32gather_pd (none, 0xff, at, t + 1, 8);
        return { re, _mm512_mul_pd (im, _mm512_set1_pd (-1.0)) };
    }
};

// The twiddles of stage length m·h at k + lane + j·h (k a multiple of 8), from the stage table's
// octets (the top three stages, where the lanes are neighbouring positions).
struct LaneTwiddles
{
    const double* octets;
    std::int32_t k;
    std::int32_t h;

    __attribute__ ((target ("avx512f"))) Split operator() (int j, int m) const
    {
        const double* w = octets + 2 * (m * h / 2 + k + j * h);
        return { _mm512_loadu_pd (w), _mm512_loadu_pd (w + 8) };
    }
};

// Up to three stages on the registers a[0 … 2^stages − 1], a[j] at distance j·h: the twiddle of
// a[j]'s butterfly in the stage of length m·h (m = 2, 4, 8) is tw (j mod m/2, m).
template <int stages, typename Twiddles>
__attribute__ ((target ("avx512f"))) inline void radixStages (Split* a, const Twiddles& tw)
{
    constexpr int count = 1 << stages;
    const Split w1 = tw (0, 2);
    for (int j = 0; j < count; j += 2)
        butterflySplit (a[j], a[j + 1], w1.re, w1.im);
    if constexpr (stages >= 2)
    {
        const Split w2a = tw (0, 4);
        const Split w2b = tw (1, 4);
        for (int j = 0; j < count; j += 4)
        {
            butterflySplit (a[j], a[j + 2], w2a.re, w2a.im);
            butterflySplit (a[j + 1], a[j + 3], w2b.re, w2b.im);
        }
    }
    if constexpr (stages == 3)
        for (int j = 0; j < 4; ++j)
        {
            const Split w3 = tw (j, 8);
            butterflySplit (a[j], a[j + 4], w3.re, w3.im);
        }
}

// The fill and the first three stages. With t = bitReverse[g] / 64 (g < size / 64, so t is g
// with its bits reversed), position p = 8t + j + lane'·size/8 holds
// x[bitReverse[p]] = x[bitReverse[j]·size/8 + 8g + lane]: the eight lanes of value j load side by
// side, and all lanes share each stage's twiddle.
__attribute__ ((target ("avx512f"))) void filledFirstStagesSplit (const float* x, double* d, std::int32_t size,
                                                                 const std::int32_t* bitReverse,
                                                                 const Fft::Complex* twiddles)
{
    const std::int32_t eighth = size / 8;
    for (std::int32_t g = 0; g < size / 64; ++g)
    {
        Split a[8];
        for (int j = 0; j < 8; ++j)
        {
            a[j].re = _mm512_maskz_cvtps_pd (0xff, _mm256_loadu_ps (x + reversed3[j] * eighth + 8 * g));
            a[j].im = _mm512_setzero_pd();
        }
        radixStages<3> (a, UniformTwiddles { twiddles, size, 0, 1 });
        const std::int32_t t = bitReverse[g] / 64;
        for (int j = 0; j < 8; ++j)
        {
            _mm512_storeu_pd (d + 16 * (8 * t + j), a[j].re);
            _mm512_storeu_pd (d + 16 * (8 * t + j) + 8, a[j].im);
        }
    }
    _mm256_zeroupper();
}

// Stages of half-lengths h, 2h, 4h (as many as `stages`) below the top three, on `slots` slots;
// twiddlesAt (k) gives the twiddles of the butterflies at k.
template <int stages, typename TwiddlesAt>
__attribute__ ((target ("avx512f"))) void slotStagesSplit (double* d, std::int32_t slots, std::int32_t h,
                                                          const TwiddlesAt& twiddlesAt)
{
    constexpr int count = 1 << stages;
    const std::size_t apart = 16 * static_cast<std::size_t> (h);
    for (std::int32_t start = 0; start < slots; start += count * h)
        for (std::int32_t k = 0; k < h; ++k)
        {
            double* p = d + 16 * (start + k);
            Split a[count];
            for (int j = 0; j < count; ++j)
                a[j] = { _mm512_loadu_pd (p + j * apart), _mm512_loadu_pd (p + j * apart + 8) };
            radixStages<stages> (a, twiddlesAt (k));
            for (int j = 0; j < count; ++j)
            {
                _mm512_storeu_pd (p + j * apart, a[j].re);
                _mm512_storeu_pd (p + j * apart + 8, a[j].im);
            }
        }
    _mm256_zeroupper();
}

// Every stage of half-length h up to slots / 2, three per pass.
template <typename TwiddlesAt>
__attribute__ ((target ("avx512f"))) void allSlotStagesSplit (double* d, std::int32_t slots, std::int32_t h,
                                                             const TwiddlesAt& twiddlesAt)
{
    for (; 8 * h <= slots; h *= 8)
        slotStagesSplit<3> (d, slots, h, [&twiddlesAt, h] (std::int32_t k) { return twiddlesAt (k, h); });
    if (4 * h == slots)
        slotStagesSplit<2> (d, slots, h, [&twiddlesAt, h] (std::int32_t k) { return twiddlesAt (k, h); });
    else if (2 * h == slots)
        slotStagesSplit<1> (d, slots, h, [&twiddlesAt, h] (std::int32_t k) { return twiddlesAt (k, h); });
}

// u + v or u − v, v = x·w, as the needed index lies in the lower or the upper half of its block.
__attribute__ ((target ("avx512f"))) inline Split halfButterflySplit (Split u, Split x, __m512d wRe, __m512d wIm,
                                                                     bool upper)
{
    butterflySplit (u, x, wRe, wIm);
    return upper ? x : u;
}

__attribute__ ((target ("avx512f"))) inline void storeSlot (double* d, std::int32_t slot, const Split& value)
{
    _mm512_storeu_pd (d + 16 * slot, value.re);
    _mm512_storeu_pd (d + 16 * slot + 8, value.im);
}

// Register r becomes lane r of every input register, in order.
__attribute__ ((target ("avx512f"))) inline void transpose8 (__m512d (&r)[8])
{
    const __mmask8 all = 0xff;
    __m512d t[8];
    for (int i = 0; i < 8; i += 2)
    {
        t[i] = _mm512_maskz_unpacklo_pd (all, r[i], r[i + 1]);     // r[i][0] r[i+1][0] | r[i][2] r[i+1][2] | …
        t[i + 1] = _mm512_maskz_unpackhi_pd (all, r[i], r[i + 1]); // r[i][1] r[i+1][1] | r[i][3] r[i+1][3] | …
    }
    const __m512i low = _mm512_set_epi64 (13, 12, 5, 4, 9, 8, 1, 0);
    const __m512i high = _mm512_set_epi64 (15, 14, 7, 6, 11, 10, 3, 2);
    __m512d v[8];
    for (int i = 0; i < 8; i += 4)
        for (int o = 0; o < 2; ++o)
        {
            v[i + o] = _mm512_permutex2var_pd (t[i + o], low, t[i + o + 2]);      // columns o, o + 4
            v[i + o + 2] = _mm512_permutex2var_pd (t[i + o], high, t[i + o + 2]); // columns o + 2, o + 6
        }
    for (int c = 0; c < 4; ++c)
    {
        r[c] = _mm512_maskz_shuffle_f64x2 (all, v[c], v[c + 4], _MM_SHUFFLE (1, 0, 1, 0));
        r[c + 4] = _mm512_maskz_shuffle_f64x2 (all, v[c], v[c + 4], _MM_SHUFFLE (3, 2, 3, 2));
    }
}

// Slots base … base + 7 turned: a[J] holds the values whose top three bits are J, lane r those of
// slot base + r.
__attribute__ ((target ("avx512f"))) inline void turnedSlots (const double* d, std::int32_t base, Split (&a)[8])
{
    __m512d re[8];
    __m512d im[8];
    for (int r = 0; r < 8; ++r)
    {
        re[r] = _mm512_loadu_pd (d + 16 * (base + r));
        im[r] = _mm512_loadu_pd (d + 16 * (base + r) + 8);
    }
    transpose8 (re);
    transpose8 (im);
    // Lane e of a slot holds top bits reversed3[e].
    for (int e = 0; e < 8; ++e)
        a[reversed3[e]] = { re[e], im[e] };
}

// The forward's top three stages, the product with the spectrum and the pruned inverse's stages
// up to block length stride (2 or 4), per eight slots turned so that the lanes are neighbouring
// positions. After the forward, register J holds the natural-order values b + J·size/8
// (b = 8m + lane). Stride 4: for b < size / 4 the inverse's block of four at bitReverse[b] holds b,
// b + size / 2, b + size / 4, b + 3·size / 4, and its needed value is compact value
// bitReverse[b] / 4, the one for b + size / 8 the next. Stride 2: for b < size / 2 the block of two
// at bitReverse[b] holds b and b + size / 2, and its needed value is compact value
// bitReverse[b] / 2; for b + J·size/8 (J < 4) that is 0, 2, 1, 3 more. Compact values go in
// slots as the forward's. table and spectrum are octets.
__attribute__ ((target ("avx512f"))) void topStagesProductSplit (double* d, std::int32_t size,
                                                                const std::int32_t* bitReverse, const double* table,
                                                                const Fft::Complex* twiddles, const double* spectrum,
                                                                std::int32_t stride, std::int32_t residue, double* compact)
{
    const std::int32_t h = size / 8;
    const Fft::Complex& t0 = twiddles[0];
    const Fft::Complex& t2 = twiddles[(residue & 1) * (size / 4)];
    const __m512d w1Re = _mm512_set1_pd (t0.re);
    const __m512d w1Im = _mm512_set1_pd (t0.im * -1.0);
    const __m512d w2Re = _mm512_set1_pd (t2.re);
    const __m512d w2Im = _mm512_set1_pd (t2.im * -1.0);
    const bool upper1 = (residue & 1) != 0;
    const bool upper2 = residue >= 2;
    for (std::int32_t base = 0; base < h; base += 8)
    {
        Split a[8];
        turnedSlots (d, base, a);
        radixStages<3> (a, LaneTwiddles { table, base, h });
        for (int j = 0; j < 8; ++j)
        {
            const double* sp = spectrum + 2 * (base + j * h);
            const __m512d hRe = _mm512_loadu_pd (sp);
            const __m512d hIm = _mm512_loadu_pd (sp + 8);
            a[j] = { _mm512_sub_pd (_mm512_mul_pd (a[j].re, hRe), _mm512_mul_pd (a[j].im, hIm)),
                     _mm512_add_pd (_mm512_mul_pd (a[j].re, hIm), _mm512_mul_pd (a[j].im, hRe)) };
        }
        // Lane r's compact index bitReverse[base + r] / stride is slot's plus its top bits
        // reversed3[r].
        const std::int32_t slot = bitReverse[base] / stride;
        if (stride == 2)
        {
            static constexpr int next[4] = { 0, 2, 1, 3 };
            for (int j = 0; j < 4; ++j)
                storeSlot (compact, slot + next[j], halfButterflySplit (a[j], a[j + 4], w1Re, w1Im, upper1));
            continue;
        }
        for (int o = 0; o < 2; ++o)
        {
            const Split e0 = halfButterflySplit (a[o], a[o + 4], w1Re, w1Im, upper1);
            const Split e1 = halfButterflySplit (a[o + 2], a[o + 6], w1Re, w1Im, upper1);
            storeSlot (compact, slot + o, halfButterflySplit (e0, e1, w2Re, w2Im, upper2));
        }
    }
    _mm256_zeroupper();
}

// The pruned inverse's remaining stages on the compact slots (m = size / stride values, slot s
// with the values at compact index s + lane'·m/8), then the real parts out[q] = value q.
__attribute__ ((target ("avx512f"))) void prunedInverseSplit (double* c, std::int32_t size, std::int32_t stride,
                                                             std::int32_t residue, const Fft::Complex* twiddles,
                                                             double* out)
{
    const std::int32_t m = size / stride;
    const std::int32_t slots = m / 8;
    allSlotStagesSplit (c, slots, 1, [twiddles, size, stride, residue] (std::int32_t k, std::int32_t h)
                        { return CompactTwiddles<false> { twiddles, size, stride, residue, k, h }; });
    for (std::int32_t base = 0; base < slots; base += 8)
    {
        Split a[8];
        turnedSlots (c, base, a);
        const CompactTwiddles<true> tw { twiddles, size, stride, residue, base, slots };
        const Split w1 = tw (0, 2);
        for (int j = 0; j < 8; j += 2)
            butterflySplit (a[j], a[j + 1], w1.re, w1.im);
        const Split w2a = tw (0, 4);
        const Split w2b = tw (1, 4);
        for (int j = 0; j < 8; j += 4)
        {
            butterflySplit (a[j], a[j + 2], w2a.re, w2a.im);
            butterflySplit (a[j + 1], a[j + 3], w2b.re, w2b.im);
        }
        // The last stage: real parts only, lower halves at q, upper at q + m / 2.
        for (int j = 0; j < 4; ++j)
        {
            const Split w = tw (j, 8);
            const __m512d vRe = _mm512_sub_pd (_mm512_mul_pd (a[j + 4].re, w.re), _mm512_mul_pd (a[j + 4].im, w.im));
            _mm512_storeu_pd (out + base + j * slots, _mm512_add_pd (a[j].re, vRe));
            _mm512_storeu_pd (out + base + j * slots + m / 2, _mm512_sub_pd (a[j].re, vRe));
        }
    }
    _mm256_zeroupper();
}

// Value k of the blocks q and q + 1 of `stride` values, block q in the low lane.
__attribute__ ((target ("avx"))) inline __m256d blockPair (const double* d, std::int32_t stride, std::int32_t q,
                                                          std::int32_t k)
{
    return _mm256_set_m128d (_mm_loadu_pd (d + 2 * ((q + 1) * stride + k)), _mm_loadu_pd (d + 2 * (q * stride + k)));
}

// u + v or u − v, as the needed index lies in the lower or the upper half of its block.
__attribute__ ((target ("avx"))) inline __m256d halfButterfly (__m256d u, __m256d v, bool upper)
{
    return upper ? _mm256_sub_pd (u, v) : _mm256_add_pd (u, v);
}

// The stages of inverseRealPartsReordered up to block length stride (2 or 4), for two blocks per
// register: each block's one needed value (index residue) lands in c[block], in order.
__attribute__ ((target ("avx"))) void prunedInverseFirstStagesAvx (double* d, std::int32_t size, std::int32_t stride,
                                                                  std::int32_t residue, const Fft::Complex* twiddles)
{
    const auto* t = reinterpret_cast<const double*> (twiddles);
    const __m256d conjugate = _mm256_set_pd (-1.0, 1.0, -1.0, 1.0);
    const __m128d t0 = _mm_loadu_pd (t);
    const __m256d w1 = _mm256_mul_pd (_mm256_set_m128d (t0, t0), conjugate);
    const std::int32_t blocks = size / stride;
    if (stride == 2)
    {
        for (std::int32_t q = 0; q < blocks; q += 2)
            _mm256_storeu_pd (d + 2 * q, halfButterfly (blockPair (d, stride, q, 0), twiddled (blockPair (d, stride, q, 1), w1), residue == 1));
    }
    else
    {
        const __m128d t2 = _mm_loadu_pd (t + 2 * ((residue & 1) * (size / 4)));
        const __m256d w2 = _mm256_mul_pd (_mm256_set_m128d (t2, t2), conjugate);
        const bool upper1 = (residue & 1) != 0;
        const bool upper2 = residue >= 2;
        for (std::int32_t q = 0; q < blocks; q += 2)
        {
            const __m256d e0 = halfButterfly (blockPair (d, stride, q, 0), twiddled (blockPair (d, stride, q, 1), w1), upper1);
            const __m256d e1 = halfButterfly (blockPair (d, stride, q, 2), twiddled (blockPair (d, stride, q, 3), w1), upper1);
            _mm256_storeu_pd (d + 2 * q, halfButterfly (e0, twiddled (e1, w2), upper2));
        }
    }
}

// The stages of inverseRealPartsReordered from block length 2·stride on, over the values of
// residue class `residue` gathered at c[0 … m − 1] (m = size / stride): compact block length h·2
// stands for full block length stride·h·2, and compact index q within a block for full index
// stride·q + residue, hence the twiddle (stride·q + residue)·(size / full length).
__attribute__ ((target ("avx"))) void prunedInverseStagesAvx (double* c, std::int32_t m, std::int32_t size,
                                                             std::int32_t stride, std::int32_t residue,
                                                             const Fft::Complex* twiddles, double* out)
{
    const auto* t = reinterpret_cast<const double*> (twiddles);
    const __m256d conjugate = _mm256_set_pd (-1.0, 1.0, -1.0, 1.0);

    // Compact half-length 1: one butterfly per block of two, two blocks per register.
    {
        const std::int32_t step = size / (2 * stride);
        const __m128d w0 = _mm_loadu_pd (t + 2 * (residue * step));
        const __m256d w = _mm256_mul_pd (_mm256_set_m128d (w0, w0), conjugate);
        for (std::int32_t s = 0; s < m; s += 4)
        {
            double* p = c + 2 * s;
            const __m256d a = _mm256_loadu_pd (p);
            const __m256d b = _mm256_loadu_pd (p + 4);
            const __m256d u = _mm256_permute2f128_pd (a, b, 0x20);
            const __m256d v = twiddled (_mm256_permute2f128_pd (a, b, 0x31), w);
            const __m256d lower = _mm256_add_pd (u, v);
            const __m256d upper = _mm256_sub_pd (u, v);
            _mm256_storeu_pd (p, _mm256_permute2f128_pd (lower, upper, 0x20));
            _mm256_storeu_pd (p + 4, _mm256_permute2f128_pd (lower, upper, 0x31));
        }
    }

    std::int32_t half = 2;
    for (; 2 * half < m; half <<= 1)
    {
        const std::int32_t step = size / (2 * half * stride);
        for (std::int32_t s = 0; s < m; s += 2 * half)
        {
            double* lower = c + 2 * s;
            double* upper = lower + 2 * half;
            for (std::int32_t q = 0; q < half; q += 2)
            {
                const __m256d u = _mm256_loadu_pd (lower + 2 * q);
                const __m256d v = twiddled (_mm256_loadu_pd (upper + 2 * q),
                                            twiddlePair (t, (stride * q + residue) * step, stride * step, conjugate));
                _mm256_storeu_pd (lower + 2 * q, _mm256_add_pd (u, v));
                _mm256_storeu_pd (upper + 2 * q, _mm256_sub_pd (u, v));
            }
        }
    }

    // The last stage (full length size): real parts only, lower halves at out[q], upper at
    // out[q + half].
    for (std::int32_t q = 0; q < half; q += 2)
    {
        const __m256d u = _mm256_loadu_pd (c + 2 * q);
        const __m256d v = twiddled (_mm256_loadu_pd (c + 2 * (q + half)),
                                    twiddlePair (t, stride * q + residue, stride, conjugate));
        const __m256d lower = _mm256_add_pd (u, v);
        const __m256d upper = _mm256_sub_pd (u, v);
        _mm_storeu_pd (out + q, _mm_unpacklo_pd (_mm256_castpd256_pd128 (lower), _mm256_extractf128_pd (lower, 1)));
        _mm_storeu_pd (out + q + half,
                       _mm_unpacklo_pd (_mm256_castpd256_pd128 (upper), _mm256_extractf128_pd (upper, 1)));
    }
    _mm256_zeroupper();
}
#endif

// product[k] = block[bitReverse[k]] · spectrum[k], the complex product of the scalar form.
void reorderedProduct (const Fft::Complex* block, const std::int32_t* bitReverse, const Fft::Complex* spectrum,
                       Fft::Complex* product, std::int32_t count)
{
    for (std::int32_t k = 0; k < count; ++k)
    {
        const auto& x = block[bitReverse[k]];
        const auto& h = spectrum[k];
        product[k] = { x.re * h.re - x.im * h.im, x.re * h.im + x.im * h.re };
    }
}

#if QUORVEL_AVX
// Two products per register, with twiddled's operations.
__attribute__ ((target ("avx"))) void reorderedProductAvx (const Fft::Complex* block, const std::int32_t* bitReverse,
                                                          const Fft::Complex* spectrum, Fft::Complex* product,
                                                          std::int32_t count)
{
    const auto* b = reinterpret_cast<const double*> (block);
    std::int32_t k = 0;
    for (; k + 2 <= count; k += 2)
    {
        const __m256d x = _mm256_set_m128d (_mm_loadu_pd (b + 2 * bitReverse[k + 1]), _mm_loadu_pd (b + 2 * bitReverse[k]));
        _mm256_storeu_pd (reinterpret_cast<double*> (product + k),
                          twiddled (x, _mm256_loadu_pd (reinterpret_cast<const double*> (spectrum + k))));
    }
    _mm256_zeroupper();
    reorderedProduct (block, bitReverse + k, spectrum + k, product + k, count - k);
}
#endif
} // namespace

Fft::Fft (std::int32_t order)
    : size (std::int32_t { 1 } << order)
{
    const auto half = static_cast<std::size_t> (size / 2);
    twiddles.resize (half);
    for (std::size_t j = 0; j < half; ++j)
    {
        const double theta = (static_cast<double> (j) * -twoPi) / static_cast<double> (size);
        twiddles[j] = { std::cos (theta), std::sin (theta) };
    }

    bitReverse.resize (static_cast<std::size_t> (size));
    for (std::int32_t j = 0; j < size; ++j)
    {
        std::int32_t r = 0;
        for (std::int32_t k = 0; k < order; ++k)
            if ((j >> k) & 1)
                r |= std::int32_t { 1 } << (order - 1 - k);
        bitReverse[static_cast<std::size_t> (j)] = r;
    }

    stageTwiddles.resize (half > 0 ? 2 * half - 1 : 0);
    for (std::int32_t len = 2; len <= size; len <<= 1)
        for (std::int32_t k = 0; k < len / 2; ++k)
            stageTwiddles[static_cast<std::size_t> (len / 2 - 1 + k)] = twiddles[static_cast<std::size_t> (k * (size / len))];
}

void Fft::forward (Complex* data) const noexcept
{
    transform (data, false);
}

void Fft::inverse (Complex* data) const noexcept
{
    transform (data, true);
    const double scale = 1.0 / static_cast<double> (size);
    for (std::int32_t i = 0; i < size; ++i)
    {
        data[i].re *= scale;
        data[i].im *= scale;
    }
}

void Fft::transform (Complex* data, bool inverse) const noexcept
{
    for (std::int32_t i = 0; i < size; ++i)
    {
        const std::int32_t r = bitReverse[static_cast<std::size_t> (i)];
        if (i < r)
            std::swap (data[i], data[r]);
    }
    transformReordered (data, inverse);
}

void Fft::transformReordered (Complex* data, bool inverse) const noexcept
{
    const double sign = inverse ? -1.0 : 1.0;
#if QUORVEL_AVX
    if (size >= 8 && availableInstructionSet() == InstructionSet::avx512)
    {
        if (inverse)
            butterfliesAvx512<true> (data, size, stageTwiddles.data());
        else
            butterfliesAvx512<false> (data, size, stageTwiddles.data());
        return;
    }
    if (availableInstructionSet() != InstructionSet::baseline)
    {
        butterfliesAvx (data, size, twiddles.data(), sign);
        return;
    }
#endif
    for (std::int32_t len = 2; len <= size; len <<= 1)
    {
        const std::int32_t step = size / len;
        const std::int32_t half = len / 2;
        for (std::int32_t s = 0; s < size; s += len)
        {
            Complex* lower = data + s;
            Complex* upper = data + s + half;
            for (std::int32_t k = 0; k < half; ++k)
            {
                const Complex& t = twiddles[static_cast<std::size_t> (k * step)];
                const double wRe = t.re;
                const double wIm = t.im * sign;
                const Complex u = lower[k];
                const Complex x = upper[k];
                const double vRe = x.re * wRe - x.im * wIm;
                const double vIm = x.re * wIm + x.im * wRe;
                lower[k] = { u.re + vRe, u.im + vIm };
                upper[k] = { u.re - vRe, u.im - vIm };
            }
        }
    }
}

void Fft::inverseRealPartsReordered (Complex* data, std::int32_t stride, std::int32_t residue, double* out) const noexcept
{
    const std::int32_t m = stride > 0 ? size / stride : 0;
#if QUORVEL_AVX
    if (stride >= 2 && m >= 8 && availableInstructionSet() != InstructionSet::baseline)
    {
        // Stages up to block length stride: each block needs only its value at residue modulo the
        // length, one half of one butterfly. Then every later stage needs only the values of the
        // residue class, gathered in front.
        if (stride <= 4)
            prunedInverseFirstStagesAvx (reinterpret_cast<double*> (data), size, stride, residue, twiddles.data());
        else
        {
            firstStagesOfResidue (data, stride, residue);
            for (std::int32_t q = 0; q < m; ++q)
                data[q] = data[q * stride + residue];
        }
        prunedInverseStagesAvx (reinterpret_cast<double*> (data), m, size, stride, residue, twiddles.data(), out);
        return;
    }
#endif
    transformReordered (data, true);
    for (std::int32_t j = 0; j < m; ++j)
        out[j] = data[residue + j * stride].re;
}

Fft::ConvolutionSpectrum Fft::convolutionSpectrum (const std::vector<Complex>& spectrum, std::int32_t stride) const
{
    ConvolutionSpectrum result;
    result.stride = stride;
#if QUORVEL_AVX
    result.fused = (stride == 2 || stride == 4) && size / stride >= 64
                   && availableInstructionSet() == InstructionSet::avx512;
#endif
    if (result.fused)
    {
        result.productValues = static_cast<std::size_t> (size / stride);
        result.octets = octets (spectrum.data(), spectrum.size(), 0);
        result.stageTwiddleOctets = octets (stageTwiddles.data(), stageTwiddles.size(), 1);
        return result;
    }
    result.productValues = static_cast<std::size_t> (size);
    result.reordered.resize (spectrum.size());
    for (std::size_t k = 0; k < spectrum.size(); ++k)
        result.reordered[k] = spectrum[static_cast<std::size_t> (bitReverse[k])];
    return result;
}

void Fft::convolvedRealParts (const float* x, const ConvolutionSpectrum& spectrum, std::int32_t residue,
                              Complex* block, Complex* product, double* out) const noexcept
{
#if QUORVEL_AVX
    if (spectrum.fused)
    {
        auto* d = reinterpret_cast<double*> (block);
        filledFirstStagesSplit (x, d, size, bitReverse.data(), twiddles.data());
        // The stages from half-length 8 up to size / 16; the top three go with the product.
        const Complex* const t = twiddles.data();
        allSlotStagesSplit (d, size / 8, 8, [t, s = size] (std::int32_t k, std::int32_t h)
                            { return UniformTwiddles { t, s, k, h }; });
        auto* compact = reinterpret_cast<double*> (product);
        topStagesProductSplit (d, size, bitReverse.data(), spectrum.stageTwiddleOctets.data(), t, spectrum.octets.data(),
                               spectrum.stride, residue, compact);
        prunedInverseSplit (compact, size, spectrum.stride, residue, t, out);
        return;
    }
#endif
    for (std::int32_t k = 0; k < size; ++k)
        block[k] = { static_cast<double> (x[bitReverse[static_cast<std::size_t> (k)]]), 0.0 };
    transformReordered (block, false);
#if QUORVEL_AVX
    if (availableInstructionSet() != InstructionSet::baseline)
        reorderedProductAvx (block, bitReverse.data(), spectrum.reordered.data(), product, size);
    else
#endif
        reorderedProduct (block, bitReverse.data(), spectrum.reordered.data(), product, size);
    inverseRealPartsReordered (product, spectrum.stride, residue, out);
}

void Fft::firstStagesOfResidue (Complex* data, std::int32_t stride, std::int32_t residue) const noexcept
{
    for (std::int32_t len = 2; len <= stride; len <<= 1)
    {
        const std::int32_t half = len / 2;
        const std::int32_t step = size / len;
        const std::int32_t wanted = residue & (len - 1);
        const std::int32_t k = wanted & (half - 1);
        const Complex& t = twiddles[static_cast<std::size_t> (k * step)];
        const double wRe = t.re;
        const double wIm = t.im * -1.0;
        const bool upper = wanted >= half;
        for (std::int32_t s = 0; s < size; s += len)
        {
            const Complex u = data[s + k];
            const Complex x = data[s + k + half];
            const double vRe = x.re * wRe - x.im * wIm;
            const double vIm = x.re * wIm + x.im * wRe;
            if (upper)
                data[s + k + half] = { u.re - vRe, u.im - vIm };
            else
                data[s + k] = { u.re + vRe, u.im + vIm };
        }
    }
}

} // namespace quorvel
