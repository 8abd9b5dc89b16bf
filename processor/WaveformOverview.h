#pragma once

// The timeline's picture of a loaded track.

#include "engine/Records.h"

#include <vector>

namespace quorvel {

// 1200 bucket peaks of the mono mix, scaled so that the loudest bucket is 1.
std::vector<float> makeWaveformOverview (const Audio& audio);

} // namespace quorvel
