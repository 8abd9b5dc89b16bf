#pragma once

// Headless helpers for the view tests: paint a component into an image, look at its pixels, and
// count the component's whole-area repaints.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>

namespace quorvel::test {

// Paints the component alone (no children) into a transparent image of its size.
inline juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paint (g);
    return image;
}

inline int countPixels (const juce::Image& image, juce::Rectangle<int> area,
                        const std::function<bool (juce::Colour)>& matches)
{
    area = area.getIntersection (image.getBounds());
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (matches (image.getPixelAt (x, y)))
                ++count;

    return count;
}

inline int countColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    return countPixels (image, area, [colour] (juce::Colour c) { return c.getARGB() == colour.getARGB(); });
}

// Pixels of text or lines drawn in this colour over a transparent image: anti-aliasing leaves the
// colour's own RGB at partial alpha, so the fully covered pixels of thin glyphs need not exist.
inline int countTinted (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    return countPixels (image, area, [colour] (juce::Colour c)
    {
        return c.getAlpha() >= 96 && std::abs (c.getRed() - colour.getRed()) <= 4
            && std::abs (c.getGreen() - colour.getGreen()) <= 4 && std::abs (c.getBlue() - colour.getBlue()) <= 4;
    });
}

// Pixels that are not fully transparent.
inline int countInk (const juce::Image& image, juce::Rectangle<int> area)
{
    return countPixels (image, area, [] (juce::Colour c) { return c.getAlpha() != 0; });
}

inline int countNot (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    return countPixels (image, area, [colour] (juce::Colour c) { return c.getARGB() != colour.getARGB(); });
}

// Counts whole-component repaints: the framework tells a component's cached image about every
// repaint, with or without a window.
class RepaintCounter : public juce::CachedComponentImage
{
public:
    // The component takes ownership of the counter; it must be visible and non-empty to repaint.
    static RepaintCounter& attachTo (juce::Component& component)
    {
        auto* counter = new RepaintCounter();
        component.setCachedComponentImage (counter);
        component.setVisible (true);
        counter->count = 0; // becoming visible repaints too
        return *counter;
    }

    int count = 0;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++count; return false; }
    bool invalidate (const juce::Rectangle<int>&) override { ++count; return false; }
    void releaseResources() override {}
};

} // namespace quorvel::test
