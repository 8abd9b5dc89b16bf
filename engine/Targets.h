#pragma once

// What every master is made for, defined once: the engine aims at these, the editor prints them.

namespace quorvel {

// The loudness the streaming services play at; quieter masters get turned up, louder ones down.
constexpr double targetLoudnessLufs = -14.0;

// Room under full scale for the services' lossy encoders, whose decoded peaks overshoot.
constexpr double truePeakCeilingDbtp = -1.0;

// The reference match's largest correction of any band; a larger difference is one that a master
// cannot sensibly make up.
constexpr double referenceMatchCapDb = 3.0;

} // namespace quorvel
