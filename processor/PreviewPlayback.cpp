// A/B preview on the audio thread, and the transport calls the editor makes.
// processBlock allocates nothing, never waits and makes no system call: the preview is guarded by a
// spin flag that is tried once per block, and the transport values are atomics.

#include "processor/QuorvelAudioProcessor.h"

#include <algorithm>

namespace quorvel {
namespace {

inline std::int64_t clampIndex (std::int64_t index, std::int64_t last) noexcept
{
    return index < 0 ? 0 : (index > last ? last : index);
}

} // namespace

void QuorvelAudioProcessor::prepareToPlay (double sampleRate, int /*maximumExpectedSamplesPerBlock*/)
{
    hostSampleRate = sampleRate > 0.0 ? sampleRate : 44100.0; // also for NaN
}

// [audio thread]
void QuorvelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& /*midi*/)
{
    const juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    for (int c = getTotalNumInputChannels(); c < std::min (getTotalNumOutputChannels(), numChannels); ++c)
        buffer.clear (c, 0, numSamples);

    const auto mode = playMode.load();
    if (mode == PlayMode::stopped)
        return;

    const juce::SpinLock::ScopedTryLockType lock (previewLock);
    if (! lock.isLocked())
    {
        buffer.clear(); // the worker is swapping the preview
        return;
    }

    const Audio* source = nullptr;
    float gain = 1.0f;
    if (preview != nullptr)
    {
        source = mode == PlayMode::original ? preview->original.get() : preview->master.get();
        gain = mode == PlayMode::original ? preview->originalGain : preview->masterGain;
    }

    if (source == nullptr)
    {
        buffer.clear();
        return;
    }

    double pos = playPosition.load();
    const double seek = seekRequest.exchange (-1.0);
    if (seek >= 0.0)
        pos = seek;

    const double ratio = source->sampleRate / hostSampleRate;
    const auto length = static_cast<std::int64_t> (sampleCount (*source));
    const auto lastIndex = length - 1;
    const double lastPosition = static_cast<double> (length) - 1.0;
    const auto lastSourceChannel = static_cast<int> (source->channels.size()) - 1;

    int k = 0;
    for (; k < numSamples; ++k)
    {
        if (! (pos < lastPosition)) // the source has ended (a NaN position ends it as well)
            break;

        const auto n = static_cast<std::int64_t> (pos);
        const auto t = static_cast<float> (pos - static_cast<double> (n));

        for (int c = 0; c < numChannels; ++c)
        {
            const float* x = source->channels[static_cast<size_t> (std::min (c, lastSourceChannel))].data();
            const float a = x[clampIndex (n - 1, lastIndex)];
            const float b = x[clampIndex (n, lastIndex)];
            const float d = x[clampIndex (n + 1, lastIndex)];
            const float e = x[clampIndex (n + 2, lastIndex)];

            const float y = b + (0.5f * t) * ((d - a) + t * ((2.0f * a - 5.0f * b + 4.0f * d - e) + t * (3.0f * (b - d) + e - a)));
            buffer.getWritePointer (c)[k] = y * gain;
        }

        pos += ratio;
    }

    if (k < numSamples)
    {
        buffer.clear (k, numSamples - k);
        playMode.store (PlayMode::stopped);
        pos = 0.0;
    }

    playPosition.store (pos);
}

void QuorvelAudioProcessor::seekTo (double fraction)
{
    const double f = fraction > 0.0 ? std::min (fraction, 1.0) : 0.0; // NaN seeks to the start
    const double position = static_cast<double> (playLength.load()) * f;

    if (playMode.load() != PlayMode::stopped)
        seekRequest.store (position);
    else
        playPosition.store (position);
}

double QuorvelAudioProcessor::getPlayPosition() const
{
    const auto length = playLength.load();
    if (length == 0)
        return 0.0;

    const double seek = seekRequest.load();
    const double position = seek >= 0.0 ? seek : playPosition.load();
    return juce::jlimit (0.0, 1.0, position / static_cast<double> (length));
}

void QuorvelAudioProcessor::setPlayMode (PlayMode mode)
{
    playMode.store (mode);
}

} // namespace quorvel
