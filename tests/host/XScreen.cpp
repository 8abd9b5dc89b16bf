// Kept apart from the framework's headers: Xlib's macros (None, Status, Bool...) clash with them.

#include "XScreen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace quorvel::host {
namespace {

// Opened before main, so before the framework (the host's and the plug-in's) first connects and
// looks the atoms up, and held to the end: a bare server forgets its atoms when its last client
// leaves.
class Connection
{
public:
    Connection()
    {
        if (std::getenv ("DISPLAY") == nullptr || (display = XOpenDisplay (nullptr)) == nullptr)
            return;

        for (const auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE" })
            XInternAtom (display, name, False);
        XSync (display, False);
    }

    ~Connection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Connection (const Connection&) = delete;
    Connection& operator= (const Connection&) = delete;

    Display* display = nullptr;
};

const Connection connection;

int shiftOf (unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1ul) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

} // namespace

bool haveXDisplay()
{
    return connection.display != nullptr;
}

ScreenPixels captureScreen (int x, int y, int width, int height)
{
    ScreenPixels pixels;
    auto* display = connection.display;
    if (display == nullptr || width <= 0 || height <= 0)
        return pixels;

    // Clip to the screen: the server refuses an area reaching outside the root window.
    const auto screen = DefaultScreen (display);
    const auto right = x + width < DisplayWidth (display, screen) ? x + width : DisplayWidth (display, screen);
    const auto bottom = y + height < DisplayHeight (display, screen) ? y + height : DisplayHeight (display, screen);
    x = x > 0 ? x : 0;
    y = y > 0 ? y : 0;
    if (right <= x || bottom <= y)
        return pixels;

    auto* image = XGetImage (display, RootWindow (display, screen), x, y,
                             static_cast<unsigned> (right - x), static_cast<unsigned> (bottom - y), AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;

    // Each channel scaled to eight bits, whatever the visual's depth per channel.
    struct Channel
    {
        unsigned long mask;
        int shift;
        unsigned long max;
    };
    Channel channels[3];
    const unsigned long masks[] = { image->red_mask, image->green_mask, image->blue_mask };
    for (int i = 0; i < 3; ++i)
        channels[i] = { masks[i], shiftOf (masks[i]), masks[i] >> shiftOf (masks[i]) };

    pixels.width = right - x;
    pixels.height = bottom - y;
    pixels.rgb.reserve (static_cast<std::size_t> (pixels.width) * static_cast<std::size_t> (pixels.height));
    for (int row = 0; row < pixels.height; ++row)
        for (int column = 0; column < pixels.width; ++column)
        {
            const auto value = XGetPixel (image, column, row);
            std::uint32_t rgb = 0;
            for (const auto& c : channels)
            {
                const auto level = c.max == 0 ? 0ul : ((value & c.mask) >> c.shift) * 255ul / c.max;
                rgb = (rgb << 8) | static_cast<std::uint32_t> (level);
            }
            pixels.rgb.push_back (rgb);
        }

    XDestroyImage (image);
    return pixels;
}

} // namespace quorvel::host
