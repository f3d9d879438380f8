/*
 * Carries a signal out of its handler through a process-wide pipe, since only async-signal-safe
 * calls such as write may run there. onSignal does nothing unless install has made the pipe. A
 * signal arriving between the two waits in the pipe until the event loop runs.
 */
#include "base/TerminationSignals.h"

#include <QSocketNotifier>

#include <memory>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int s_signalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int)
{
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const char byte = 1;
    ssize_t ignored = write(s_signalPipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

} // namespace

bool TerminationSignals::install()
{
    // Non-blocking ends keep the handler from stalling on a full pipe and let the draining read
    // loop stop at empty.
    if (s_signalPipe[0] < 0 && pipe2(s_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

void TerminationSignals::onSignal(QObject* context, const std::function<void()>& end)
{
    if (s_signalPipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(s_signalPipe[0], QSocketNotifier::Read, context);
    auto ended = std::make_shared<bool>(false);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [end, ended] {
        char bytes[16];
        while (read(s_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        if (!*ended) {
            *ended = true;
            end();
        }
    });
}
