#include "processor/QuitSignals.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace quorvel {

#if JUCE_LINUX || JUCE_BSD
namespace {

constexpr int quitSignals[] = { SIGINT, SIGTERM };

// A signal handler reaches nothing but what is global; this is the one value it needs.
volatile std::sig_atomic_t signalPipe = -1;

// Async-signal-safe: one write, errno kept. A full pipe already holds a request.
extern "C" void requestQuit (int)
{
    const auto savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (signalPipe, &byte, 1);
    errno = savedErrno;
}

} // namespace

QuitSignals::QuitSignals (std::function<void()> onQuit)
{
    int ends[2];
    if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readEnd = ends[0];
    signalPipe = ends[1];

    juce::LinuxEventLoop::registerFdCallback (readEnd, [quit = std::move (onQuit)] (int fd)
    {
        char bytes[64];
        while (::read (fd, bytes, sizeof (bytes)) > 0) {}
        quit();
    });

    // Replaces the framework's own Ctrl+C handler, which quits without saving.
    struct sigaction action {};
    action.sa_handler = requestQuit;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const auto signal : quitSignals)
        ::sigaction (signal, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    // The handlers and the pipe stay for the rest of the process: a signal that comes while the
    // application ends (a second Ctrl+C, or `timeout` signalling both the command and its process
    // group) is written where nobody reads, and a handler running now never writes into a
    // descriptor that something else has since opened.
    if (readEnd >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (readEnd);
}
#else
QuitSignals::QuitSignals (std::function<void()>) {}
QuitSignals::~QuitSignals() = default;
#endif

} // namespace quorvel
