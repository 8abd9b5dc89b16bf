/*
 * Measures the largest absolute value of audio upsampled by a polyphase interpolation kernel and
 * reports it in dB. The oversampling factor and kernel come from the sample rate first, and every
 * channel then shares them. Each channel streams its interpolated sums into a PeakSink, and its
 * peak lands in that channel's own element of a results vector. toDb folds those elements into one
 * figure. withGainAndTruePeak scales each stretch of samples and measures it right away, instead
 * of making a second pass.
 */
#include "engine/TruePeak.h"

#include "engine/ChannelFanOut.h"
#include "engine/PolyphaseSums.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace quorvel {

namespace {

// Keeps the largest magnitude. The vector forms keep a running maximum per lane, folded in at the
// end; maxpd yields its second operand when the first is not-a-number, so NaN never wins there,
// just as in the scalar comparison.
class PeakSink
{
public:
    // The start value seeds the scalar maximum and every lane, so result() never returns less than
    // it; channelTruePeak passes its slot in here to get the larger of the two.
    explicit PeakSink (double start) : peak (start) { std::fill (std::begin (lanePeaks), std::end (lanePeaks), start); }

    void take (std::size_t, std::size_t, double sum)
    {
        // A NaN magnitude fails the comparison below, so it never replaces the peak.
        const double magnitude = std::fabs (sum);
        if (magnitude > peak)
            peak = magnitude;
    }

#if QUORVEL_SSE2
    void take (std::size_t, std::size_t, __m128d s0, __m128d s1, __m128d s2, __m128d s3)
    {
        // Clearing only the sign bit gives each lane's absolute value without a branch.
        const __m128d absMask = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
        __m128d best = _mm_load_pd (lanePeaks);
        best = _mm_max_pd (_mm_and_pd (s0, absMask), best);
        best = _mm_max_pd (_mm_and_pd (s1, absMask), best);
        best = _mm_max_pd (_mm_and_pd (s2, absMask), best);
        best = _mm_max_pd (_mm_and_pd (s3, absMask), best);
        _mm_store_pd (lanePeaks, best);
    }
#endif

#if QUORVEL_AVX
    __attribute__ ((target ("avx"))) void take (std::size_t, std::size_t, __m256d s0, __m256d s1, __m256d s2, __m256d s3)
    {
        const __m256d absMask = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffLL));
        __m256d best = _mm256_load_pd (lanePeaks);
        best = _mm256_max_pd (_mm256_and_pd (s0, absMask), best);
        best = _mm256_max_pd (_mm256_and_pd (s1, absMask), best);
        best = _mm256_max_pd (_mm256_and_pd (s2, absMask), best);
        best = _mm256_max_pd (_mm256_and_pd (s3, absMask), best);
        _mm256_store_pd (lanePeaks, best);
    }

    __attribute__ ((target ("avx512f"))) void take (std::size_t, std::size_t, __m512d s0, __m512d s1, __m512d s2,
                                                    __m512d s3)
    {
        __m512d best = _mm512_load_pd (lanePeaks);
        best = maxOfMagnitude (s0, best);
        best = maxOfMagnitude (s1, best);
        best = maxOfMagnitude (s2, best);
        best = maxOfMagnitude (s3, best);
        _mm512_store_pd (lanePeaks, best);
    }

    // Folds a whole L×R block of sums with one load and one store of lanePeaks, rather than one of
    // each per call.
    template <std::size_t L, std::size_t R>
    __attribute__ ((target ("avx"))) void takeAll (std::size_t, const __m256d (&s)[L][R])
    {
        const __m256d absMask = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffLL));
        __m256d best = _mm256_load_pd (lanePeaks);
        for (std::size_t p = 0; p < L; ++p)
            for (std::size_t r = 0; r < R; ++r)
                best = _mm256_max_pd (_mm256_and_pd (s[p][r], absMask), best);
        _mm256_store_pd (lanePeaks, best);
    }

    template <std::size_t L, std::size_t R>
    __attribute__ ((target ("avx512f"))) void takeAll (std::size_t, const __m512d (&s)[L][R])
    {
        __m512d best = _mm512_load_pd (lanePeaks);
        for (std::size_t p = 0; p < L; ++p)
            for (std::size_t r = 0; r < R; ++r)
                best = maxOfMagnitude (s[p][r], best);
        _mm512_store_pd (lanePeaks, best);
    }
#endif

    // Lanes that a narrower register form never touched still hold the start value, so folding all
    // eight is harmless.
    double result() const
    {
        double largest = peak;
        for (double value : lanePeaks)
            if (value > largest)
                largest = value;
        return largest;
    }

private:
#if QUORVEL_AVX
    // maxpd(|s|, best) in all eight lanes (the masked form names every operand, which keeps GCC 12
    // from warning about the plain intrinsic's undefined pass-through register).
    __attribute__ ((target ("avx512f"))) static __m512d maxOfMagnitude (__m512d s, __m512d best)
    {
        return _mm512_mask_max_pd (best, static_cast<__mmask8> (0xff), _mm512_abs_pd (s), best);
    }
#endif

    // The aligned load and store intrinsics need this alignment: 16 bytes for SSE2, 32 for AVX and
    // 64 for AVX-512.
    alignas (64) double lanePeaks[8]; // as wide as the widest register
    double peak;
};

} // namespace

void channelTruePeak (const std::vector<float>& samples, std::int32_t factor, const std::vector<double>& kernel,
                      double& slot)
{
    // On an unusable kernel or an empty channel, slot keeps whatever value it came in with.
    if (! fitsInterpolationKernel (factor, kernel) || samples.empty())
        return;
    PeakSink sink (slot);
    interpolateChannel (samples.data(), samples.size(), factor, kernel, sink);
    slot = sink.result();
}

void forEachChannelTruePeak (std::int32_t channelCount, TruePeakContext& context)
{
    // Clamps the count to both vectors, so an oversized channelCount can't index past either one;
    // a negative count runs nothing.
    const auto available = std::min (context.audio.channels.size(), context.results.size());
    const auto count = static_cast<std::int32_t> (
        std::min (static_cast<std::size_t> (std::max (channelCount, 0)), available));
    forEachChannel (count,
                    [&context] (std::int32_t channel)
                    {
                        const auto c = static_cast<std::size_t> (channel);
                        // Each channel starts from 0.0, so a channel that channelTruePeak skips
                        // reports 0 and counts as silence in toDb.
                        double slot = 0.0;
                        channelTruePeak (context.audio.channels[c], context.factor, context.kernel, slot);
                        context.results[c] = slot;
                    });
}

namespace {

double toDb (const std::vector<double>& channelPeaks)
{
    double peak = 0.0;
    for (double value : channelPeaks)
        if (value > peak)
            peak = value;
    // Worked example: a peak of 0.5 gives about -6.02; all zeros or an empty vector give the floor
    // of 1e-12, that is 20 × -12 = -240.
    return 20.0 * std::log10 (std::max (1e-12, peak));
}

// Samples gained and measured per step: a stretch stays in cache from its writing to its reading.
constexpr std::size_t gainStretch = std::size_t { 1 } << 16;

// to = from × gain, each product taken in double; returns the channel's largest absolute
// oversampled value of the result.
double gainAndMeasureChannel (const std::vector<float>& from, double gain, std::vector<float>& to,
                              FreshMemoryAdvice advise, std::int32_t factor, const std::vector<double>& kernel)
{
    const std::size_t n = from.size();
    // Sizing happens in this per-channel call, so the memory is first touched by whoever runs this
    // channel.
    resizeAdvised (to, n, advise);

    const bool measured = fitsInterpolationKernel (factor, kernel);
    PeakSink sink (0.0);
    std::size_t written = 0;
    // With n = 100000, the first pass gains samples 0 to 65535 plus the lookahead and measures 0
    // to 65535; the second gains the rest and measures from 65536 to the end.
    for (std::size_t first = 0; first < n; first += gainStretch)
    {
        // The interpolation of a stretch reads the samples up to 10 past its end.
        const std::size_t needed = std::min (n, first + gainStretch + polyphase::halfSpan);
        // written only moves forward, so lookahead samples gained for one stretch are not gained
        // again for the next.
        for (; written < needed; ++written)
            to[written] = static_cast<float> (static_cast<double> (from[written]) * gain);
        if (measured)
            interpolateChannel (to.data(), n, first, gainStretch, factor, kernel, sink);
    }
    // An empty channel or an unusable kernel gives 0.0, which toDb treats as silence.
    return measured && n > 0 ? sink.result() : 0.0;
}

} // namespace

double truePeakDb (const Audio& audio)
{
    const std::int32_t factor = oversamplingFactor (audio.sampleRate);
    // Built once here and only read by each channel's measurement.
    const std::vector<double> kernel = makeInterpolationKernel (factor);
    std::vector<double> results (audio.channels.size(), 0.0);
    TruePeakContext context { audio, factor, kernel, results };
    forEachChannelTruePeak (static_cast<std::int32_t> (audio.channels.size()), context);
    return toDb (results);
}

GainedAudio withGainAndTruePeak (const Audio& audio, double gain, Audio&& spare, FreshMemoryAdvice advise)
{
    GainedAudio result;
    // Takes over spare's channel vectors, so their storage can be reused instead of freshly
    // allocated.
    result.audio = std::move (spare);
    result.audio.sampleRate = audio.sampleRate;
    // Sized before the channel loop, so the callbacks never resize the vector and each one writes
    // only its own channel's element.
    result.audio.channels.resize (audio.channels.size());

    const std::int32_t factor = oversamplingFactor (audio.sampleRate);
    const std::vector<double> kernel = makeInterpolationKernel (factor);
    std::vector<double> results (audio.channels.size(), 0.0);
    auto& channels = result.audio.channels;
    forEachChannel (static_cast<std::int32_t> (audio.channels.size()),
                    [&] (std::int32_t channel)
                    {
                        const auto c = static_cast<std::size_t> (channel);
                        results[c] = gainAndMeasureChannel (audio.channels[c], gain, channels[c], advise, factor, kernel);
                    });
    result.truePeakDb = toDb (results);
    return result;
}

} // namespace quorvel
