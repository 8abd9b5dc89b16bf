/*
 * Measures one signal's duration, integrated loudness, loudness range, true peak, sample peak, DC
 * offset and stereo correlation, rounding each for reporting. It also turns a source's
 * measurements into text findings. measureAudio reuses unrounded figures already present in a
 * SignalFigures and fills in the ones it computes, so a signal measured twice is K-weighted once.
 * One scan per channel yields both its peak and its sum, which then serve the sample peak, the DC
 * offset and the correlation's means. formatString writes numbers with '.' as the decimal point
 * whatever the host locale.
 */
#include "engine/Measure.h"

#include "engine/Loudness.h"
#include "engine/TruePeak.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include <locale.h>
#if defined(__APPLE__)
    #include <xlocale.h>
#endif

namespace quorvel {

namespace {

// Largest absolute sample and the sum of one channel's samples in order.
struct ChannelScan
{
    double peak = 0.0;
    double sum = 0.0;
};

// A NaN sample never raises the peak, because its comparison is false; it does poison the sum.
ChannelScan scanChannel (const std::vector<float>& channel)
{
    ChannelScan scan;
    for (float sample : channel)
    {
        const double value = static_cast<double> (sample);
        const double magnitude = std::fabs (value);
        if (magnitude > scan.peak)
            scan.peak = magnitude;
        scan.sum += value;
    }
    return scan;
}

// Two channels of equal length in one loop: each sum keeps its own order, and the two
// independent chains of additions overlap.
void scanChannelPair (const std::vector<float>& a, const std::vector<float>& b, ChannelScan& scanA, ChannelScan& scanB)
{
    double peakA = 0.0, peakB = 0.0, sumA = 0.0, sumB = 0.0;
    const std::size_t n = a.size();
    // Reads b by a's length, so the caller pairs only channels of equal size.
    for (std::size_t i = 0; i < n; ++i)
    {
        const double va = static_cast<double> (a[i]);
        const double vb = static_cast<double> (b[i]);
        const double ma = std::fabs (va);
        const double mb = std::fabs (vb);
        if (ma > peakA)
            peakA = ma;
        if (mb > peakB)
            peakB = mb;
        sumA += va;
        sumB += vb;
    }
    scanA = { peakA, sumA };
    scanB = { peakB, sumB };
}

// Channels are taken in pairs 0–1, 2–3 and so on, and an unequal pair is scanned singly. With
// three channels, the pair (0, 1) is followed by channel 2 alone.
std::vector<ChannelScan> scanChannels (const Audio& audio)
{
    const auto& channels = audio.channels;
    std::vector<ChannelScan> scans (channels.size());
    std::size_t c = 0;
    for (; c + 1 < channels.size(); c += 2)
    {
        if (channels[c].size() == channels[c + 1].size())
            scanChannelPair (channels[c], channels[c + 1], scans[c], scans[c + 1]);
        else
        {
            scans[c] = scanChannel (channels[c]);
            scans[c + 1] = scanChannel (channels[c + 1]);
        }
    }
    if (c < channels.size())
        scans[c] = scanChannel (channels[c]);
    return scans;
}

// The DC offset is the largest absolute channel mean, and empty channels are skipped. Example: a
// sum of 50 over 100000 samples gives 0.0005.
void measurePeakAndDc (const Audio& audio, const std::vector<ChannelScan>& scans, Measurements& m)
{
    double peak = 0.0;
    double dc = 0.0;
    for (std::size_t c = 0; c < scans.size(); ++c)
    {
        if (scans[c].peak > peak)
            peak = scans[c].peak;
        const auto length = audio.channels[c].size();
        if (length > 0)
        {
            const double mean = std::fabs (scans[c].sum / static_cast<double> (length));
            if (mean > dc)
                dc = mean;
        }
    }
    // The 1e-12 floor makes silence read -240 dBFS instead of minus infinity.
    m.samplePeakDbfs = roundTo (20.0 * std::log10 (std::max (1e-12, peak)), 2);
    m.dcOffset = roundTo (dc, 6);
}

// Gives the Pearson correlation of left and right, only for exactly two channels with at least two
// samples each.
std::optional<double> stereoCorrelation (const Audio& audio, const std::vector<ChannelScan>& scans)
{
    if (audio.channels.size() != 2)
        return std::nullopt;
    const auto& left = audio.channels[0];
    const auto& right = audio.channels[1];
    const std::size_t n = left.size();
    // A shorter right channel breaks the equal-length rule; it is not read past its end.
    if (n < 2 || right.size() < n)
        return std::nullopt;

    // The scan's channel sums are the same sums over the same n samples when the lengths agree.
    auto firstSum = [n] (const std::vector<float>& channel)
    {
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            sum += static_cast<double> (channel[i]);
        return sum;
    };
    const double m0 = scans[0].sum / static_cast<double> (n);
    // A longer right channel is read only over its first n samples, so its mean is recomputed over
    // those.
    const double m1 = (right.size() == n ? scans[1].sum : firstSum (right)) / static_cast<double> (n);
    double s00 = 0.0, s11 = 0.0, s01 = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double d0 = static_cast<double> (left[i]) - m0;
        const double d1 = static_cast<double> (right[i]) - m1;
        s00 += d0 * d0;
        s11 += d1 * d1;
        s01 += d0 * d1;
    }
    // A constant channel has no variance, so the correlation is undefined and none is reported.
    if (! (s00 > 0.0 && s11 > 0.0))
        return std::nullopt;
    const double correlation = roundTo (s01 / std::sqrt (s11 * s00), 3);
    // Infinite samples can leave the quotient undefined; such a correlation is not a measurement.
    if (! std::isfinite (correlation))
        return std::nullopt;
    return correlation;
}

// A sample at exactly full scale counts, and every channel contributes.
std::int64_t clippedSampleCount (const Audio& audio)
{
    std::int64_t count = 0;
    for (const auto& channel : audio.channels)
        for (float sample : channel)
            if (std::fabs (sample) >= 1.0f)
                ++count;
    return count;
}

} // namespace

// Example: roundTo(-0.125, 2) scales to -12.5, rounds to -13 and returns -0.13.
double roundTo (double x, int decimals)
{
    const double scale = std::pow (10.0, static_cast<double> (decimals));
    return std::round (x * scale) / scale;
}

namespace {

double durationOf (const Audio& audio)
{
    return static_cast<double> (sampleCount (audio)) / audio.sampleRate;
}

} // namespace

// At 3 s or more both figures come from one pass, skipped only when both are present. Shorter
// audio gets the integrated loudness alone, skipped when present, and the range stays empty.
void measureLoudness (const Audio& audio, SignalFigures& figures)
{
    const double duration = durationOf (audio);
    if (duration >= 3.0)
    {
        if (figures.integratedLufs && figures.loudnessRangeLu)
            return;
        const LoudnessFigures loudness = integratedLoudnessAndRange (audio);
        figures.integratedLufs = loudness.integratedLufs;
        figures.loudnessRangeLu = loudness.loudnessRangeLu;
    }
    else if (! figures.integratedLufs)
        figures.integratedLufs = integratedLoudness (audio);
}

Measurements measureAudio (const Audio& audio)
{
    SignalFigures figures;
    return measureAudio (audio, figures);
}

Measurements measureAudio (const Audio& audio, SignalFigures& figures)
{
    Measurements m;
    m.durationSeconds = durationOf (audio);
    m.sampleRate = audio.sampleRate;
    m.numChannels = static_cast<std::int32_t> (audio.channels.size());

    if (m.durationSeconds >= 3.0)
    {
        measureLoudness (audio, figures);
        // measureLoudness has just set both figures, so the dereferences hold. A non-finite value,
        // such as minus infinity for silence or a NaN range, leaves the reported field empty.
        if (std::isfinite (*figures.integratedLufs))
            m.integratedLufs = roundTo (*figures.integratedLufs, 2);
        if (std::isfinite (*figures.loudnessRangeLu))
            m.loudnessRangeLu = roundTo (*figures.loudnessRangeLu, 2);
    }
    else if (m.durationSeconds >= 0.5)
    {
        measureLoudness (audio, figures);
        if (std::isfinite (*figures.integratedLufs))
            m.integratedLufs = roundTo (*figures.integratedLufs, 2);
    }

    if (! figures.truePeakDb)
        figures.truePeakDb = truePeakDb (audio);
    m.truePeakDbtp = roundTo (*figures.truePeakDb, 2);
    // The scans come after the true peak and serve both the peak/DC step and the correlation.
    const auto scans = scanChannels (audio);
    measurePeakAndDc (audio, scans, m);
    m.correlation = stereoCorrelation (audio, scans);
    return m;
}

// Each finding fires on its own threshold. Examples: a correlation of 0.98 passes 0.97, a DC
// offset of 0.0012 passes 0.001, and any positive dBTP counts.
std::vector<std::string> buildFindings (const Audio& source, const Measurements& measurements,
                                        const Audio* reference)
{
    std::vector<std::string> findings;
    if (measurements.durationSeconds < 3.0)
        findings.push_back (formatString ("File is only %.1f s long \u2014 LUFS and LRA are barely meaningful.",
                                          measurements.durationSeconds));

    const std::int64_t clipped = clippedSampleCount (source);
    if (clipped > 0)
        findings.push_back (formatString ("%lld samples reach or exceed 0 dBFS \u2014 the original is already clipped. "
                                          "Turning it down doesn't fix that, it only delivers the distortion more quietly.",
                                          static_cast<long long> (clipped)));

    if (measurements.truePeakDbtp > 0.0)
        findings.push_back (formatString ("True peak is %+.2f dBTP \u2014 intersample overs in the original.",
                                          measurements.truePeakDbtp));

    if (measurements.dcOffset > 0.001)
        findings.push_back (formatString ("DC offset of %.4f \u2014 costs headroom, should be fixed in the mix.",
                                          measurements.dcOffset));

    if (measurements.numChannels == 1)
        findings.push_back ("Mono file \u2014 stereo measurements (correlation) are skipped.");

    if (measurements.correlation.has_value() && *measurements.correlation > 0.97)
        findings.push_back (formatString ("L/R correlation %.3f \u2014 the file is practically mono.",
                                          *measurements.correlation));

    // Written as a negated equality, so a NaN rate on either side also counts as a mismatch.
    if (reference != nullptr && ! (reference->sampleRate == source.sampleRate))
        findings.push_back (formatString ("Reference is %.0f Hz, track is %.0f Hz \u2014 the spectra are still "
                                          "compared, but the band edges are not identical.",
                                          reference->sampleRate, source.sampleRate));
    return findings;
}

std::string formatString (const char* format, ...)
{
    // Output longer than 511 bytes is cut, and the zeroed buffer keeps the result terminated.
    char buffer[512] = {};
    va_list args;
    va_start (args, format);
#if defined(_WIN32)
    const _locale_t posix = _create_locale (LC_NUMERIC, "C");
    _vsnprintf_s_l (buffer, sizeof (buffer), _TRUNCATE, format, posix, args);
    _free_locale (posix);
#else
    // The decimal point is always '.', whatever locale the host application set.
    const locale_t posix = newlocale (LC_NUMERIC_MASK, "C", static_cast<locale_t> (0));
    // uselocale switches only the calling thread and is restored afterwards. If newlocale fails,
    // formatting uses the current locale.
    const locale_t previous = posix != static_cast<locale_t> (0) ? uselocale (posix) : static_cast<locale_t> (0);
    std::vsnprintf (buffer, sizeof (buffer), format, args);
    if (posix != static_cast<locale_t> (0))
    {
        uselocale (previous);
        freelocale (posix);
    }
#endif
    va_end (args);
    return std::string (buffer);
}

} // namespace quorvel
