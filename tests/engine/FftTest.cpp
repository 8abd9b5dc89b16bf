/*
 * Checks the Fft class two ways: against a long-double direct DFT within tolerances, and bit for
 * bit against plainTransform, a textbook radix-2 loop over the object's own bit-reverse and
 * twiddle tables. forward matches the DFT with a negative exponent, inverse matches the positive
 * one divided by n, and transform runs the unscaled butterflies. The reordered transform, the
 * pruned inverse that keeps the real parts of one residue class, and the fused convolution are
 * each compared with memcmp. Where the tests loop over them, this runs under the baseline, AVX and
 * AVX-512 instruction sets.
 */
#include "engine/Fft.h"
#include "engine/InstructionSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace quorvel {
namespace {

using Complex = Fft::Complex;

std::vector<Complex> randomValues (std::size_t n, std::uint32_t seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    std::vector<Complex> values (n);
    for (auto& v : values)
        v = { uniform (generator), uniform (generator) };
    return values;
}

std::vector<Complex> directDft (const std::vector<Complex>& x, double sign)
{
    const auto n = x.size();
    std::vector<Complex> out (n);
    for (std::size_t k = 0; k < n; ++k)
    {
        long double re = 0, im = 0;
        for (std::size_t j = 0; j < n; ++j)
        {
            // Reducing k·j mod n keeps the angle below 2π, so the long-double sin and cos stay
            // accurate for large products.
            const long double angle = sign * 2.0L * 3.14159265358979323846264338327950288L
                                      * static_cast<long double> ((k * j) % n) / static_cast<long double> (n);
            re += x[j].re * std::cos (angle) - x[j].im * std::sin (angle);
            im += x[j].re * std::sin (angle) + x[j].im * std::cos (angle);
        }
        out[k] = { static_cast<double> (re), static_cast<double> (im) };
    }
    return out;
}

class FftAgainstDirectDft : public ::testing::TestWithParam<int>
{
};

TEST_P (FftAgainstDirectDft, ForwardAndInverseMatchTheDefinition)
{
    const int order = GetParam();
    const Fft fft (order);
    const auto n = static_cast<std::size_t> (1) << order;
    ASSERT_EQ (fft.getSize(), static_cast<std::int32_t> (n));

    const auto input = randomValues (n, 17u + static_cast<std::uint32_t> (order));
    const auto expectedForward = directDft (input, -1.0);

    auto data = input;
    fft.forward (data.data());
    for (std::size_t k = 0; k < n; ++k)
    {
        // The tolerance grows with n, since each bin sums n terms.
        EXPECT_NEAR (data[k].re, expectedForward[k].re, 1e-12 * static_cast<double> (n)) << "bin " << k;
        EXPECT_NEAR (data[k].im, expectedForward[k].im, 1e-12 * static_cast<double> (n)) << "bin " << k;
    }

    auto inverted = input;
    fft.inverse (inverted.data());
    auto expectedInverse = directDft (input, 1.0);
    for (std::size_t k = 0; k < n; ++k)
    {
        // inverse includes the 1/n scaling that the direct sum with a positive sign lacks.
        EXPECT_NEAR (inverted[k].re, expectedInverse[k].re / static_cast<double> (n), 1e-13);
        EXPECT_NEAR (inverted[k].im, expectedInverse[k].im / static_cast<double> (n), 1e-13);
    }

    // forward followed by inverse must return the input.
    fft.inverse (data.data());
    for (std::size_t k = 0; k < n; ++k)
    {
        EXPECT_NEAR (data[k].re, input[k].re, 1e-13);
        EXPECT_NEAR (data[k].im, input[k].im, 1e-13);
    }
}

// Orders 0..7 are sizes 1..128; order 0 is a one-point transform.
INSTANTIATE_TEST_SUITE_P (SmallOrders, FftAgainstDirectDft, ::testing::Values (0, 1, 2, 3, 4, 5, 6, 7));

TEST (Fft, OrderOneIsSumAndDifference)
{
    const Fft fft (1);
    std::vector<Complex> data { { 3.0, 1.0 }, { 5.0, -2.0 } };
    fft.forward (data.data());
    // Sum and difference: (3+i)+(5−2i) = 8−i and (3+i)−(5−2i) = −2+3i.
    EXPECT_EQ (data[0].re, 8.0);
    EXPECT_EQ (data[0].im, -1.0);
    EXPECT_EQ (data[1].re, -2.0);
    EXPECT_EQ (data[1].im, 3.0);
    fft.inverse (data.data());
    // The inverse divides by 2, which brings back 3+i and 5−2i.
    EXPECT_EQ (data[0].re, 3.0);
    EXPECT_EQ (data[1].im, -2.0);
}

TEST (Fft, OrderTwelveTables)
{
    const Fft fft (12);
    // One twiddle per butterfly offset gives n/2 = 2048 for n = 4096.
    EXPECT_EQ (fft.getTwiddles().size(), 2048u);
    // In 12 bits, index 1 reverses to 2048 and back, and 4095 (all ones) maps to itself.
    EXPECT_EQ (fft.getBitReverse()[1], 2048);
    EXPECT_EQ (fft.getBitReverse()[2048], 1);
    EXPECT_EQ (fft.getBitReverse()[4095], 4095);
}

TEST (Fft, ComplexExponentialLandsInItsBin)
{
    const Fft fft (8);
    const std::size_t n = 256, m = 37;
    std::vector<Complex> data (n);
    for (std::size_t j = 0; j < n; ++j)
    {
        // 37 whole turns over 256 samples with a positive exponent, so the forward transform puts
        // the full 256 into bin 37.
        const double angle = 6.283185307179586 * static_cast<double> (m * j) / static_cast<double> (n);
        data[j] = { std::cos (angle), std::sin (angle) };
    }
    fft.forward (data.data());
    for (std::size_t k = 0; k < n; ++k)
    {
        EXPECT_NEAR (data[k].re, k == m ? 256.0 : 0.0, 1e-9);
        EXPECT_NEAR (data[k].im, 0.0, 1e-9);
    }
}

// The textbook loop over the object's own tables, one butterfly at a time.
void plainTransform (const Fft& fft, std::vector<Complex>& data, bool inverse)
{
    const auto size = static_cast<std::size_t> (fft.getSize());
    for (std::size_t i = 0; i < size; ++i)
    {
        const auto r = static_cast<std::size_t> (fft.getBitReverse()[i]);
        // Swapping only when i < r exchanges each pair once; a second swap would undo the first.
        if (i < r)
            std::swap (data[i], data[r]);
    }
    const double sign = inverse ? -1.0 : 1.0;
    for (std::size_t len = 2; len <= size; len <<= 1)
        for (std::size_t s = 0; s < size; s += len)
            for (std::size_t k = 0; k < len / 2; ++k)
            {
                // Stage len uses every (size/len)-th entry of the n/2 table: for size 8 and len 4,
                // entries 0 and 2.
                const Complex w = fft.getTwiddles()[k * (size / len)];
                // The inverse conjugates each twiddle by negating its imaginary part, and no 1/n
                // scaling is applied here.
                const double wIm = w.im * sign;
                const Complex u = data[s + k];
                const Complex x = data[s + k + len / 2];
                const double vRe = x.re * w.re - x.im * wIm;
                const double vIm = x.re * wIm + x.im * w.re;
                data[s + k] = { u.re + vRe, u.im + vIm };
                data[s + k + len / 2] = { u.re - vRe, u.im - vIm };
            }
}

// Other code compares results bit for bit, so however the butterflies are scheduled, every
// value must come out exactly as from the plain loop, signed zeros and infinities included.
TEST (Fft, TransformGivesThePlainButterflyLoopsBits)
{
    // Orders 0..13 are sizes 1..8192.
    for (int order = 0; order <= 13; ++order)
    {
        const Fft fft (order);
        const auto n = static_cast<std::size_t> (fft.getSize());
        auto input = randomValues (n, 99u + static_cast<std::uint32_t> (order));
        // Zero imaginary parts on every third value, a negative zero at the end and an infinity at
        // index 5 bring signed zeros, infinities and NaNs into the butterflies, where any change
        // in the order of operations could alter bits.
        for (std::size_t k = 0; k < n; k += 3)
            input[k].im = 0.0;
        input[n - 1].re = -0.0;
        // Index 5 exists only from n = 8 on.
        if (n >= 8)
            input[5].re = std::numeric_limits<double>::infinity();
        for (const bool inverse : { false, true })
        {
            auto expected = input;
            plainTransform (fft, expected, inverse);
            auto actual = input;
            fft.transform (actual.data(), inverse);
            // memcmp compares raw bytes, so NaN bits and the signs of zeros must match too, which
            // == on doubles would not check.
            EXPECT_EQ (std::memcmp (actual.data(), expected.data(), n * sizeof (Complex)), 0)
                << "order " << order << (inverse ? " inverse" : " forward");

            // The caller's own reordering followed by the butterflies alone: the same bits.
            std::vector<Complex> reordered (n);
            // Bit reversal is its own inverse, so gathering input[bitReverse[k]] gives the same
            // order as the swap loop.
            for (std::size_t k = 0; k < n; ++k)
                reordered[k] = input[static_cast<std::size_t> (fft.getBitReverse()[k])];
            fft.transformReordered (reordered.data(), inverse);
            EXPECT_EQ (std::memcmp (reordered.data(), expected.data(), n * sizeof (Complex)), 0)
                << "order " << order << (inverse ? " inverse" : " forward") << " reordered";
        }
    }
}

// The limiter keeps only the real parts of every L-th inverse value; the pruned inverse must give
// exactly those bits, whichever butterflies the full transform runs on.
TEST (Fft, PrunedInverseGivesTheFullInversesRealPartsBitForBit)
{
    for (const InstructionSet set : { InstructionSet::baseline, InstructionSet::avx, InstructionSet::avx512 })
    {
        // Each InstructionSetCap lives for one pass of the loop over sets.
        const InstructionSetCap cap (set);
        for (const int order : { 1, 3, 4, 5, 12, 13 })
        {
            const Fft fft (order);
            const auto n = static_cast<std::size_t> (fft.getSize());
            const auto input = randomValues (n, 7u + static_cast<std::uint32_t> (order));
            auto expected = input;
            // transformReordered runs on the input as it stands, without reordering, and the
            // pruned call below gets the same values, so both sides start alike.
            fft.transformReordered (expected.data(), true);
            // Strides larger than n run no residue: for order 1 (n = 2), strides 4 and 8 are
            // skipped.
            for (const std::int32_t stride : { 1, 2, 4, 8 })
                for (std::int32_t residue = 0; residue < stride && stride <= fft.getSize(); ++residue)
                {
                    // A fresh copy for each residue keeps whatever the call does to its buffer
                    // from reaching the next residue.
                    auto scratch = input;
                    std::vector<double> actual (n / static_cast<std::size_t> (stride));
                    fft.inverseRealPartsReordered (scratch.data(), stride, residue, actual.data());
                    for (std::size_t j = 0; j < actual.size(); ++j)
                    {
                        // Output j is inverse value residue + j·stride: for n = 8, stride 4 and
                        // residue 1, those are values 1 and 5.
                        const auto k = static_cast<std::size_t> (residue) + j * static_cast<std::size_t> (stride);
                        EXPECT_EQ (std::memcmp (&actual[j], &expected[k].re, sizeof (double)), 0)
                            << "order " << order << " stride " << stride << " residue " << residue << " index " << k;
                    }
                }
        }
    }
}

// The limiter's smoothing runs the forward of real values, the product with a kernel's spectrum
// and the inverse's real parts of one residue class as one fused piece on wide processors; each
// kept value must still be exactly what the plain loops give.
TEST (Fft, ConvolvedRealPartsGiveThePlainLoopsBits)
{
    for (const int order : { 1, 3, 6, 7, 8, 9, 12, 13 })
    {
        const Fft fft (order);
        const auto n = static_cast<std::size_t> (fft.getSize());
        std::mt19937 generator (40u + static_cast<std::uint32_t> (order));
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        std::vector<float> x (n);
        for (auto& v : x)
            v = uniform (generator);
        x[0] = 0.0f;
        x[n - 1] = -0.0f;
        // The random complex spectrum has no symmetry, so the inverse has nonzero imaginary parts,
        // which are not checked here.
        const auto spectrum = randomValues (n, 60u + static_cast<std::uint32_t> (order));

        std::vector<Complex> expected (n);
        for (std::size_t k = 0; k < n; ++k)
            expected[k] = { static_cast<double> (x[k]), 0.0 };
        // The reference is the forward transform of the real input, a pointwise complex product
        // with the spectrum, then an unscaled inverse, all through plainTransform.
        plainTransform (fft, expected, false);
        for (std::size_t k = 0; k < n; ++k)
        {
            const Complex a = expected[k];
            const Complex h = spectrum[k];
            expected[k] = { a.re * h.re - a.im * h.im, a.re * h.im + a.im * h.re };
        }
        plainTransform (fft, expected, true);

        for (const InstructionSet set : { InstructionSet::baseline, InstructionSet::avx, InstructionSet::avx512 })
        {
            const InstructionSetCap cap (set);
            for (const std::int32_t stride : { 1, 2, 4, 8 })
            {
                // Prepared once per stride and reused for every residue of that stride.
                const auto prepared = fft.convolutionSpectrum (spectrum, stride);
                for (std::int32_t residue = 0; residue < stride && stride <= fft.getSize(); ++residue)
                {
                    // block and product are scratch buffers, and product starts as a copy of the
                    // prepared values.
                    std::vector<Complex> block (n), product (prepared.productValues);
                    std::vector<double> actual (n / static_cast<std::size_t> (stride));
                    fft.convolvedRealParts (x.data(), prepared, residue, block.data(), product.data(), actual.data());
                    for (std::size_t j = 0; j < actual.size(); ++j)
                    {
                        const auto k = static_cast<std::size_t> (residue) + j * static_cast<std::size_t> (stride);
                        // ASSERT stops at the first differing value, so a single fault does not
                        // flood the output.
                        ASSERT_EQ (std::memcmp (&actual[j], &expected[k].re, sizeof (double)), 0)
                            << "order " << order << " set " << static_cast<int> (set) << " stride " << stride
                            << " residue " << residue << " index " << k;
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace quorvel
