/*
 * Builds the oversampling filter: a sinc low-pass for factor L with 20·L+1 taps, shaped by a
 * Kaiser window with beta 5 and scaled so its taps sum to L. It then splits the kernel into L
 * reversed polyphase branches for direct convolution.
 */
#include "engine/PolyphaseInterpolation.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr double pi = 3.141592653589793;

} // namespace

// Examples: 44.1 and 48 kHz give 4, while 96 kHz gives 2.
std::int32_t oversamplingFactor (double sampleRate)
{
    return sampleRate <= 48000.0 ? 4 : 2;
}

// Sums the power series of (x²/4)^k/(k!)², updating each term from the last. It stops at term 63
// or when a term falls below 1e-17 of the sum.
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
        // Tap 10·L is the centre, and the sinc crosses zero every L taps.
        const double t = static_cast<double> (n - 10 * factor) / l;
        const double s = t == 0.0 ? 1.0 : std::sin (pi * t) / (pi * t);
        // v runs from -1 at the first tap to +1 at the last.
        const double v = 2.0 * static_cast<double> (n) / (20.0 * l) - 1.0;
        const double window = besselI0 (5.0 * std::sqrt (std::max (0.0, 1.0 - v * v))) / windowNorm;
        const double h = window * (s / l);
        kernel[static_cast<std::size_t> (n)] = h;
        sum += h;
    }
    // Renormalised so the taps sum exactly to L whatever the windowing left.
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
        // Branch p takes taps p, p+L and so on, so with 20·L+1 taps branch 0 gets the one extra
        // tap.
        for (std::size_t n = p; n < kernel.size(); n += step)
            branches[p].push_back (kernel[n]);
        std::reverse (branches[p].begin(), branches[p].end());
    }
    return branches;
}

bool fitsInterpolationKernel (std::int32_t factor, const std::vector<double>& kernel)
{
    return factor >= 1 && kernel.size() == 20 * static_cast<std::size_t> (factor) + 1;
}

} // namespace quorvel
