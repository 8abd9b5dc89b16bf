#pragma once

// Ctrl+C (SIGINT) and SIGTERM as a request to quit, for the standalone application: the handler
// only writes a byte to a pipe, and the message thread, which watches the pipe, calls back. Once
// this is gone, those signals are ignored: the application is ending already.

#include <functional>

namespace quorvel {

class QuitSignals
{
public:
    // Message thread, once its loop exists; onQuit runs on it for each signal that arrives.
    explicit QuitSignals (std::function<void()> onQuit);
    ~QuitSignals();

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

private:
    int readEnd = -1;
};

} // namespace quorvel
