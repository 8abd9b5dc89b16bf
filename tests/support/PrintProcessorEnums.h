#pragma once

// Test messages name the snapshot status and the play mode instead of showing their raw bytes.

#include "processor/QuorvelAudioProcessor.h"

#include <ostream>

namespace quorvel {

inline std::ostream& operator<< (std::ostream& out, SnapshotStatus status)
{
    switch (status)
    {
        case SnapshotStatus::noFile: return out << "noFile";
        case SnapshotStatus::working: return out << "working";
        case SnapshotStatus::done: return out << "done";
        case SnapshotStatus::error: return out << "error";
    }
    return out << "status " << static_cast<int> (status);
}

inline std::ostream& operator<< (std::ostream& out, PlayMode mode)
{
    switch (mode)
    {
        case PlayMode::stopped: return out << "stopped";
        case PlayMode::original: return out << "original";
        case PlayMode::master: return out << "master";
    }
    return out << "play mode " << static_cast<int> (mode);
}

} // namespace quorvel
