#include "player/Tapeloom.h"

#include "base/TerminationSignals.h"

#include <QApplication>
#include <QFile>
#include <QIcon>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv)
{
    // SIGTERM and SIGINT close the window as its close button does: the engine stops first.
    if (!TerminationSignals::install())
        std::fprintf(stderr, "Tapeloom: termination signals cannot be caught (%d)\n", errno);
    QApplication app(argc, argv);
    app.setOrganizationName("Delvarosquinta");
    app.setApplicationName("Tapeloom");
    QIcon icon;
    for (const char* size : {"16x16", "48x48", "128x128"})
        icon.addFile(QStringLiteral(":/images/tapeloom_%1.png").arg(QLatin1String(size)));
    app.setWindowIcon(icon);
    Tapeloom window;
    bool ended = false;
    TerminationSignals::onSignal(&window, [&] {
        ended = true;
        window.closeWithoutAsking();
        // Every running event loop ends, a message box's too, and a box opened after this one
        // does not wait; quit() does nothing while the main loop has not started, as while the
        // opening's boxes are up.
        QCoreApplication::exit(0);
    });
    window.show();
    window.openCommandLineFile(app.arguments());
    // A signal while a box of the opening was up: the main loop is not to start at all.
    if (ended)
        return 0;
    QFile sheet(":/Tapeloom/style.qss");
    QString style;
    if (sheet.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = sheet.readAll();
        style = QString::fromUtf8(bytes.left(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0')));
    }
    app.setStyleSheet(style);
    return app.exec();
}
