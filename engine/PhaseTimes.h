#pragma once

// Where the time of one master goes, summed over its passes: the bench prints it. The engine only
// adds to it when a caller hands one in.

#include <chrono>

namespace quorvel {

struct PhaseTimes
{
    double limiterSmoothing = 0.0; // smoothing the held curve and applying the sample gains
    double truePeak = 0.0;
    double envelope = 0.0;         // the limiter's oversampled channel envelopes
    double kWeighting = 0.0;       // integrated loudness and range
    double hold = 0.0;             // the limiter's sliding minimum
    double mergeAndGainCurve = 0.0;
    double withGain = 0.0;
    double gainAndTruePeak = 0.0;  // a limiter pass's gained signal, measured as it is written
};

// Adds the seconds of its own lifetime to a slot of PhaseTimes; a null slot costs nothing.
class PhaseClock
{
public:
    explicit PhaseClock (double* slot) : target (slot)
    {
        if (target != nullptr)
            start = std::chrono::steady_clock::now();
    }

    ~PhaseClock()
    {
        if (target != nullptr)
            *target += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    PhaseClock (const PhaseClock&) = delete;
    PhaseClock& operator= (const PhaseClock&) = delete;

private:
    double* target;
    std::chrono::steady_clock::time_point start;
};

// The slot of a phase, or null without PhaseTimes.
inline double* phaseSlot (PhaseTimes* times, double PhaseTimes::*phase)
{
    return times != nullptr ? &(times->*phase) : nullptr;
}

} // namespace quorvel
