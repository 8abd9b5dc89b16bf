// The window as a person sees it: a generated file analysed by the real processor, shown by the
// editor (in a desktop window when a display exists, e.g. under Xvfb), saved as PNG with the
// details closed and open. Fails when the window never shows a verdict.

#include "EditorTestAccess.h"
#include "tests/support/MusicLikeMix.h"
#include "tests/support/ScreenshotFiles.h"
#include "tests/support/TopLeftWindow.h"

#include "editor/Palette.h"

#include <cstdlib>
#include <dlfcn.h>

namespace quorvel::test {
namespace {

// With a display, the X server's own picture of the screen as well (ImageMagick's import).
void captureScreen (const juce::File& file)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        return;

    juce::ChildProcess import;
    if (import.start (juce::StringArray { "import", "-window", "root", file.getFullPathName() }))
        import.waitForProcessToFinish (20000);
}

// A bare X server (Xvfb without a window manager) lacks the window-manager atoms that the
// framework's window creation uses unchecked. The framework looks them up once, when the test
// program's GUI initialiser connects, so they are interned before main runs, over a connection
// held until the program ends: a bare server forgets its atoms when its last client leaves.
class WindowManagerAtoms
{
public:
    WindowManagerAtoms()
    {
        if (std::getenv ("DISPLAY") == nullptr || (x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL)) == nullptr)
            return;

        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        const auto open = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        const auto intern = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
        close = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));

        if (open == nullptr || intern == nullptr || close == nullptr || (display = open (nullptr)) == nullptr)
            return;

        for (auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE" })
            intern (display, name, 0);
    }

    ~WindowManagerAtoms()
    {
        if (display != nullptr)
            close (display);
        if (x11 != nullptr)
            dlclose (x11);
    }

private:
    using CloseDisplay = int (*) (void*);
    void* x11 = nullptr;
    void* display = nullptr;
    CloseDisplay close = nullptr;
};

const WindowManagerAtoms windowManagerAtoms;

// The example mix, written as the 24-bit WAV a user would load.
juce::File writeMusicLikeWav (const juce::File& file, double seconds)
{
    test::writeWavFile (file, test::musicLikeMix (seconds), 44100.0, 24);
    return file;
}

TEST (EditorScreenshot, ClosedAndOpenDetails)
{
    juce::TemporaryFile folderHolder;
    const auto folder = folderHolder.getFile();
    folder.createDirectory();
    const auto song = writeMusicLikeWav (folder.getChildFile ("Example Mix.wav"), 12.0);

    EditorFixture fixture;
    auto& editor = *fixture.editor;
    std::unique_ptr<test::TopLeftWindow> window;
    if (! juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        window = std::make_unique<test::TopLeftWindow> ("Quorvel", editor);

    fixture.processor->loadFile (song);
    ASSERT_TRUE (pumpUntil ([&] { return Access::verdictText (editor).getText() != utf8 ("–"); }, 60000))
        << "the window never showed a verdict";
    pumpFor (300);

    const auto out = screenshotFolder();
    savePng (editor.createComponentSnapshot (editor.getLocalBounds()), out.getChildFile ("editor-closed.png"));
    captureScreen (out.getChildFile ("screen-closed.png"));

    Access::detailsButton (editor).triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return Access::detailsViewport (editor).isVisible(); }, 20000));
    pumpFor (600);

    savePng (editor.createComponentSnapshot (editor.getLocalBounds()), out.getChildFile ("editor-open.png"));
    captureScreen (out.getChildFile ("screen-open.png"));

    // The verdict is drawn, in its colour, where the layout put it.
    const auto image = editor.createComponentSnapshot (Access::verdictText (editor).getBounds());
    int green = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            green += image.getPixelAt (x, y) == palette::successColour ? 1 : 0;
    EXPECT_GT (green, 50);

    window.reset();
}


// Every long text at once (missed target, limiter, capped reference match, findings, a long file
// line and reference name), to see that nothing is cut off or overlaps.
TEST (EditorScreenshot, LongestTexts)
{
    EditorFixture fixture;
    auto& editor = *fixture.editor;

    auto r = resultOnTarget();
    r.master.integratedLufs = -16.37;
    r.master.truePeakDbtp = -1.0;
    r.targetMissedByLu = 2.37;
    r.limiterUsed = true;
    r.limiterGainReductionDb = 4.5;
    r.original.correlation.reset();
    EqCurve eq;
    eq.maxAbsCorrectionDb = 3.0;
    eq.hitCap = true;
    r.eq = eq;
    r.findings = { "48213 samples reach or exceed 0 dBFS — the original is already clipped. Turning it down "
                   "doesn't fix that, it only delivers the distortion more quietly.",
                   "True peak is +0.84 dBTP — intersample overs in the original.",
                   "Reference is 48000 Hz, track is 44100 Hz — the spectra are still compared, but the band edges "
                   "are not identical." };

    auto s = snapshotWith (r);
    s.fileName = "A Rather Long Song Title (Final Mix, Mastered Version 3).flac";
    s.fileInfo = utf8 ("FLAC · 44100 Hz · 2 channels · 24-bit · 61:30");
    s.referenceName = "Some Reference Track With A Long Name.wav";
    s.referenceLufs = -8.25;
    s.allowLimiter = true;
    s.masterEqualsOriginal = true;
    Access::apply (editor, s);
    Access::relayout (editor);
    Access::toggleDetails (editor);

    const auto out = screenshotFolder();
    savePng (editor.createComponentSnapshot (editor.getLocalBounds()), out.getChildFile ("editor-longest-texts.png"));

    // The whole details content, unscrolled.
    auto& canvas = Access::detailsCanvas (editor);
    savePng (canvas.createComponentSnapshot (canvas.getLocalBounds()), out.getChildFile ("details-longest-texts.png"));
}

} // namespace
} // namespace quorvel::test
