#include "engine/Fft.h"

#include "engine/InstructionSet.h"

#include <cmath>
#include <utility>

namespace quorvel {

namespace {
constexpr double twoPi = 6.283185307179586;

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
