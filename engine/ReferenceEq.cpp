/*
 * Computes a per-band dB correction that moves a track's relative band powers towards a
 * reference's, then applies it to audio. applyEq turns the curve into one gain per FFT bin and
 * runs applyEqToChannel once per channel. Each channel analyses Hann-windowed 4096-point frames
 * every 1024 samples, scales each bin and resynthesises with the same window. It then divides by
 * the summed squared window. The channels share read-only tables and each writes only its own
 * output channel.
 */
#include "engine/ReferenceEq.h"

#include "engine/ChannelFanOut.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {
constexpr double largestCapDb = 6.0;
constexpr double smallestNormalFloat = 1.1754943508222875e-38;
constexpr std::size_t gainCount = 2049;
} // namespace

std::vector<double> toRelativeDb (const std::vector<double>& powers)
{
    std::vector<double> db (powers.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < powers.size(); ++i)
    {
        // Flooring at 1e-12 keeps a silent band at -120 dB rather than minus infinity, which would
        // make the mean and every relative value infinite.
        db[i] = 10.0 * std::log10 (std::max (1e-12, powers[i]));
        sum += db[i];
    }
    // An empty input returns here, before the mean would divide by zero.
    if (db.empty())
        return db;
    const double mean = sum / static_cast<double> (db.size());
    for (auto& value : db)
        value = value - mean;
    return db;
}

std::vector<double> computeEqCurve (const std::vector<double>& track, const std::vector<double>& reference, double capDb)
{
    // Either sign of capDb gives the same symmetric limit: -9 gives 6, and 2.5 gives 2.5.
    const double cap = std::min (largestCapDb, std::abs (capDb));
    const auto t = toRelativeDb (track);
    // A reference with fewer bands than the track would be read past its end; pad it as silence.
    auto paddedReference = reference;
    if (paddedReference.size() < track.size())
        paddedReference.resize (track.size(), 0.0);
    const auto r = toRelativeDb (paddedReference);

    const std::size_t n = t.size();
    std::vector<double> diff (n);
    for (std::size_t i = 0; i < n; ++i)
        diff[i] = r[i] - t[i];

    std::vector<double> curve (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        double s = 0.0;
        if (i > 0)
            s += diff[i - 1];
        s += diff[i];
        if (i + 1 < n)
            s += diff[i + 1];
        s /= 3.0;
        // Three-band mean of the difference, then clamped. With cap 6, differences of 5, 8 and 9
        // dB average to 7.33 and come out as 6.
        curve[i] = s > cap ? cap : (s < -cap ? -cap : s);
    }
    return curve;
}

namespace {

std::vector<double> makeGainTable (const SpectrumBands& bands, const std::vector<double>& curve, double sampleRate)
{
    const std::size_t count = bands.centresHz.size();
    std::vector<double> x, y;
    x.reserve (count + 2);
    y.reserve (count + 2);
    x.push_back (std::log10 (20.0));
    y.push_back (0.0);
    for (std::size_t i = 0; i < count; ++i)
    {
        x.push_back (std::log10 (bands.centresHz[i]));
        y.push_back (i < curve.size() ? curve[i] : 0.0);
    }
    x.push_back (std::log10 (sampleRate * 0.5));
    y.push_back (0.0);

    // Bin spacing of a 4096-point transform, for example 48000 / 4096 = 11.72 Hz. Entry k belongs
    // to bin k, up to Nyquist at k = 2048.
    const double binHz = 1.0 / (4096.0 / sampleRate);
    const std::size_t last = x.size() - 1;
    std::vector<double> gains (gainCount);
    for (std::size_t k = 0; k < gainCount; ++k)
    {
        // Bin 0 is read as 1 Hz so the logarithm stays finite. That lies below the 20 Hz anchor,
        // so it gets 0 dB.
        const double t = std::log10 (std::max (1.0, static_cast<double> (k) * binHz));
        double u = 0.0;
        if (t <= x[0])
            u = y[0];
        else if (t >= x[last])
            u = y[last];
        else
        {
            // The anchors ascend, so the first one above t brackets it together with j - 1.
            // Between them the dB value is linear in log frequency.
            std::size_t j = 1;
            while (j < last && ! (x[j] > t))
                ++j;
            u = (t - x[j - 1]) / (x[j] - x[j - 1]) * (y[j] - y[j - 1]) + y[j - 1];
        }
        gains[k] = std::pow (10.0, u / 20.0);
    }
    return gains;
}

} // namespace

Audio applyEq (const Audio& audio, const SpectrumBands& bands, const std::vector<double>& curve)
{
    const auto gains = makeGainTable (bands, curve, audio.sampleRate);
    const auto window = makeHannWindow();

    const std::size_t n = sampleCount (audio);
    const std::size_t frameCount = n / spectrumHop + 1;
    // Frame i writes accumulator positions i·1024 to i·1024 + 4095. The last frame, n/1024,
    // therefore ends below (n/1024 + 4)·1024.
    const std::size_t padded = (n / spectrumHop + 4) * spectrumHop;

    std::vector<double> windowSquareSums (padded, 0.0);
    for (std::size_t i = 0; i < frameCount; ++i)
        for (std::size_t k = 0; k < spectrumFftSize; ++k)
            windowSquareSums[i * spectrumHop + k] = window[k] * window[k] + windowSquareSums[i * spectrumHop + k];

    Audio output;
    output.sampleRate = audio.sampleRate;
    output.channels.resize (audio.channels.size());

    const EqContext context { padded, frameCount, audio, window, gains, output, n, windowSquareSums };
    forEachChannel (static_cast<std::int32_t> (audio.channels.size()),
                    [&context] (std::int32_t channel) { applyEqToChannel (context, channel); });
    return output;
}

void applyEqToChannel (const EqContext& context, std::int32_t channel)
{
    const auto c = static_cast<std::size_t> (channel);
    const auto& input = context.input.channels[c];
    const Fft fft (spectrumFftOrder);
    std::vector<Fft::Complex> frame (spectrumFftSize);
    std::vector<double> accumulator (context.paddedLength, 0.0);

    for (std::size_t i = 0; i < context.frameCount; ++i)
    {
        fillWindowedFrame (input, static_cast<std::int64_t> (i), context.window, frame);
        fft.forward (frame.data());
        for (std::size_t j = 0; j < spectrumFftSize; ++j)
        {
            // Bin j and its mirror 4096 - j get the same real gain, which keeps the spectrum
            // conjugate-symmetric so the filter adds no phase. For example, j = 3000 uses entry
            // 1096.
            const double g = context.gains[std::min (j, spectrumFftSize - j)];
            frame[j].re *= g;
            frame[j].im *= g;
        }
        fft.inverse (frame.data());
        double* a = accumulator.data() + i * spectrumHop;
        // The synthesis window tapers each frame's edges. The squared-window sums from applyEq
        // undo this weighting together with the analysis window.
        for (std::size_t k = 0; k < spectrumFftSize; ++k)
            a[k] = context.window[k] * frame[k].re + a[k];
    }

    auto& out = context.output.channels[c];
    out.resize (context.sampleCount);
    for (std::size_t s = 0; s < context.sampleCount; ++s)
    {
        // Frame i starts at sample i·1024 - 2048, so sample s sits at accumulator s + 2048. Where
        // the window sum is near zero, the raw sum is kept rather than divided.
        const double w = context.windowSquareSums[s + 2048];
        const double v = w > smallestNormalFloat ? accumulator[s + 2048] / w : accumulator[s + 2048];
        out[s] = static_cast<float> (v);
    }
}

} // namespace quorvel
