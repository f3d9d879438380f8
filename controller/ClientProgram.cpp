/*
 * Sets up signal handling, then creates and initialises the application, runs the optional hook
 * and enters the event loop, all but the first inside MainGuard::run.
 */
#include "controller/ClientProgram.h"

#include "controller/Application.h"
#include "controller/MainGuard.h"

#include "base/TerminationSignals.h"

#include <cerrno>
#include <cstdio>

namespace {

int run(int argc, char** argv, const std::function<void(Application&)>& afterInit)
{
    Application application(argc, argv);
    Application::setStyle(QStringLiteral("Fusion"));
    TerminationSignals::onSignal(&application, [&] { application.controller().exitApplication(); });

    // A failed init ends with status 0 and never reaches the event loop.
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
    // A failure here is reported and the program still starts.
    if (!TerminationSignals::install())
        std::fprintf(stderr, "Orvane: termination signals cannot be caught (%d)\n", errno);
    return MainGuard::run([&] { return run(argc, argv, afterInit); }, stderr);
}
