#include "controller/ClientProgram.h"

#include "controller/Application.h"
#include "controller/MainGuard.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int s_signalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    ssize_t ignored = write(s_signalPipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

bool installTerminationHandlers()
{
    if (pipe2(s_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

int run(int argc, char** argv, const std::function<void(Application&)>& afterInit)
{
    Application application(argc, argv);
    Application::setStyle(QStringLiteral("Fusion"));

    QSocketNotifier notifier(s_signalPipe[0], QSocketNotifier::Read);
    bool exiting = false;
    QObject::connect(&notifier, &QSocketNotifier::activated, &application, [&] {
        char bytes[16];
        while (read(s_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        if (!exiting) {
            exiting = true;
            application.controller().exitApplication();
        }
    });

    if (!application.init())
        return 0;
    if (afterInit)
        afterInit(application);
    Application::setQuitOnLastWindowClosed(false);
    return application.exec();
}

} // namespace

int runClientProgram(int argc, char** argv, const std::function<void(Application&)>& afterInit)
{
    if (!installTerminationHandlers())
        std::fprintf(stderr, "Orvane: termination signals cannot be caught (%d)\n", errno);
    return MainGuard::run([&] { return run(argc, argv, afterInit); }, stderr);
}
