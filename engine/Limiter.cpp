#include "engine/Limiter.h"

#include "engine/ChannelFanOut.h"
#include "engine/Fft.h"
#include "engine/TruePeak.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr double twoPi = 6.283185307179586;
constexpr std::size_t interpolationBlock = 256;

// Truncation of a non-negative count; odd rates (negative, NaN, huge) must not be undefined.
std::uint64_t truncateToCount (double value)
{
    if (! (value > 0.0))
        return 0;
    if (value >= 4.0e18)
        return static_cast<std::uint64_t> (4.0e18);
    return static_cast<std::uint64_t> (value);
}

} // namespace

void channelOversampledEnvelope (const std::vector<float>& samples, std::int32_t factor,
                                 const std::vector<double>& kernel, std::vector<float>& out)
{
    const std::size_t n = samples.size();
    const auto l = static_cast<std::size_t> (factor);
    const auto branches = makePolyphaseBranches (kernel, factor);

    std::vector<double> extended (n + 20, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        extended[i + 10] = static_cast<double> (samples[i]);

    // Many outputs of one branch at a time: each output's sum keeps its own tap order.
    double sums[interpolationBlock];
    for (std::size_t start = 0; start < n; start += interpolationBlock)
    {
        const std::size_t count = std::min (interpolationBlock, n - start);
        for (std::size_t p = 0; p < l; ++p)
        {
            const auto& branch = branches[p];
            const std::size_t taps = branch.size();
            const double* base = extended.data() + start + 21 - taps;
            for (std::size_t b = 0; b < count; ++b)
                sums[b] = 0.0;
            for (std::size_t j = 0; j < taps; ++j)
            {
                const double tap = branch[j];
                const double* x = base + j;
                for (std::size_t b = 0; b < count; ++b)
                    sums[b] = sums[b] + x[b] * tap;
            }
            float* o = out.data() + start * l + p;
            for (std::size_t b = 0; b < count; ++b)
                o[b * l] = static_cast<float> (std::abs (sums[b]));
        }
    }
}

void envelopeTask (const EnvelopeContext& context, std::int32_t channel)
{
    auto& envelope = context.envelopes[static_cast<std::size_t> (channel)];
    envelope.assign (context.total, 0.0f);
    channelOversampledEnvelope (context.audio.channels[static_cast<std::size_t> (channel)], context.factor,
                                context.kernel, envelope);
}

void forEachChannelEnvelope (std::int32_t channelCount, const EnvelopeContext& context)
{
    forEachChannel (channelCount, [&context] (std::int32_t channel) { envelopeTask (context, channel); });
}

std::vector<float> oversampledPeakEnvelope (const Audio& audio, std::int32_t factor)
{
    if (audio.channels.empty())
        return {};

    const auto kernel = makeInterpolationKernel (factor);
    const std::size_t total = static_cast<std::size_t> (factor) * sampleCount (audio);
    std::vector<std::vector<float>> envelopes (audio.channels.size());
    const EnvelopeContext context { envelopes, total, audio, factor, kernel };
    forEachChannelEnvelope (static_cast<std::int32_t> (audio.channels.size()), context);

    auto result = std::move (envelopes[0]);
    for (std::size_t c = 1; c < envelopes.size(); ++c)
    {
        auto& other = envelopes[c];
        for (std::size_t k = 0; k < total; ++k)
            if (other[k] > result[k])
                result[k] = other[k];
        std::vector<float>().swap (other);
    }
    return result;
}

std::vector<float> slidingMinimum (const std::vector<float>& values, std::uint64_t radius)
{
    const std::size_t n = values.size();
    std::vector<float> out (n);
    if (n == 0)
        return out;

    // Monotonic queue of indexes in a ring; it never holds more than min(n, 2R + 1) of them.
    const std::size_t span = radius >= n ? n : static_cast<std::size_t> (2 * radius + 1);
    std::size_t capacity = 1;
    while (capacity < span + 1)
        capacity <<= 1;
    const std::size_t mask = capacity - 1;
    std::vector<std::size_t> queue (capacity);
    std::size_t head = 0, tail = 0; // tail is one past the back; both only grow

    std::size_t nextToAppend = 0;
    for (std::size_t k = 0; k < n; ++k)
    {
        const std::size_t hi = radius >= n - 1 - k ? n - 1 : k + static_cast<std::size_t> (radius);
        for (; nextToAppend <= hi; ++nextToAppend)
        {
            const float v = values[nextToAppend];
            while (tail != head && values[queue[(tail - 1) & mask]] >= v)
                --tail;
            queue[tail & mask] = nextToAppend;
            ++tail;
        }
        while (k > radius && queue[head & mask] < k - static_cast<std::size_t> (radius))
            ++head;
        out[k] = values[queue[head & mask]];
    }
    return out;
}

std::vector<double> smoothAndDecimate (const std::vector<float>& values, const std::vector<double>& kernel,
                                       std::int32_t step)
{
    const auto n = static_cast<std::int64_t> (values.size());
    const auto l = static_cast<std::int64_t> (step);
    const auto u = static_cast<std::int64_t> (kernel.size());
    const std::int64_t half = u / 2;
    std::vector<double> result (static_cast<std::size_t> ((n + l - 1) / l), 0.0);
    if (n == 0 || u == 0)
        return result;

    std::int32_t order = 1;
    while ((std::int64_t { 1 } << order) < 4 * u)
        ++order;
    const Fft fft (order);
    const std::int64_t w = fft.getSize();

    std::vector<Fft::Complex> kernelSpectrum (static_cast<std::size_t> (w));
    for (std::int64_t m = 0; m < u; ++m)
        kernelSpectrum[static_cast<std::size_t> (m)] = { kernel[static_cast<std::size_t> (m)], 0.0 };
    fft.forward (kernelSpectrum.data());

    std::vector<Fft::Complex> block (static_cast<std::size_t> (w));
    for (std::int64_t j0 = half - u + 1; j0 + u - 1 < n + half; j0 += w - u + 1)
    {
        for (std::int64_t k = 0; k < w; ++k)
        {
            const std::int64_t index = j0 + k;
            block[static_cast<std::size_t> (k)] = { index >= 0 && index < n
                                                        ? static_cast<double> (values[static_cast<std::size_t> (index)])
                                                        : 0.0,
                                                    0.0 };
        }
        fft.forward (block.data());
        for (std::int64_t k = 0; k < w; ++k)
        {
            auto& x = block[static_cast<std::size_t> (k)];
            const auto& h = kernelSpectrum[static_cast<std::size_t> (k)];
            x = { x.re * h.re - x.im * h.im, x.re * h.im + x.im * h.re };
        }
        fft.inverse (block.data());

        for (std::int64_t f = 0; f <= w - u; ++f)
        {
            const std::int64_t i = j0 + u - 1 - half + f;
            if (i >= n)
                break;
            if (i >= 0 && i % l == 0)
                result[static_cast<std::size_t> (i / l)] = block[static_cast<std::size_t> (u - 1 + f)].re;
        }
    }
    return result;
}

LimiterOutput limitTruePeak (const Audio& input, double ceilingDbtp)
{
    const double ceiling = std::pow (10.0, ceilingDbtp / 20.0);
    const std::int32_t factor = oversamplingFactor (input.sampleRate);

    auto curve = oversampledPeakEnvelope (input, factor);
    for (auto& value : curve)
        value = static_cast<float> (std::min (1.0, ceiling / std::max (1e-12, static_cast<double> (value))));

    const double rate = input.sampleRate;
    const std::uint64_t attack = std::max<std::uint64_t> (1, truncateToCount ((rate * 0.0015) * factor));
    const std::uint64_t hold = truncateToCount ((rate * 0.06) * factor);
    const std::uint64_t radius = std::max (hold, attack);

    auto held = slidingMinimum (curve, radius);
    std::vector<float>().swap (curve);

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

    const auto gains = smoothAndDecimate (held, kernel, factor);
    std::vector<float>().swap (held);

    LimiterOutput result;
    result.audio = input;
    const std::size_t n = sampleCount (input);
    double smallest = 1.0;
    for (std::size_t i = 0; i < n; ++i)
        if (gains[i] < smallest)
            smallest = gains[i];
    for (auto& channel : result.audio.channels)
        for (std::size_t i = 0; i < n && i < channel.size(); ++i)
            channel[i] = static_cast<float> (static_cast<double> (channel[i]) * gains[i]);
    result.maxGainReductionDb = -20.0 * std::log10 (std::max (1e-12, smallest));

    const double peak = truePeakDb (result.audio);
    if (peak > ceilingDbtp)
    {
        const double trim = std::pow (10.0, (ceilingDbtp - peak) / 20.0);
        for (auto& channel : result.audio.channels)
            for (auto& sample : channel)
                sample = static_cast<float> (static_cast<double> (sample) * trim);
        result.maxGainReductionDb = (peak - ceilingDbtp) + result.maxGainReductionDb;
    }
    return result;
}

} // namespace quorvel
