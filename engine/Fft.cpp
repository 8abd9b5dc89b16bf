#include "engine/Fft.h"

#include <cmath>
#include <utility>

namespace quorvel {

namespace {
constexpr double twoPi = 6.283185307179586;
}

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

    const double sign = inverse ? -1.0 : 1.0;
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

} // namespace quorvel
