#pragma once

// The waveform overview of the loaded file with a playhead. Clicking or dragging asks for a seek
// through onSeek; the playhead itself moves only through setPosition.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace quorvel {

class TimelineView : public juce::Component
{
public:
    TimelineView();
    ~TimelineView() override;

    // [message thread] One bar per value, each the bar's half-height as a fraction 0..1.
    void setData (std::vector<float> newEnvelope);

    // [message thread] Stores and repaints only for a move of more than 1e-5 of the width, so a
    // stopped playback polled every tick costs nothing.
    void setPosition (double fraction);

    double getPosition() const noexcept { return position; }

    // Called synchronously from mouseDown / mouseDrag with the seek target, a fraction 0..1.
    std::function<void (double)> onSeek;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    std::vector<float> envelope;
    double position = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimelineView)
};

} // namespace quorvel
