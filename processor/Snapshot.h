#pragma once

// The processor's published state, copied whole by the editor when its serial moves.

#include "engine/Records.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace quorvel {

// Where the worker stands with the loaded track.
enum class SnapshotStatus : std::int32_t
{
    noFile = 0,
    working = 1,
    done = 2, // a result is shown
    error = 3,
};

struct Snapshot
{
    std::int32_t serial = 0;
    SnapshotStatus status = SnapshotStatus::noFile;
    juce::String message;
    bool messageOk = false;
    juce::String fileName;
    juce::String fileInfo;
    juce::String referenceName;
    std::optional<double> referenceLufs;
    bool allowLimiter = false;
    bool hasResult = false;
    MasteringResult result;
    SpectrumSet spectrum;
    bool masterEqualsOriginal = false;
    double durationSeconds = 0.0;
    std::vector<float> waveform;
};

} // namespace quorvel
