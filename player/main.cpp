#include "player/Tapeloom.h"

#include <QApplication>
#include <QFile>
#include <QIcon>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setOrganizationName("Delvarosquinta");
    app.setApplicationName("Tapeloom");
    QIcon icon;
    for (const char* size : {"16x16", "48x48", "128x128"})
        icon.addFile(QStringLiteral(":/images/tapeloom_%1.png").arg(QLatin1String(size)));
    app.setWindowIcon(icon);
    Tapeloom window;
    window.show();
    window.openCommandLineFile(app.arguments());
    QFile sheet(":/Tapeloom/style.qss");
    QString style;
    if (sheet.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = sheet.readAll();
        style = QString::fromUtf8(bytes.left(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0')));
    }
    app.setStyleSheet(style);
    return app.exec();
}
