/*
 * Computes the integrated loudness and the loudness range of multichannel audio. Each channel goes
 * through a two-stage K-weighting filter (high shelf, then high pass); its squared outputs build a
 * running sum, and the difference of that sum across a block's edges gives the block's mean
 * square. Blocks lie on a grid of fixed length and overlap, and the channel-weighted sum of their
 * mean squares gives each block's LUFS, which the gates then select from. The streamed entry
 * points keep the running sum only at the sorted, deduplicated block edges, running channel pairs
 * in SSE2 lanes when available. The public prefix-table functions instead build the whole
 * per-sample table for computeBlockLoudness.
 */
#include "engine/Loudness.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#if defined(__SSE2__) || defined(_M_X64)
    #include <emmintrin.h>
    // When this is unset, every channel goes through the scalar kWeightedPrefixAt instead of the
    // paired SIMD path.
    #define QUORVEL_LOUDNESS_SSE2 1
#endif

namespace quorvel {

namespace {

constexpr double twoPi = 6.283185307179586;
// lufsOf adds this to 10·log10 of the weighted mean square.
constexpr double loudnessOffset = -0.691;
// Every gate below drops blocks under this level.
constexpr double absoluteGateLufs = -70.0;

struct Biquad
{
    // All coefficients are already divided by a0, so the next methods subtract the feedback terms
    // a1 and a2 without further scaling.
    double b0, b1, b2, a1, a2;
};

// A shelf at 1500 Hz with a = 10^0.1; alpha uses a Q of 1/√2, and k = 2·√a·alpha is shared by the
// numerator and the denominator.
Biquad highShelf (double fs)
{
    const double a = std::pow (10.0, 0.1);
    const double w = (1500.0 / fs) * twoPi;
    const double c = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * (1.0 / std::sqrt (2.0)));
    const double k = 2.0 * std::sqrt (a) * alpha;
    const double a0 = (a + 1.0) - (a - 1.0) * c + k;
    return { a * ((a + 1.0) + (a - 1.0) * c + k) / a0,
             -2.0 * a * ((a - 1.0) + (a + 1.0) * c) / a0,
             a * ((a + 1.0) + (a - 1.0) * c - k) / a0,
             2.0 * ((a - 1.0) - (a + 1.0) * c) / a0,
             ((a + 1.0) - (a - 1.0) * c - k) / a0 };
}

// A second-order high pass at 38 Hz; alpha = sin w is sin w / (2Q) with Q = 0.5.
Biquad highPass (double fs)
{
    const double w = (38.0 / fs) * twoPi;
    const double c = std::cos (w);
    const double alpha = std::sin (w);
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 + c) * 0.5 / a0;
    return { b0, -(1.0 + c) / a0, b0, -2.0 * c / a0, (1.0 - alpha) / a0 };
}

double channelWeight (std::size_t channel)
{
    // Indices are zero-based, so the fourth and fifth channels weigh 1.41 and every other channel
    // weighs 1.0.
    return (channel == 3 || channel == 4) ? 1.41 : 1.0;
}

double lufsOf (double weightedMeanSquare)
{
    // A mean square of zero gives −infinity, which fails every gate comparison later on.
    return 10.0 * std::log10 (weightedMeanSquare) + loudnessOffset;
}

// Samples of a prefix table for a block edge: truncated, and never past the table's last entry.
std::size_t blockEdge (double position, std::size_t limit)
{
    // The comparisons are negated so that a NaN position clamps to limit. For example, 19199.7
    // with a limit of 96000 gives 19199.
    if (! (position < static_cast<double> (limit)))
        return limit;
    if (! (position > 0.0))
        return 0;
    return static_cast<std::size_t> (position);
}

std::uint64_t rangeSilenceSamples (double fs)
{
    // At 48000 Hz this gives 72000 zeros. Rates under 2/3 Hz, or a NaN rate, give none.
    const double zeros = 1.5 * fs;
    if (! (zeros >= 1.0))
        return 0;
    // Beyond any real rate; keeps the conversion defined for absurd ones.
    return static_cast<std::uint64_t> (std::min (zeros, 4.0e18));
}

// Prefix indices of every block's edges over `length` samples, or no block at all.
struct BlockGrid
{
    std::vector<std::size_t> starts;
    std::vector<std::size_t> ends;
    // Turns a prefix difference into a mean square; 0.4 s at 48000 Hz gives 1/19200. Shortened
    // final blocks are still divided by this nominal length.
    double reciprocal = 0.0; // 1 ÷ the nominal block length in samples
};

BlockGrid makeBlockGrid (std::size_t length, double fs, double blockSeconds, double overlap)
{
    BlockGrid grid;
    const double hopFraction = 1.0 - overlap;
    // The count is round((duration − block) ÷ hop) + 1. For 10 s, 0.4 s blocks and 0.75 overlap,
    // the hop is 0.1 s, giving 96 + 1 = 97 blocks. For 0.3 s the result is −1 + 1 = 0 blocks, so
    // there are none.
    const double blocks = std::nearbyint ((static_cast<double> (length) / fs - blockSeconds)
                                          / (hopFraction * blockSeconds))
                          + 1.0;
    // Not finite or not positive: no block. A count far beyond one block per sample only arises
    // from absurd rates and would only exhaust memory, so it also yields none.
    if (! (blocks >= 1.0) || blocks > 16.0 * (static_cast<double> (length) + 1.0) + 64.0)
        return grid;

    const auto count = static_cast<std::size_t> (blocks);
    grid.starts.resize (count);
    grid.ends.resize (count);
    for (std::size_t m = 0; m < count; ++m)
    {
        const double hops = static_cast<double> (m) * hopFraction;
        // Block m starts m·hop seconds in. With m = 3 at 48000 Hz and 0.4 s blocks, it starts at
        // 14400 and ends at 33600.
        grid.starts[m] = blockEdge (hops * blockSeconds * fs, length);
        grid.ends[m] = blockEdge ((hops + 1.0) * blockSeconds * fs, length);
    }
    grid.reciprocal = 1.0 / (fs * blockSeconds);
    return grid;
}

// prefixAt (channel, index) gives a channel's prefix entry; limits[channel] is its last index.
template <typename PrefixAt>
BlockLoudness blocksFromGrid (const BlockGrid& grid, const std::vector<std::size_t>& limits, const PrefixAt& prefixAt)
{
    // The grid or the channel list being empty yields an empty result with no blocks.
    BlockLoudness result;
    const std::size_t count = grid.starts.size();
    if (limits.empty() || count == 0)
        return result;

    // This holds one row per channel and one column per block; the gates read it back.
    result.meanSquare.assign (limits.size(), std::vector<double> (count, 0.0));
    result.blockLufs.resize (count);
    std::vector<double> weighted (count, 0.0);
    for (std::size_t channel = 0; channel < limits.size(); ++channel)
    {
        const double weight = channelWeight (channel);
        auto& meanSquare = result.meanSquare[channel];
        for (std::size_t m = 0; m < count; ++m)
        {
            // Each channel's edges clip at its own last index, so a shorter table gives that
            // channel a shorter window or a zero value.
            const std::size_t start = std::min (grid.starts[m], limits[channel]);
            const std::size_t end = std::min (grid.ends[m], limits[channel]);
            const double value =
                end > start ? (prefixAt (channel, end) - prefixAt (channel, start)) * grid.reciprocal : 0.0;
            meanSquare[m] = value;
            // The channel weight is applied before the logarithm, so a block's LUFS is that of the
            // weighted sum across channels.
            weighted[m] += weight * value;
        }
    }
    for (std::size_t m = 0; m < count; ++m)
        result.blockLufs[m] = lufsOf (weighted[m]);
    return result;
}

// The K-weighting cascade of one channel: high shelf, then high pass, both transposed direct form II.
struct KWeighting
{
    Biquad shelf;
    Biquad pass;
    // s1 and s2 hold the shelf's state, t1 and t2 the high pass's; zero means each filter starts
    // at rest.
    double s1 = 0.0, s2 = 0.0, t1 = 0.0, t2 = 0.0;

    explicit KWeighting (double fs) : shelf (highShelf (fs)), pass (highPass (fs)) {}

    // This is transposed direct form II: the output is b0·x plus the first state, and each state
    // is then updated from the input and that new output.
    double next (double x)
    {
        const double y = shelf.b0 * x + s1;
        s1 = shelf.b1 * x - shelf.a1 * y + s2;
        s2 = shelf.b2 * x - shelf.a2 * y;
        const double z = pass.b0 * y + t1;
        t1 = pass.b1 * y - pass.a1 * z + t2;
        t2 = pass.b2 * y - pass.a2 * z;
        return z;
    }
};

// Prefix entries of the K-weighted channel (its samples, then zeros up to `total` samples) at the
// ascending `indices` only: the same running sum as the full table, without storing it.
std::vector<double> kWeightedPrefixAt (const std::vector<float>& samples, double fs, std::size_t total,
                                       const std::vector<std::size_t>& indices)
{
    // indices must be ascending; repeated indices are allowed, since the inner loops fill every
    // equal entry.
    std::vector<double> values (indices.size(), 0.0);
    if (indices.empty())
        return values;
    // Nothing past the last block edge is needed; that also bounds the work for absurd rates,
    // whose appended silence could otherwise run for ages.
    total = std::min (total, indices.back());
    KWeighting filter (fs);
    // Samples past n read as zeros, and samples past total are ignored.
    const std::size_t n = std::min (samples.size(), total);
    const float* in = samples.data();
    double running = 0.0;
    std::size_t next = 0;
    // Edge 0 is the sum before any sample is read, which is zero.
    while (next < indices.size() && indices[next] == 0)
        values[next++] = running;
    // total + 1 never equals i + 1 inside the loop, so once all indices are filled no further
    // store happens.
    std::size_t wanted = next < indices.size() ? indices[next] : total + 1;
    for (std::size_t i = 0; i < total; ++i)
    {
        const double z = filter.next (i < n ? static_cast<double> (in[i]) : 0.0);
        running = running + z * z;
        // Prefix index k is the sum of the first k squared outputs, which is complete after sample
        // k − 1.
        if (i + 1 == wanted)
        {
            while (next < indices.size() && indices[next] == wanted)
                values[next++] = running;
            wanted = next < indices.size() ? indices[next] : total + 1;
        }
    }
    return values;
}

#if QUORVEL_LOUDNESS_SSE2
// kWeightedPrefixAt for two channels at once, one per SIMD lane: each lane runs exactly the
// scalar arithmetic, so the values are the same, and the two filters' chains overlap.
void kWeightedPrefixPairAt (const std::vector<float>& a, const std::vector<float>& b, double fs, std::size_t total,
                            const std::vector<std::size_t>& indices, std::vector<double>& valuesA,
                            std::vector<double>& valuesB)
{
    valuesA.assign (indices.size(), 0.0);
    valuesB.assign (indices.size(), 0.0);
    if (indices.empty())
        return;
    total = std::min (total, indices.back());

    const Biquad shelf = highShelf (fs);
    const Biquad pass = highPass (fs);
    // Each coefficient is broadcast to both lanes, so the two channels share one filter design.
    const __m128d sb0 = _mm_set1_pd (shelf.b0), sb1 = _mm_set1_pd (shelf.b1), sb2 = _mm_set1_pd (shelf.b2);
    const __m128d sa1 = _mm_set1_pd (shelf.a1), sa2 = _mm_set1_pd (shelf.a2);
    const __m128d pb0 = _mm_set1_pd (pass.b0), pb1 = _mm_set1_pd (pass.b1), pb2 = _mm_set1_pd (pass.b2);
    const __m128d pa1 = _mm_set1_pd (pass.a1), pa2 = _mm_set1_pd (pass.a2);
    __m128d s1 = _mm_setzero_pd(), s2 = _mm_setzero_pd(), t1 = _mm_setzero_pd(), t2 = _mm_setzero_pd();
    __m128d running = _mm_setzero_pd();

    std::size_t next = 0;
    // store fills every entry equal to index from the current lane sums, then returns the next
    // wanted edge.
    auto store = [&] (std::size_t index)
    {
        alignas (16) double lanes[2];
        _mm_store_pd (lanes, running);
        while (next < indices.size() && indices[next] == index)
        {
            valuesA[next] = lanes[0];
            valuesB[next] = lanes[1];
            ++next;
        }
        return next < indices.size() ? indices[next] : total + 1;
    };
    // This covers an edge at 0 before any sample is read. If there is none, it just returns the
    // first index.
    std::size_t wanted = store (0);

    const std::size_t na = std::min (a.size(), total);
    const std::size_t nb = std::min (b.size(), total);
    const float* inA = a.data();
    const float* inB = b.data();
    for (std::size_t i = 0; i < total; ++i)
    {
        const double xa = i < na ? static_cast<double> (inA[i]) : 0.0;
        const double xb = i < nb ? static_cast<double> (inB[i]) : 0.0;
        // _mm_set_pd puts its second argument in the low lane, so lane 0 carries a and lane 1
        // carries b, matching lanes[0] → valuesA.
        const __m128d x = _mm_set_pd (xb, xa);
        const __m128d y = _mm_add_pd (_mm_mul_pd (sb0, x), s1);
        s1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (sb1, x), _mm_mul_pd (sa1, y)), s2);
        s2 = _mm_sub_pd (_mm_mul_pd (sb2, x), _mm_mul_pd (sa2, y));
        const __m128d z = _mm_add_pd (_mm_mul_pd (pb0, y), t1);
        t1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (pb1, y), _mm_mul_pd (pa1, z)), t2);
        t2 = _mm_sub_pd (_mm_mul_pd (pb2, y), _mm_mul_pd (pa2, z));
        running = _mm_add_pd (running, _mm_mul_pd (z, z));
        if (i + 1 == wanted)
            wanted = store (wanted);
    }
}
#endif

// Block loudness of every grid from one filter pass per channel over `total` samples each.
std::vector<BlockLoudness> streamedBlockLoudness (const Audio& audio, std::size_t total,
                                                  const std::vector<const BlockGrid*>& grids)
{
    // Gathering the edges of all grids into one sorted, duplicate-free list lets a single filter
    // pass serve every grid.
    std::vector<std::size_t> indices;
    for (const auto* grid : grids)
    {
        indices.insert (indices.end(), grid->starts.begin(), grid->starts.end());
        indices.insert (indices.end(), grid->ends.begin(), grid->ends.end());
    }
    std::sort (indices.begin(), indices.end());
    indices.erase (std::unique (indices.begin(), indices.end()), indices.end());

    const auto& channels = audio.channels;
    std::vector<std::vector<double>> values (channels.size());
    std::size_t c = 0;
#if QUORVEL_LOUDNESS_SSE2
    // Channels go through two at a time; an odd last channel, or every channel without SSE2, goes
    // through the scalar loop below.
    for (; c + 1 < channels.size(); c += 2)
        kWeightedPrefixPairAt (channels[c], channels[c + 1], audio.sampleRate, total, indices, values[c],
                               values[c + 1]);
#endif
    for (; c < channels.size(); ++c)
        values[c] = kWeightedPrefixAt (channels[c], audio.sampleRate, total, indices);

    // Every channel's limit is total, since the zero padding brings all channels to the same
    // length.
    const std::vector<std::size_t> limits (audio.channels.size(), total);
    auto prefixAt = [&indices, &values] (std::size_t channel, std::size_t index)
    {
        // lower_bound lands exactly on index, because each grid edge was inserted into indices
        // above.
        const auto position = std::lower_bound (indices.begin(), indices.end(), index) - indices.begin();
        return values[channel][static_cast<std::size_t> (position)];
    };
    std::vector<BlockLoudness> result;
    for (const auto* grid : grids)
        result.push_back (blocksFromGrid (*grid, limits, prefixAt));
    return result;
}

// Sum over channels of weight × (mean of the channel's mean squares over the passing blocks).
template <typename Passes>
double gatedLoudness (const BlockLoudness& blocks, const Passes& passes)
{
    double total = 0.0;
    bool anyPassed = false;
    for (std::size_t channel = 0; channel < blocks.meanSquare.size(); ++channel)
    {
        double sum = 0.0;
        std::size_t passed = 0;
        for (std::size_t m = 0; m < blocks.blockLufs.size(); ++m)
        {
            // The gate tests the block's combined LUFS, so every channel keeps the same blocks.
            if (passes (blocks.blockLufs[m]))
            {
                sum += blocks.meanSquare[channel][m];
                ++passed;
            }
        }
        if (passed > 0)
        {
            anyPassed = true;
            total += channelWeight (channel) * (sum / static_cast<double> (passed));
        }
    }
    // This is −infinity when no block passed.
    return anyPassed ? lufsOf (total) : -std::numeric_limits<double>::infinity();
}

// Range blocks are 3 s long with a 0.09 s hop; integrated blocks are 0.4 s long with a 0.1 s hop.
constexpr double rangeBlockSeconds = 3.0;
constexpr double rangeOverlap = 0.97;
constexpr double integratedBlockSeconds = 0.4;
constexpr double integratedOverlap = 0.75;

} // namespace

std::vector<double> kWeightChannelPrefix (const std::vector<float>& samples, double sampleRate,
                                          std::uint64_t zerosToAppend)
{
    const std::size_t n = samples.size();
    std::vector<double> prefix;
    // A count of zeros that no memory could hold must not wrap the table's size around.
    if (zerosToAppend >= prefix.max_size() - n)
        throw std::bad_alloc();
    const std::size_t total = n + static_cast<std::size_t> (zerosToAppend);
    // Entry k is the sum of the first k squared filter outputs, so there are total + 1 entries and
    // entry 0 is zero.
    prefix.resize (total + 1);
    KWeighting filter (sampleRate);
    double running = 0.0;
    prefix[0] = running;
    for (std::size_t i = 0; i < total; ++i)
    {
        const double z = filter.next (i < n ? static_cast<double> (samples[i]) : 0.0);
        running = running + z * z;
        prefix[i + 1] = running;
    }
    return prefix;
}

std::vector<std::vector<double>> kWeightedPrefixes (const Audio& audio, std::uint64_t zerosToAppend)
{
    std::vector<std::vector<double>> prefixes;
    prefixes.reserve (audio.channels.size());
    for (const auto& channel : audio.channels)
        prefixes.push_back (kWeightChannelPrefix (channel, audio.sampleRate, zerosToAppend));
    return prefixes;
}

BlockLoudness computeBlockLoudness (const std::vector<std::vector<double>>& prefixes, double sampleRate,
                                    double blockSeconds, double overlap)
{
    // No channels, or an empty first table, gives an empty result, and both loudness figures then
    // report no value.
    if (prefixes.empty() || prefixes.front().empty())
        return {};
    // The grid follows the first channel's sample count. Other channels clip to their own limits,
    // and an empty table has limit 0, which gives zero mean squares.
    const BlockGrid grid = makeBlockGrid (prefixes.front().size() - 1, sampleRate, blockSeconds, overlap);
    std::vector<std::size_t> limits;
    for (const auto& prefix : prefixes)
        limits.push_back (prefix.empty() ? 0 : prefix.size() - 1);
    return blocksFromGrid (grid, limits,
                           [&prefixes] (std::size_t channel, std::size_t index) { return prefixes[channel][index]; });
}

double integratedLoudnessFromBlocks (const BlockLoudness& blocks)
{
    const double minusInfinity = -std::numeric_limits<double>::infinity();
    if (blocks.blockLufs.empty())
        return minusInfinity;

    // The first pass keeps blocks at or above −70 LUFS.
    const double firstPass = gatedLoudness (blocks, [] (double lufs) { return lufs >= absoluteGateLufs; });
    // This is non-finite when no block reaches the absolute gate.
    if (! std::isfinite (firstPass))
        return minusInfinity;

    const double gate = firstPass - 10.0;
    // The second pass uses strict comparisons, unlike the first pass's >=.
    return gatedLoudness (blocks, [gate] (double lufs) { return lufs > gate && lufs > absoluteGateLufs; });
}

double loudnessRangeFromBlocks (const BlockLoudness& blocks)
{
    const double notANumber = std::numeric_limits<double>::quiet_NaN();

    std::vector<double> kept;
    for (double lufs : blocks.blockLufs)
        if (lufs >= absoluteGateLufs)
            kept.push_back (lufs);
    if (kept.empty())
        return notANumber;

    double powerSum = 0.0;
    // The gate is the energy mean of the kept levels minus 20. For example, −20 and −30 give
    // powers 0.01 and 0.001, a mean of 0.0055 (about −22.6 dB), and a gate near −42.6, so both
    // blocks pass.
    for (double lufs : kept)
        powerSum += std::pow (10.0, lufs / 10.0);
    const double gate = 10.0 * std::log10 (powerSum / static_cast<double> (kept.size())) - 20.0;

    std::vector<double> gated;
    for (double lufs : kept)
        if (lufs >= gate)
            gated.push_back (lufs);
    if (gated.empty())
        return notANumber;

    // The range is the spread between the 95th and 10th percentiles of the gated block levels.
    return percentile (gated, 95.0) - percentile (gated, 10.0);
}

// The three entry points below never hold a per-sample table: they keep only the prefix entries at
// block edges, which gives the same values as computeBlockLoudness over kWeightedPrefixes.

double integratedLoudness (const Audio& audio)
{
    const std::size_t n = sampleCount (audio);
    const BlockGrid grid = makeBlockGrid (n, audio.sampleRate, integratedBlockSeconds, integratedOverlap);
    // With no channels, or a signal too short for one block, the result is −infinity.
    if (audio.channels.empty() || grid.starts.empty())
        return -std::numeric_limits<double>::infinity();
    return integratedLoudnessFromBlocks (streamedBlockLoudness (audio, n, { &grid }).front());
}

double loudnessRange (const Audio& audio)
{
    // The appended 1.5 s of silence lets range blocks extend past the signal's end.
    const std::size_t total = sampleCount (audio) + rangeSilenceSamples (audio.sampleRate);
    const BlockGrid grid = makeBlockGrid (total, audio.sampleRate, rangeBlockSeconds, rangeOverlap);
    if (audio.channels.empty() || grid.starts.empty())
        return std::numeric_limits<double>::quiet_NaN();
    return loudnessRangeFromBlocks (streamedBlockLoudness (audio, total, { &grid }).front());
}

LoudnessFigures integratedLoudnessAndRange (const Audio& audio)
{
    // The filter reaches the appended silence only after the signal, so one pass over signal and
    // silence serves both: the integrated blocks simply end at the signal's length.
    const std::size_t n = sampleCount (audio);
    const std::size_t total = n + rangeSilenceSamples (audio.sampleRate);
    const BlockGrid integratedGrid = makeBlockGrid (n, audio.sampleRate, integratedBlockSeconds, integratedOverlap);
    const BlockGrid rangeGrid = makeBlockGrid (total, audio.sampleRate, rangeBlockSeconds, rangeOverlap);
    // blocks[0] and blocks[1] follow the order of the grids in this list.
    const auto blocks = streamedBlockLoudness (audio, total, { &integratedGrid, &rangeGrid });

    LoudnessFigures figures;
    figures.integratedLufs = integratedLoudnessFromBlocks (blocks[0]);
    figures.loudnessRangeLu = loudnessRangeFromBlocks (blocks[1]);
    return figures;
}

double percentile (std::vector<double> values, double p)
{
    // An empty input gives 0.
    if (values.empty())
        return 0.0;

    // Not-a-number has no place in an ascending order; such values sort last so the sort stays defined.
    const auto numbers = std::partition (values.begin(), values.end(), [] (double v) { return ! std::isnan (v); });
    std::sort (values.begin(), numbers);

    const std::size_t n = values.size();
    // This interpolates linearly between sorted ranks. For n = 5 and p = 95, x = 3.8, so the
    // result is values[3] + 0.8·(values[4] − values[3]).
    const double x = (static_cast<double> (n - 1) * p) / 100.0;
    const double floorX = std::floor (x);
    std::size_t i = 0;
    // A p of 100 or more picks the last value; floors at or below zero pick the first.
    if (floorX >= static_cast<double> (n - 1))
        i = n - 1;
    else if (floorX > 0.0)
        i = static_cast<std::size_t> (floorX);
    const double lower = values[i];
    const double upper = values[std::min (n - 1, i + 1)];
    return (upper - lower) * (x - floorX) + lower;
}

} // namespace quorvel
