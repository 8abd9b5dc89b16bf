/*
 * Implements the master subcommand. It takes one source (a decoded file, a synthetic signal or a
 * built-in loud, clipped track), an optional reference and an optional output path, and runs the
 * mastering driver on the source. It then prints one JSON line with the result, per-phase timings,
 * a level-match check, an optional standalone limiter timing, the export outcome, libebur128's
 * figures and the peak memory. Phase timings come from the progress callback: each report is
 * stored with the time it arrived, and jsonPhases later pairs known progress values into spans.
 */
#include "BenchSupport.h"
#include "Commands.h"
#include "SyntheticSignal.h"

#include "engine/LevelMatchAndExport.h"
#include "engine/Limiter.h"
#include "engine/Loudness.h"
#include "engine/MasteringDriver.h"
#include "engine/PhaseTimes.h"
#include "engine/Measure.h"
#include "decoding/FileDecoding.h"
#include "decoding/MemoryPages.h"
#include "engine/Targets.h"
#include "processor/MasterWavWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::bench {

namespace {

// The same fields as BenchSource, plus the name that is printed as the file field.
struct Source
{
    std::string name;
    Audio audio;
    ExportFormat exportFormat; // what the processor would pick for this source
};

// ---- JSON ---------------------------------------------------------------------------------

std::string jsonBool (bool value)
{
    return value ? "true" : "false";
}

// A vector of {1, NaN} prints as [1,null].
std::string jsonNumbers (const std::vector<double>& values)
{
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        out += (i > 0 ? "," : "") + jsonNumber (values[i]);
    return out + "]";
}

std::string jsonMeasurements (const Measurements& m)
{
    return "{\"durationSeconds\":" + jsonNumber (m.durationSeconds) + ",\"sampleRate\":" + jsonNumber (m.sampleRate)
           + ",\"numChannels\":" + std::to_string (m.numChannels) + ",\"integratedLufs\":" + jsonNumber (m.integratedLufs)
           + ",\"loudnessRangeLu\":" + jsonNumber (m.loudnessRangeLu) + ",\"truePeakDbtp\":" + jsonNumber (m.truePeakDbtp)
           + ",\"samplePeakDbfs\":" + jsonNumber (m.samplePeakDbfs) + ",\"dcOffset\":" + jsonNumber (m.dcOffset)
           + ",\"correlation\":" + jsonNumber (m.correlation) + "}";
}

// The eq field stays null when the result carries no equalisation record, and findings become an
// array of escaped strings.
std::string jsonResult (const MasteringResult& r)
{
    std::string eq = "null";
    if (r.eq)
        eq = "{\"bandFrequenciesHz\":" + jsonNumbers (r.eq->bandFrequenciesHz) + ",\"correctionsDb\":"
             + jsonNumbers (r.eq->correctionsDb) + ",\"maxAbsCorrectionDb\":" + jsonNumber (r.eq->maxAbsCorrectionDb)
             + ",\"hitCap\":" + jsonBool (r.eq->hitCap) + "}";
    std::string findings = "[";
    for (std::size_t i = 0; i < r.findings.size(); ++i)
        findings += (i > 0 ? "," : "") + jsonString (r.findings[i]);
    findings += "]";

    return "{\"targetLufs\":" + jsonNumber (r.targetLufs) + ",\"ceilingDbtp\":" + jsonNumber (r.ceilingDbtp)
           + ",\"original\":" + jsonMeasurements (r.original) + ",\"master\":" + jsonMeasurements (r.master)
           + ",\"limiterUsed\":" + jsonBool (r.limiterUsed)
           + ",\"limiterGainReductionDb\":" + jsonNumber (r.limiterGainReductionDb) + ",\"eq\":" + eq
           + ",\"findings\":" + findings + ",\"appliedGainDb\":" + jsonNumber (r.appliedGainDb)
           + ",\"targetMissedByLu\":" + jsonNumber (r.targetMissedByLu) + "}";
}

// ---- Sources ------------------------------------------------------------------------------

std::optional<Source> decodeFile (juce::AudioFormatManager& formats, const char* path, std::string& error)
{
    // Reuses the shared loader and adds only the path text as the source's name.
    auto decoded = loadBenchSource (formats, path, error);
    if (! decoded)
        return std::nullopt;
    return Source { path, std::move (decoded->audio), decoded->exportFormat };
}

// Three minutes of a loud, clipped stereo master full of intersample overs: the synthetic
// music pushed 3 dB into hard clipping (about -7.5 LUFS), and every 50 ms a burst of 20
// full-scale samples signed like the interpolation kernel around a half-sample instant, the
// worst case for overs (about +8 dBTP). Turned down to the target it still peaks over the
// ceiling every 50 ms, so the limiter works on the whole track.
Source makeLoudnessWarTrack()
{
    Source source;
    source.name = "loudness-war 180 s 44100 Hz 2 ch";
    source.audio = makeSyntheticSignal (180.0, 44100.0, 2);
    // A 3 dB drive is a factor of 10^(3/20), about 1.413, so a sample at 0.8 becomes 1.13 and
    // clamps to 1.0.
    const double drive = std::pow (10.0, 3.0 / 20.0);
    for (auto& channel : source.audio.channels)
    {
        for (auto& sample : channel)
            sample = static_cast<float> (std::clamp (sample * drive, -1.0, 1.0));
        // Bursts start 1000 samples in and repeat every 2205 samples, which is 50 ms at 44100 Hz.
        // Starting at 1000 keeps centre - 9 non-negative, and the centre + 10 bound keeps the last
        // write inside the channel.
        for (std::size_t centre = 1000; centre + 10 < channel.size(); centre += 2205)
            for (int k = -9; k <= 10; ++k)
            {
                // sign of sinc (k - 0.5): the samples that all add up at centre + 0.5
                const float sign = ((k % 2 == 0) == (k > 0)) ? -1.0f : 1.0f;
                // The burst overwrites the twenty samples from centre - 9 to centre + 10. The sign
                // is +1 for k = 0 and 1 and -1 for k = -1 and 2, and it keeps alternating outward,
                // matching the signs of sinc at ±0.5 and ±1.5.
                channel[static_cast<std::size_t> (static_cast<std::ptrdiff_t> (centre) + k)] = sign;
            }
    }
    return source;
}

// ---- The run ------------------------------------------------------------------------------

struct Checkpoint
{
    // The fraction the driver reported, paired with the moment the callback received it.
    float progress;
    Clock::time_point time;
};

// Phases from the progress checkpoints, which bracket them: 0.05 → 0.25 measure and findings,
// 0.25 → 0.4 equalisation, 0.4 → each pass (a pass also holds the previous pass's loudness
// check), last pass or 0.4 → 0.9 the gain, 0.9 → 1.0 the master's measurement.
std::string jsonPhases (const std::vector<Checkpoint>& points, Clock::time_point start, Clock::time_point end)
{
    // Compares floats for exact equality, so only a report of exactly p counts; a missing report
    // makes every span that uses it null.
    auto timeAt = [&points] (float p) -> std::optional<Clock::time_point>
    {
        for (const auto& point : points)
            if (point.progress == p)
                return point.time;
        return std::nullopt;
    };
    auto span = [] (const std::optional<Clock::time_point>& a, const std::optional<Clock::time_point>& b)
    { return a && b ? jsonNumber (secondsBetween (*a, *b)) : std::string ("null"); };

    std::string passes = "[";
    // The first pass is measured from the 0.4 report.
    std::optional<Clock::time_point> previous = timeAt (0.4f);
    int passCount = 0;
    // Pass checkpoints are the reports between 0.4 and the final 0.9 (a fifth pass also reports 0.9).
    std::size_t firstAfterGain = 0, finalMeasureIndex = points.size();
    // Every 0.4 report overwrites the index, so the passes start after the last one.
    for (std::size_t i = 0; i < points.size(); ++i)
        if (points[i].progress == 0.4f)
            firstAfterGain = i + 1;
    // The search runs backwards, so when a pass's report also equals 0.9, the later 0.9 is taken
    // as the final measurement and the earlier one stays a pass.
    for (std::size_t i = points.size(); i-- > 0;)
        if (points[i].progress == 0.9f)
        {
            finalMeasureIndex = i;
            break;
        }
    // When no 0.4 was reported, firstAfterGain stays 0 and passes stays empty. For example,
    // reports 0.4, 0.6, 0.8, 0.9 give two passes, 0.4 to 0.6 and 0.6 to 0.8.
    for (std::size_t i = firstAfterGain; i < finalMeasureIndex && firstAfterGain > 0; ++i)
    {
        passes += (passCount > 0 ? "," : "") + span (previous, points[i].time);
        previous = points[i].time;
        ++passCount;
    }
    passes += "]";

    std::optional<Clock::time_point> finalMeasure;
    // Without a 0.9 report, finalMeasure stays empty, so the gain span and the final-measure span
    // both print null.
    if (finalMeasureIndex < points.size())
        finalMeasure = points[finalMeasureIndex].time;

    return "{\"measureSeconds\":" + span (timeAt (0.05f), timeAt (0.25f)) + ",\"equalisationSeconds\":"
           + span (timeAt (0.25f), timeAt (0.4f)) + ",\"gainPassSeconds\":" + passes + ",\"gainSeconds\":"
           + span (timeAt (0.4f), finalMeasure) + ",\"finalMeasureSeconds\":" + span (finalMeasure, timeAt (1.0f))
           + ",\"totalSeconds\":" + jsonNumber (secondsBetween (start, end)) + "}";
}

// The seconds of each phase over the whole run, summed over its passes; rest is everything else.
std::string jsonPhaseSplit (const PhaseTimes& t, double totalSeconds)
{
    // The rest is the total minus the named phases; a 10 s total with 7.5 s of named phases gives
    // restSeconds 2.5.
    const double timed = t.limiterSmoothing + t.truePeak + t.envelope + t.kWeighting + t.hold + t.mergeAndGainCurve
                         + t.withGain + t.gainAndTruePeak;
    return "{\"limiterSmoothingAndApplySeconds\":" + jsonNumber (t.limiterSmoothing) + ",\"truePeakSeconds\":"
           + jsonNumber (t.truePeak) + ",\"envelopeSeconds\":" + jsonNumber (t.envelope) + ",\"kWeightingSeconds\":"
           + jsonNumber (t.kWeighting) + ",\"holdSeconds\":" + jsonNumber (t.hold)
           + ",\"mergeAndGainCurveSeconds\":" + jsonNumber (t.mergeAndGainCurve) + ",\"withGainSeconds\":"
           + jsonNumber (t.withGain) + ",\"gainAndTruePeakSeconds\":" + jsonNumber (t.gainAndTruePeak)
           + ",\"restSeconds\":" + jsonNumber (totalSeconds - timed) + "}";
}

double peakResidentMegabytes()
{
    rusage usage {};
    // The figure is this process's peak so far, so it includes decoding and everything runMaster
    // did before the call.
    getrusage (RUSAGE_SELF, &usage);
    // ru_maxrss is taken as kilobytes, so dividing by 1024 gives megabytes; 512000 gives 500.
    return static_cast<double> (usage.ru_maxrss) / 1024.0;
}

int runMaster (const Source& source, const Audio* reference, bool limiter, const char* outPath)
{
    MasteringOptions options;
    options.reference = reference;
    options.allowLimiter = limiter;
    options.normalizeToTarget = true;
    options.maxCorrectionDb = referenceMatchCapDb;

    std::vector<Checkpoint> points;
    // With up to 16 reports, recording a checkpoint inside the timed run causes no reallocation.
    points.reserve (16);
    Audio master;
    PhaseTimes phaseTimes;
    // The memory advice the processor gives, so that the figures are the application's.
    MasteringSupport support;
    support.adviseFresh = adviseHugePages;
    // phaseTimes must outlive analyseAndMaster, since support holds its address.
    support.times = &phaseTimes;
    const auto start = Clock::now();
    MasteringResult result;
    try
    {
        result = analyseAndMaster (source.audio, master, options,
                                   [&points] (float p) { points.push_back ({ p, Clock::now() }); }, support);
    }
    catch (const std::exception& e)
    {
        // A driver exception becomes an error line for this source with exit code 1, instead of
        // escaping to main.
        std::printf ("{\"file\":%s,\"error\":%s}\n", jsonString (source.name).c_str(), jsonString (e.what()).c_str());
        return 1;
    }
    const auto end = Clock::now();

    // end was taken before this point, so the level-match work is kept out of totalSeconds and
    // timed on its own.
    const auto matchStart = Clock::now();
    const auto match = computeLevelMatch (source.audio, master);
    const double difference = maxLevelMatchedDifference (source.audio, master, match);
    const double matchSeconds = secondsBetween (matchStart, Clock::now());

    // The limiter's own share cannot be bracketed by checkpoints; time one standalone call on the
    // source gained as in the first pass (without the equalisation), outside the engine run.
    std::string limiterSeconds = "null";
    if (result.limiterUsed)
    {
        // The first gain is the target minus the source's loudness. For a target of -14 LUFS and a
        // source of -20 LUFS it is +6 dB, a linear factor of about 2.0.
        const double firstGain = targetLoudnessLufs - integratedLoudness (source.audio);
        // Handed over as the driver hands it, so that neither the time nor the peak memory
        // includes a copy the driver never makes.
        auto gained = withGain (source.audio, std::pow (10.0, firstGain / 20.0));
        // The clock starts after the gain is applied, so only the limiter call is timed.
        const auto limiterStart = Clock::now();
        const auto limited = limitTruePeak (std::move (gained), result.ceilingDbtp);
        limiterSeconds = jsonNumber (secondsBetween (limiterStart, Clock::now()));
    }

    std::string exportText = "null";
    // Without --out, nothing is written and the export field prints null.
    if (outPath != nullptr)
    {
        const auto exportStart = Clock::now();
        const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (outPath));
        // An empty error string means the write succeeded, and it prints as null.
        const auto error = writeMasterWav (master, source.exportFormat, target).toStdString();
        exportText = "{\"path\":" + jsonString (outPath) + ",\"bitsPerSample\":"
                     + std::to_string (source.exportFormat.bitsPerSample) + ",\"isFloat\":"
                     + jsonBool (source.exportFormat.isFloat) + ",\"error\":"
                     + (error.empty() ? std::string ("null") : jsonString (error))
                     + ",\"seconds\":" + jsonNumber (secondsBetween (exportStart, Clock::now())) + "}";
    }

    // The raw reports in the order they arrived, so a reader can check the values jsonPhases
    // matched on.
    std::string progress = "[";
    for (std::size_t i = 0; i < points.size(); ++i)
        progress += (i > 0 ? "," : "") + jsonNumber (static_cast<double> (points[i].progress));
    progress += "]";

    std::string line = "{\"file\":" + jsonString (source.name) + ",\"limiterAllowed\":" + jsonBool (limiter)
                       + ",\"reference\":" + jsonBool (reference != nullptr) + ",\"result\":" + jsonResult (result)
                       + ",\"levelMatch\":{\"originalGain\":" + jsonNumber (match.originalGain)
                       + ",\"masterGain\":" + jsonNumber (match.masterGain) + ",\"masterLufs\":"
                       + jsonNumber (match.masterLufs) + ",\"maxDifference\":" + jsonNumber (difference)
                       + ",\"seconds\":" + jsonNumber (matchSeconds) + "},\"progress\":" + progress
                       + ",\"phases\":" + jsonPhases (points, start, end)
                       + ",\"phaseSplit\":" + jsonPhaseSplit (phaseTimes, secondsBetween (start, end))
                       + ",\"limiterStandaloneSeconds\":" + limiterSeconds + ",\"export\":" + exportText;
    // libebur128 measures the source, not the master.
    line += ",\"ebur128\":" + ebur128Fields (source.audio);
    // Read last, so the peak covers the run, the level match, the standalone limiter, the export
    // and libebur128.
    line += ",\"peakResidentMb\":" + jsonNumber (peakResidentMegabytes()) + "}";
    std::printf ("%s\n", line.c_str());
    std::fflush (stdout);
    return 0;
}

void printUsage()
{
    std::fprintf (stderr, "usage: master FILE|--synthetic SECONDS RATE CHANNELS|--loudness-war "
                          "[--reference REF] [--limiter] [--out OUT.wav]\n");
}

} // namespace

int runMasterCommand (int argc, char** argv)
{
    juce::AudioFormatManager formats;
    registerDecodableFormats (formats);

    std::optional<Source> source;
    std::optional<Source> reference;
    bool limiter = false;
    const char* outPath = nullptr;

    // Options may come in any order around the source.
    for (int i = 0; i < argc; ++i)
    {
        const std::string argument = argv[i];
        std::string error;
        if (argument == "--synthetic")
        {
            // The parser checks that argv[i] is --synthetic and that three valid numbers follow; a
            // source already set is also a usage error.
            auto audio = syntheticFromArguments (argc, argv, i);
            if (! audio || source)
            {
                printUsage();
                return 2;
            }
            // The name reuses the argument text as typed, so --synthetic 30 48000 2 is named
            // "synthetic 30 s 48000 Hz 2 ch".
            source = Source { formatString ("synthetic %s s %s Hz %s ch", argv[i + 1], argv[i + 2], argv[i + 3]),
                              std::move (*audio), ExportFormat {} };
            // Skips the three numbers the parser consumed.
            i += 3;
        }
        else if (argument == "--loudness-war" && ! source)
            source = makeLoudnessWarTrack();
        else if (argument == "--limiter")
            limiter = true;
        else if (argument == "--reference" && i + 1 < argc)
        {
            // Consumes the next argument; a second --reference replaces the first.
            reference = decodeFile (formats, argv[++i], error);
            if (! reference)
            {
                std::fprintf (stderr, "%s: %s\n", argv[i], error.c_str());
                return 1;
            }
        }
        else if (argument == "--out" && i + 1 < argc)
            outPath = argv[++i];
        else if (argument.rfind ("--", 0) != 0 && ! source)
        {
            // Any argument not starting with -- is taken as the source file until a source is set.
            source = decodeFile (formats, argv[i], error);
            if (! source)
            {
                std::fprintf (stderr, "%s: %s\n", argv[i], error.c_str());
                return 1;
            }
        }
        else
        {
            // Unknown options, an option missing its value and a second source all end up here.
            printUsage();
            return 2;
        }
    }
    if (! source)
    {
        printUsage();
        return 2;
    }
    // The reference is passed as a pointer into this function's optional, which lives until
    // runMaster returns.
    return runMaster (*source, reference ? &reference->audio : nullptr, limiter, outPath);
}

} // namespace quorvel::bench
