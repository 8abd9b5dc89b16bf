/*
 * Builds the 30 log-spaced bands and the gated average band powers that buildSpectrumSet compares
 * across original, master and reference. makeSpectrumBands maps each band to a range of bins of a
 * 4096-point transform. averageBandSpectrum fills Hann-windowed frames through fillWindowedFrame,
 * sums bin powers per band and averages only the frames that pass a loudness gate.
 * buildSpectrumSet runs this on a mono mix of each signal.
 */
#include "engine/SpectrumBands.h"

#include "engine/Loudness.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {
constexpr std::size_t bandCount = 30;
constexpr std::uint64_t highestBin = 2048;
constexpr double twoPi = 6.283185307179586;
} // namespace

SpectrumBands makeSpectrumBands (double sampleRate)
{
    SpectrumBands bands;
    const double lo = std::log10 (40.0);
    const double hi = std::log10 (std::min (sampleRate * 0.5, 16000.0));
    // Edges are equal steps in log frequency. At 48 kHz the top is 16000 Hz, so each edge is about
    // 1.221 times the one before.
    const double step = (hi - lo) / static_cast<double> (bandCount);

    bands.edgesHz.resize (bandCount + 1);
    for (std::size_t i = 0; i < bandCount; ++i)
        bands.edgesHz[i] = std::pow (10.0, static_cast<double> (i) * step + lo);
    // The last edge comes from hi directly, so rounding in 30·step cannot move it off the top
    // frequency.
    bands.edgesHz[bandCount] = std::pow (10.0, hi);

    const double binHz = 1.0 / (4096.0 / sampleRate);

    for (std::size_t b = 0; b < bandCount; ++b)
    {
        const double lower = bands.edgesHz[b];
        const double upper = bands.edgesHz[b + 1];
        std::optional<std::uint64_t> first;
        std::uint64_t end = 0;
        // Bin frequencies rise with k, so the bins inside [lower, upper) are contiguous and first
        // and end span exactly them. At 48 kHz, band 0 (40 to 48.8 Hz) holds only bin 4, at 46.9
        // Hz.
        for (std::uint64_t k = 0; k <= highestBin; ++k)
        {
            const double f = static_cast<double> (k) * binHz;
            if (f >= lower && f < upper)
            {
                if (! first)
                    first = k;
                end = k + 1;
            }
        }

        if (! first)
        {
            // A band narrower than a bin borrows the bin nearest its arithmetic middle.
            const double middle = (lower + upper) * 0.5;
            std::uint64_t best = 0;
            double bestDistance = std::abs (0.0 - middle);
            for (std::uint64_t k = 1; k <= highestBin; ++k)
            {
                const double distance = std::abs (static_cast<double> (k) * binHz - middle);
                // The strict comparison keeps the lower bin on a tie.
                if (distance < bestDistance)
                {
                    best = k;
                    bestDistance = distance;
                }
            }
            first = best;
            end = best + 1;
        }

        bands.binRanges.emplace_back (*first, end);
        // The geometric mean of the edges is the band's middle in log frequency, unlike the
        // arithmetic middle used above.
        bands.centresHz.push_back (std::sqrt (lower * upper));
    }
    return bands;
}

std::vector<double> makeHannWindow()
{
    std::vector<double> window (spectrumFftSize);
    for (std::size_t k = 0; k < spectrumFftSize; ++k)
        window[k] = 0.5 - 0.5 * std::cos (twoPi * static_cast<double> (k) / 4096.0);
    return window;
}

void fillWindowedFrame (const std::vector<float>& samples, std::int64_t frameIndex, const std::vector<double>& window,
                        std::vector<Fft::Complex>& frame)
{
    const auto length = static_cast<std::int64_t> (samples.size());
    // Frame 0 starts 2048 samples before the signal, so its first half reads zeros. The index is
    // signed because start may be negative.
    const std::int64_t start = frameIndex * 1024 - 2048;
    for (std::size_t k = 0; k < spectrumFftSize; ++k)
    {
        const std::int64_t n = start + static_cast<std::int64_t> (k);
        if (n >= 0 && n < length)
            frame[k] = { static_cast<double> (samples[static_cast<std::size_t> (n)]) * window[k], 0.0 };
        else
            frame[k] = { 0.0, 0.0 };
    }
}

std::vector<double> averageBandSpectrum (const std::vector<float>& mono, const SpectrumBands& bands)
{
    // For example, 480000 samples give 469 frames. An empty signal still gives one all-zero frame,
    // so max_element below always has a value.
    const std::size_t frameCount = mono.size() / spectrumHop + 1;
    const std::size_t count = bands.binRanges.size();
    const auto window = makeHannWindow();
    const Fft fft (spectrumFftOrder);
    std::vector<Fft::Complex> frame (spectrumFftSize);

    std::vector<double> powers (frameCount * count); // frame-major
    std::vector<double> energies (frameCount);

    for (std::size_t i = 0; i < frameCount; ++i)
    {
        fillWindowedFrame (mono, static_cast<std::int64_t> (i), window, frame);
        fft.forward (frame.data());
        double total = 0.0;
        for (std::size_t b = 0; b < count; ++b)
        {
            const auto [first, end] = bands.binRanges[b];
            double p = 0.0;
            // makeSpectrumBands gives an end of at most 2049, and the size check bounds the index
            // regardless.
            for (auto k = first; k < end && k < spectrumFftSize; ++k)
                p += frame[k].re * frame[k].re + frame[k].im * frame[k].im;
            powers[i * count + b] = p;
            total += p;
        }
        energies[i] = 10.0 * std::log10 (std::max (1e-12, total));
    }

    const double loudest = *std::max_element (energies.begin(), energies.end());
    // A frame passes when it is within 30 dB of the loudest frame and at or above the 60th
    // percentile of frame energies, whichever threshold is higher.
    const double gate = std::max (loudest - 30.0, percentile (energies, 60.0));

    std::size_t passing = 0;
    for (const double e : energies)
        if (e >= gate)
            ++passing;
    // With fewer than 8 passing frames, every frame is averaged. Either way, used ends at least 1,
    // so the division below is never by zero.
    const bool useAll = passing < 8;

    std::vector<double> result (count, 0.0);
    std::size_t used = 0;
    for (std::size_t i = 0; i < frameCount; ++i)
    {
        if (! useAll && ! (energies[i] >= gate))
            continue;
        ++used;
        for (std::size_t b = 0; b < count; ++b)
            result[b] += powers[i * count + b];
    }
    for (auto& value : result)
        value /= static_cast<double> (used);
    return result;
}

SpectrumSet buildSpectrumSet (const Audio& original, const Audio& master, const MasteringResult& result,
                              const Audio* reference, std::optional<double> referenceLufs)
{
    // All three spectra use the original's bands, so their values line up band by band.
    const auto bands = makeSpectrumBands (original.sampleRate);
    SpectrumSet set;
    set.bandFrequenciesHz = bands.centresHz;
    set.original = averageBandSpectrum (mixToMono (original), bands);
    set.master = averageBandSpectrum (mixToMono (master), bands);
    if (reference != nullptr)
    {
        set.reference = averageBandSpectrum (mixToMono (*reference), bands);
        // The offset is original minus reference integrated loudness, and it stays 0 unless both
        // were measured.
        if (result.original.integratedLufs && referenceLufs)
            set.referenceOffsetDb = *result.original.integratedLufs - *referenceLufs;
    }
    return set;
}

} // namespace quorvel
