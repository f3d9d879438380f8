// The client program with a whiteboard panel after the main window's own panels, for the
// end-to-end whiteboard tests; the product's panel list has none.
//
// It also tells the test on standard error where every button with a tool tip is on the screen,
// whenever that changes ("button 'TIP' at X,Y WxH", "button 'TIP' hidden"): the test clicks them
// with XTest and has no other way to ask this process.
#include "controller/Application.h"
#include "controller/ClientProgram.h"
#include "ui/mainwindow/MainWindow.h"
#include "whiteboard/WhiteboardPanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace {

class ButtonPlaces : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
            // One look after the events of this turn, when layouts have settled.
            if (!m_pending) {
                m_pending = true;
                QTimer::singleShot(0, this, [this] { report(); });
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(object, event);
    }

private:
    void report()
    {
        m_pending = false;
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* button = qobject_cast<QAbstractButton*>(widget);
            if (!button || button->toolTip().isEmpty())
                continue;
            const QByteArray tip = button->toolTip().toUtf8();
            QString place = QStringLiteral("hidden");
            if (button->isVisible()) {
                const QPoint at = button->mapToGlobal(QPoint(0, 0));
                place = QStringLiteral("at %1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(button->width()).arg(button->height());
            }
            if (!m_last.contains(button))
                connect(button, &QObject::destroyed, this, [this, button] { m_last.remove(button); });
            QString& last = m_last[button];
            if (last == place)
                continue;
            if (last.isEmpty() && !button->isVisible()) {
                last = place;
                continue;
            }
            last = place;
            std::fprintf(stderr, "button '%s' %s\n", tip.constData(), place.toUtf8().constData());
            std::fflush(stderr);
        }
    }

    QHash<QAbstractButton*, QString> m_last;
    bool m_pending = false;
};

} // namespace

int main(int argc, char** argv)
{
    return runClientProgram(argc, argv, [](Application& application) {
        MainWindow* window = application.mainWindow();
        window->panelList().append(new WhiteboardPanel);
        window->updateActionButtons();
        qApp->installEventFilter(new ButtonPlaces);
    });
}
