/*
 * Turns a track into 1200 timeline points: the mix is made mono, each point takes the largest
 * absolute sample in its bucket, and all points are divided by the loudest, or by a tiny floor
 * when silent.
 */
#include "processor/WaveformOverview.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr std::size_t overviewPoints = 1200;
constexpr float overviewFloor = 1.0e-9f;

} // namespace

std::vector<float> makeWaveformOverview (const Audio& audio)
{
    const auto mono = mixToMono (audio);
    std::vector<float> out (overviewPoints, 0.0f);
    if (mono.empty())
        return out;

    const auto length = mono.size();
    // At least one sample per bucket: a 500-sample track fills points 0 to 499 and leaves the rest
    // at 0.
    const auto bucket = std::max<std::size_t> (1, length / overviewPoints);
    float loudest = overviewFloor;
    for (std::size_t k = 0; k < overviewPoints; ++k)
    {
        const auto begin = std::min (k * bucket, length);
        const auto end = std::min (k * bucket + bucket, length);
        for (auto i = begin; i < end; ++i)
            out[k] = std::max (out[k], std::abs (mono[i]));
        loudest = std::max (loudest, out[k]);
    }
    for (auto& value : out)
        value = value / loudest;
    return out;
}

} // namespace quorvel
