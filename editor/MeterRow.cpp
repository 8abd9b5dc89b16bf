/*
 * Draws one measurement row as five text columns, laid out by the static columnBounds helper that
 * paint calls again at every repaint with the current size. setValues stores the texts and verdict
 * and repaints; clear is setValues with placeholders. A flag fixed at construction picks one of
 * two style tables for column widths and font sizes. The master column's colour follows the stored
 * verdict.
 */
#include "editor/MeterRow.h"

#include "editor/Palette.h"

#include <algorithm>

namespace quorvel {

namespace {

constexpr int arrowWidth = 34;
constexpr int noteWidth = 110;
constexpr float noteFontHeight = 12.0f;

// Column widths in pixels and font heights for one row size; the arrow and note columns use the
// shared constants above in both sizes.
struct RowStyle
{
    int nameWidth;
    float nameFontHeight;
    int originalWidth;
    int masterWidth;
    float valueFontHeight;
};

// The primary block totals 130 + 100 + 34 + 180 + 110 = 554 px, the compact one 150 + 80 + 34 +
// 130 + 110 = 504 px.
RowStyle styleOf (bool primary)
{
    return primary ? RowStyle { 130, 14.0f, 100, 180, 22.0f }
                   : RowStyle { 150, 12.5f, 80, 130, 15.0f };
}

const juce::String emptyValue = juce::String::fromUTF8 ("\xe2\x80\x94"); // —
const juce::String arrow = juce::String::fromUTF8 ("\xe2\x86\x92");      // →

} // namespace

MeterRow::MeterRow (juce::String rowName, bool isPrimary)
    : name (std::move (rowName)),
      originalText (emptyValue),
      masterText (emptyValue),
      primary (isPrimary)
{
    // Neither the row nor any child of it takes clicks, so they reach whatever lies behind the
    // row.
    setInterceptsMouseClicks (false, false);
}

MeterRow::~MeterRow() = default;

void MeterRow::setValues (juce::String newOriginalText, juce::String newMasterText,
                          std::optional<bool> newVerdict, juce::String newNote)
{
    originalText = std::move (newOriginalText);
    masterText = std::move (newMasterText);
    verdict = newVerdict;
    note = std::move (newNote);
    repaint();
}

void MeterRow::clear()
{
    setValues (emptyValue, emptyValue, std::nullopt, {});
}

std::array<juce::Rectangle<int>, 5> MeterRow::columnBounds (bool isPrimary, int width, int height)
{
    const auto style = styleOf (isPrimary);
    const std::array<int, 5> widths { style.nameWidth, style.originalWidth, arrowWidth, style.masterWidth, noteWidth };
    // Must equal the sum of the widths above, since it decides how wide the centred block is.
    const int total = style.nameWidth + style.originalWidth + arrowWidth + style.masterWidth + noteWidth;

    // The block is never wider than total; a narrower row uses all of its width, and a negative
    // width is clamped to 0.
    const int available = std::max (0, std::min (width, total));
    // Example: a primary row 700 px wide gives available 554 and x starting at (700 − 554) / 2 =
    // 73; at 400 px x starts at 0.
    int x = (width - available) / 2;
    int remaining = available;

    std::array<juce::Rectangle<int>, 5> columns;

    for (std::size_t i = 0; i < columns.size(); ++i)
    {
        // Each column takes what is left, up to its own width: a compact row 300 px wide gives
        // name 150, original 80, arrow 34, master 36 and note 0.
        const int w = std::min (widths[i], remaining);
        columns[i] = { x, 0, w, height };
        x += w;
        remaining -= w;
    }

    return columns;
}

void MeterRow::paint (juce::Graphics& g)
{
    const auto style = styleOf (primary);
    const auto columns = columnBounds (primary, getWidth(), getHeight());

    auto drawColumn = [&g] (const juce::String& text, juce::Rectangle<int> area, juce::Colour colour,
                            juce::Font font, juce::Justification justification)
    {
        g.setColour (colour);
        g.setFont (font);
        // The final true lets drawText shorten text that does not fit its column with an ellipsis.
        g.drawText (text, area.toFloat(), justification, true);
    };

    const auto masterColour = ! verdict.has_value() ? palette::primaryTextColour
                            : *verdict              ? palette::successColour
                                                    : palette::warningColour;

    drawColumn (name, columns[0], palette::secondaryTextColour, makeFont (style.nameFontHeight),
                juce::Justification::centredLeft);
    drawColumn (originalText, columns[1], palette::secondaryTextColour, makeFont (style.valueFontHeight),
                juce::Justification::centredRight);
    // The arrow is drawn 4 px smaller than the values on either side of it.
    drawColumn (arrow, columns[2], palette::secondaryTextColour, makeFont (style.valueFontHeight - 4.0f),
                juce::Justification::centred);
    // Only the master value is bold, and only its colour depends on the verdict.
    drawColumn (masterText, columns[3], masterColour, makeFont (style.valueFontHeight, true),
                juce::Justification::centredLeft);
    drawColumn (note, columns[4], palette::secondaryTextColour, makeFont (noteFontHeight),
                juce::Justification::centredLeft);
}

} // namespace quorvel
