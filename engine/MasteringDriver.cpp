/*
 * Masters one source by measuring it, optionally equalising it toward a reference's band spectrum,
 * applying gain by one of three strategies, and measuring the result. With no target, the gain
 * only ever lowers the signal to meet the true-peak ceiling. With a target but no limiter, the
 * gain is the smaller of the loudness step and the ceiling headroom. With the limiter allowed, up
 * to five passes apply gain, limit and re-measure until the loudness is within 0.1 LU.
 * SignalFigures records carry unrounded loudness and true peak between steps, so a figure already
 * computed for a signal is reused rather than computed again.
 */
#include "engine/MasteringDriver.h"

#include "engine/Limiter.h"
#include "engine/Loudness.h"
#include "engine/Measure.h"
#include "engine/ReferenceEq.h"
#include "engine/SpectrumBands.h"
#include "engine/Targets.h"
#include "engine/TruePeak.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace quorvel {

namespace {

// Loudness within this many LU of the target counts as met; any larger shortfall is stored in
// targetMissedByLu.
constexpr double tolerance = 0.1;
// The gain is corrected between passes but not after the last, so the output always matches the
// final g.
constexpr int maxLimiterPasses = 5;
constexpr double largestCapDb = 6.0;

const char* const unmeasurableText = "Loudness can't be measured \xe2\x80\x94 the file is shorter than 0.4 s or silent.";

// Decibels to an amplitude factor: 20 dB gives 10, and -6 dB gives about 0.501.
double linearGain (double db)
{
    return std::pow (10.0, db / 20.0);
}

// Pairs the curve with the band centres and records its largest magnitude. A band counts as
// hitting the cap at the smaller of 6 dB and capDb. For example, capDb 8 gives a threshold just
// under 6, so a correction of -6.0 sets hitCap; the 1e-6 margin lets a value equal to the cap
// count even when it lands a hair below.
EqCurve describeCurve (const SpectrumBands& bands, const std::vector<double>& curve, double capDb)
{
    EqCurve eq;
    eq.bandFrequenciesHz = bands.centresHz;
    eq.correctionsDb = curve;
    const double hitThreshold = std::min (largestCapDb, capDb) - 1e-6;
    for (const double correction : curve)
    {
        eq.maxAbsCorrectionDb = std::max (eq.maxAbsCorrectionDb, std::abs (correction));
        if (std::abs (correction) >= hitThreshold)
            eq.hitCap = true;
    }
    return eq;
}

// measureAudio, with its loudness and true peak measured first under their own clocks.
Measurements timedMeasurement (const Audio& audio, SignalFigures& figures, PhaseTimes* times)
{
    // Below 0.5 s measureAudio reports no loudness, so none is measured or timed here.
    if (static_cast<double> (sampleCount (audio)) / audio.sampleRate >= 0.5)
    {
        const PhaseClock clock (phaseSlot (times, &PhaseTimes::kWeighting));
        measureLoudness (audio, figures);
    }
    // A true peak the caller already holds in figures is reused rather than measured again.
    if (! figures.truePeakDb)
    {
        const PhaseClock clock (phaseSlot (times, &PhaseTimes::truePeak));
        figures.truePeakDb = truePeakDb (audio);
    }
    // measureAudio finds the loudness and true peak already set in figures, so only rounding,
    // sample peak, DC offset and correlation remain.
    return measureAudio (audio, figures);
}

Audio timedWithGain (const Audio& audio, double gain, Audio&& spare, const MasteringSupport& support)
{
    const PhaseClock clock (phaseSlot (support.times, &PhaseTimes::withGain));
    return withGain (audio, gain, std::move (spare), support.adviseFresh);
}

MasteringResult master (const Audio& source, Audio& output, const MasteringOptions& options,
                        const std::function<void (float)>& progress, const MasteringSupport& support);

} // namespace

MasteringResult analyseAndMaster (const Audio& source, Audio& output, const MasteringOptions& options,
                                  const std::function<void (float)>& progress)
{
    // Without support, no phase times are recorded and no memory advice is given.
    return master (source, output, options, progress, MasteringSupport {});
}

MasteringResult analyseAndMaster (const Audio& source, Audio& output, const MasteringOptions& options,
                                  const std::function<void (float)>& progress, const MasteringSupport& support)
{
    return master (source, output, options, progress, support);
}

namespace {

MasteringResult master (const Audio& source, Audio& output, const MasteringOptions& options,
                        const std::function<void (float)>& progress, const MasteringSupport& support)
{
    PhaseTimes* const times = support.times;
    const auto report = [&progress] (float fraction)
    {
        if (progress)
            progress (fraction);
    };

    MasteringResult result;
    // Without normalizeToTarget, targetLufs stays empty and the no-target branch below is taken.
    if (options.normalizeToTarget)
        result.targetLufs = targetLoudnessLufs;
    report (0.05f);

    SignalFigures sourceFigures;
    result.original = timedMeasurement (source, sourceFigures, times);
    // The figure is empty when the source is under 0.5 s or its loudness is not finite; the throw
    // comes before output is written.
    if (! result.original.integratedLufs)
        throw std::runtime_error (unmeasurableText);

    // A source left un-normalised that is already louder than the target gets a -2 dBTP ceiling;
    // every other case uses truePeakCeilingDbtp.
    result.ceilingDbtp = (! options.normalizeToTarget && *result.original.integratedLufs > targetLoudnessLufs)
                             ? -2.0
                             : truePeakCeilingDbtp;
    // Findings describe the source as given, not the equalised copy.
    result.findings = buildFindings (source, result.original, options.reference);
    report (0.25f);

    // The gain passes start from the source itself, or from its equalised version; the source
    // needs no copy of its own because nothing writes to it.
    std::optional<Audio> equalised;
    if (options.reference != nullptr)
    {
        // Both spectra use bands built from the track's rate, even when the reference's rate
        // differs; buildFindings reports such a mismatch.
        const auto bands = makeSpectrumBands (source.sampleRate);
        const auto trackSpectrum = averageBandSpectrum (mixToMono (source), bands);
        const auto referenceSpectrum = averageBandSpectrum (mixToMono (*options.reference), bands);
        const auto curve = computeEqCurve (trackSpectrum, referenceSpectrum, options.maxCorrectionDb);
        equalised = applyEq (source, bands, curve);
        result.eq = describeCurve (bands, curve, options.maxCorrectionDb);
    }

    const Audio& working = equalised ? *equalised : source;
    // The source's own figures serve for the working copy when it is the source.
    SignalFigures workingFigures = equalised ? SignalFigures {} : sourceFigures;
    // Each lambda measures the working signal at most once and then returns the cached figure.
    const auto workingTruePeak = [&working, &workingFigures, times]
    {
        if (! workingFigures.truePeakDb)
        {
            const PhaseClock clock (phaseSlot (times, &PhaseTimes::truePeak));
            workingFigures.truePeakDb = truePeakDb (working);
        }
        return *workingFigures.truePeakDb;
    };
    const auto workingLoudness = [&working, &workingFigures, times]
    {
        if (! workingFigures.integratedLufs)
        {
            const PhaseClock clock (phaseSlot (times, &PhaseTimes::kWeighting));
            workingFigures.integratedLufs = integratedLoudness (working);
        }
        return *workingFigures.integratedLufs;
    };
    report (0.4f);

    // The master's figures, where a gain pass already measured the output as it stands.
    SignalFigures masterFigures;
    if (! result.targetLufs)
    {
        // Example: with a -1 dBTP ceiling, a true peak of -3.5 gives min(2.5, 0) = 0, while a true
        // peak of +0.4 gives -1.4 dB.
        const double g = std::min (result.ceilingDbtp - workingTruePeak(), 0.0);
        output = timedWithGain (working, linearGain (g), Audio {}, support);
        result.appliedGainDb = g;
    }
    else if (! options.allowLimiter)
    {
        const double t = *result.targetLufs;
        const double d = t - workingLoudness();
        // Example: target -14 and loudness -20 give d = 6; a ceiling of -1 with a true peak of -4
        // leaves 3 dB, so g = 3 and the target is missed by 3 LU.
        const double g = std::min (result.ceilingDbtp - workingTruePeak(), d);
        output = timedWithGain (working, linearGain (g), Audio {}, support);
        result.appliedGainDb = g;
        if (d - g > tolerance)
            result.targetMissedByLu = d - g;
    }
    else
    {
        const double t = *result.targetLufs;
        // The first pass tries the whole loudness step; the limiter then holds the peaks under the
        // ceiling.
        double g = t - workingLoudness();
        double reduction = 0.0;
        double loudness = 0.0;
        // Declared outside the loop so every pass hands the same buffers to limitTruePeak.
        LimiterBuffers limiterBuffers;
        limiterBuffers.times = times;
        limiterBuffers.advise = support.adviseFresh;
        for (int pass = 1; pass <= maxLimiterPasses; ++pass)
        {
            // A later pass writes its gained signal into the buffers of the previous pass's master,
            // which it replaces: output is complete at every progress report, and holds nothing
            // should this pass fail. The gained signal's true peak is taken as it is written.
            SignalFigures passFigures;
            Audio gained;
            {
                const PhaseClock clock (phaseSlot (times, &PhaseTimes::gainAndTruePeak));
                auto measured = withGainAndTruePeak (working, linearGain (g), std::move (output), support.adviseFresh);
                gained = std::move (measured.audio);
                passFigures.truePeakDb = measured.truePeakDb;
            }
            // Reset each pass, so a final pass without limiting reports zero reduction.
            reduction = 0.0;
            if (*passFigures.truePeakDb > result.ceilingDbtp)
            {
                auto limited = limitTruePeak (std::move (gained), result.ceilingDbtp, limiterBuffers,
                                              passFigures.truePeakDb);
                gained = std::move (limited.audio);
                reduction = limited.maxGainReductionDb;
                result.limiterUsed = true;
            }
            output = std::move (gained);
            // Pass 1 reports 0.5 and pass 5 reports 0.9.
            report (static_cast<float> (pass) * 0.1f + 0.4f);

            // The range comes with the loudness from the same pass, for the master's measurement
            // should this pass be the last.
            {
                const PhaseClock clock (phaseSlot (times, &PhaseTimes::kWeighting));
                measureLoudness (output, passFigures);
            }
            loudness = *passFigures.integratedLufs;
            // The final measurement reuses these figures instead of running another K-weighting
            // pass.
            masterFigures = passFigures;
            if (std::abs (t - loudness) <= tolerance)
                break;
            // Example: target -14 measured at -14.6 raises g by 0.6 dB for the next pass.
            if (pass < maxLimiterPasses)
                g = g + (t - loudness);
        }
        // g is the gain that produced the current output, since it is never corrected after the
        // last pass.
        result.appliedGainDb = g;
        result.limiterGainReductionDb = reduction;
        // loudness is the last pass's measurement of output, which has not changed since.
        if (std::abs (t - loudness) > tolerance)
            result.targetMissedByLu = t - loudness;
    }

    report (0.9f);
    // In the two branches without the limiter masterFigures is empty, so the output is measured in
    // full here.
    result.master = timedMeasurement (output, masterFigures, times);
    report (1.0f);
    return result;
}

} // namespace

} // namespace quorvel
