#pragma once

// The X server's own view, apart from the framework's. A bare server (Xvfb without a window
// manager) lacks window-manager atoms that the framework's window creation uses unchecked, and
// only the server knows what a plug-in's embedded window really shows on the screen.

#include <cstdint>
#include <vector>

namespace quorvel::host {

// Pixels as 0xRRGGBB, row by row.
struct ScreenPixels
{
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;
};

// True when the X display could be opened; its window-manager atoms were then registered before
// the program's first window.
bool haveXDisplay();

// The screen's pixels in the given area as the X server holds them; empty without a display.
ScreenPixels captureScreen (int x, int y, int width, int height);

} // namespace quorvel::host
