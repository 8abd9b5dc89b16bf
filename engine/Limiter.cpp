#include "engine/Limiter.h"

#include "engine/ChannelFanOut.h"
#include "engine/Fft.h"
#include "engine/TruePeak.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
    #include <emmintrin.h>
    #define QUORVEL_LIMITER_SSE2 1
#endif

namespace quorvel {

namespace {

constexpr double twoPi = 6.283185307179586;
constexpr std::size_t envelopeChunk = 4096; // input samples per extended chunk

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
    if (l < 1 || kernel.size() != 20 * l + 1 || out.size() < n * l)
        return;
    const auto branches = makePolyphaseBranches (kernel, factor);

    // The extended channel is built one cache-sized chunk at a time: extended[k] holds sample
    // start - 10 + k, zero outside the channel.
    std::vector<double> extended (envelopeChunk + 20);
    for (std::size_t start = 0; start < n; start += envelopeChunk)
    {
        const std::size_t count = std::min (envelopeChunk, n - start);
        for (std::size_t k = 0; k < count + 20; ++k)
        {
            const std::size_t index = start + k; // sample index + 10
            extended[k] = (index >= 10 && index - 10 < n) ? static_cast<double> (samples[index - 10]) : 0.0;
        }

        float* o = out.data() + start * l;
        std::size_t i = 0;
#if QUORVEL_LIMITER_SSE2
        // Eight neighbouring outputs of one branch share SIMD lanes; each keeps its own tap order.
        const __m128d absMask = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
        alignas (16) float block[8 * 4];
        for (; l <= 4 && i + 8 <= count; i += 8)
        {
            for (std::size_t p = 0; p < l; ++p)
            {
                const auto& branch = branches[p];
                const double* e = extended.data() + i + 21 - branch.size();
                __m128d tap = _mm_set1_pd (branch[0]);
                __m128d s0 = _mm_mul_pd (_mm_loadu_pd (e + 0), tap);
                __m128d s1 = _mm_mul_pd (_mm_loadu_pd (e + 2), tap);
                __m128d s2 = _mm_mul_pd (_mm_loadu_pd (e + 4), tap);
                __m128d s3 = _mm_mul_pd (_mm_loadu_pd (e + 6), tap);
                for (std::size_t j = 1; j < branch.size(); ++j)
                {
                    tap = _mm_set1_pd (branch[j]);
                    s0 = _mm_add_pd (s0, _mm_mul_pd (_mm_loadu_pd (e + j + 0), tap));
                    s1 = _mm_add_pd (s1, _mm_mul_pd (_mm_loadu_pd (e + j + 2), tap));
                    s2 = _mm_add_pd (s2, _mm_mul_pd (_mm_loadu_pd (e + j + 4), tap));
                    s3 = _mm_add_pd (s3, _mm_mul_pd (_mm_loadu_pd (e + j + 6), tap));
                }
                alignas (16) float lanes[8];
                _mm_store_ps (lanes, _mm_movelh_ps (_mm_cvtpd_ps (_mm_and_pd (s0, absMask)),
                                                    _mm_cvtpd_ps (_mm_and_pd (s1, absMask))));
                _mm_store_ps (lanes + 4, _mm_movelh_ps (_mm_cvtpd_ps (_mm_and_pd (s2, absMask)),
                                                        _mm_cvtpd_ps (_mm_and_pd (s3, absMask))));
                for (std::size_t b = 0; b < 8; ++b)
                    block[b * l + p] = lanes[b];
            }
            std::copy (block, block + 8 * l, o + i * l);
        }
#endif
        for (; i < count; ++i)
            for (std::size_t p = 0; p < l; ++p)
            {
                const auto& branch = branches[p];
                const double* e = extended.data() + i + 21 - branch.size();
                double sum = 0.0;
                for (std::size_t j = 0; j < branch.size(); ++j)
                    sum += e[j] * branch[j];
                o[i * l + p] = static_cast<float> (std::abs (sum));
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

void slidingMinimumInPlace (std::vector<float>& values, std::uint64_t radius)
{
    const std::size_t n = values.size();
    if (n == 0)
        return;

    // Monotonic queue of (index, value) in a ring; it never holds more than min(n, 2R + 1)
    // entries. Keeping the values in the queue lets out[k] overwrite values[k]: everything the
    // queue still compares against was read before it was overwritten.
    struct Entry
    {
        std::size_t index;
        float value;
    };
    const std::size_t span = radius >= n ? n : static_cast<std::size_t> (2 * radius + 1);
    std::size_t capacity = 1;
    while (capacity < span + 1)
        capacity <<= 1;
    const std::size_t mask = capacity - 1;
    std::vector<Entry> queue (capacity);
    std::size_t head = 0, tail = 0; // tail is one past the back; both only grow

    std::size_t nextToAppend = 0;
    for (std::size_t k = 0; k < n; ++k)
    {
        const std::size_t hi = radius >= n - 1 - k ? n - 1 : k + static_cast<std::size_t> (radius);
        for (; nextToAppend <= hi; ++nextToAppend)
        {
            const float v = values[nextToAppend];
            while (tail != head && queue[(tail - 1) & mask].value >= v)
                --tail;
            queue[tail & mask] = { nextToAppend, v };
            ++tail;
        }
        while (k > radius && queue[head & mask].index < k - static_cast<std::size_t> (radius))
            ++head;
        values[k] = queue[head & mask].value;
    }
}

std::vector<float> slidingMinimum (const std::vector<float>& values, std::uint64_t radius)
{
    auto out = values;
    slidingMinimumInPlace (out, radius);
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
        if (j0 >= 0 && j0 + w <= n)
        {
            const float* x = values.data() + j0;
            for (std::int64_t k = 0; k < w; ++k)
                block[static_cast<std::size_t> (k)] = { static_cast<double> (x[k]), 0.0 };
        }
        else
        {
            for (std::int64_t k = 0; k < w; ++k)
            {
                const std::int64_t index = j0 + k;
                block[static_cast<std::size_t> (k)] = { index >= 0 && index < n
                                                            ? static_cast<double> (values[static_cast<std::size_t> (index)])
                                                            : 0.0,
                                                        0.0 };
            }
        }
        fft.forward (block.data());
        for (std::int64_t k = 0; k < w; ++k)
        {
            auto& x = block[static_cast<std::size_t> (k)];
            const auto& h = kernelSpectrum[static_cast<std::size_t> (k)];
            x = { x.re * h.re - x.im * h.im, x.re * h.im + x.im * h.re };
        }
        fft.inverse (block.data());

        // Exact outputs sit at positions u - 1 + f, f = 0 … W − u, for output index
        // i = j0 + u - 1 - half + f; only the multiples of L below n are kept.
        const std::int64_t firstIndex = j0 + u - 1 - half;
        const std::int64_t lastIndex = std::min (firstIndex + (w - u), n - 1);
        std::int64_t i = std::max<std::int64_t> (firstIndex, 0);
        i = (i + l - 1) / l * l;
        for (; i <= lastIndex; i += l)
            result[static_cast<std::size_t> (i / l)] = block[static_cast<std::size_t> (u - 1 + (i - firstIndex))].re;
    }
    return result;
}

LimiterOutput limitTruePeak (const Audio& input, double ceilingDbtp)
{
    return limitTruePeak (Audio (input), ceilingDbtp);
}

LimiterOutput limitTruePeak (Audio&& input, double ceilingDbtp)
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

    // The held curve takes the gain curve's place: one fewer buffer of N·L values.
    slidingMinimumInPlace (curve, radius);
    auto held = std::move (curve);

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
    // The input is this call's own copy: its samples become the output's.
    result.audio = std::move (input);
    const std::size_t n = std::min (sampleCount (result.audio), gains.size());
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
