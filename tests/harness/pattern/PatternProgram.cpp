// The pattern program: a window at a given place painting the known picture of PatternPicture.h
// and writing each key and button event it gets, with its position, to a file, one line each:
//   ready <title> screens <n> <w>x<h>+<x>+<y> ... tray 0|1
//   button press|release <button> <x> <y> <globalX> <globalY>
//   key press|release <X keysym name or Qt key number> <text in hex> <x> <y>
// Usage: harness_pattern --window-title T --place X,Y,W,H --events FILE
// (Qt itself takes -title and -geometry, hence the longer names.)
#include "tests/harness/PatternPicture.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <cstdio>

class PatternWindow : public QWidget {
public:
    explicit PatternWindow(const QString& eventsPath) : m_events(eventsPath)
    {
        m_events.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::StrongFocus);
    }

    void write(const QString& line)
    {
        m_events.write((line + "\n").toUtf8());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        for (const auto& block : PatternPicture::blocks(width(), height()))
            p.fillRect(block.rect, QColor(block.colour));
        QRect strip = PatternPicture::textStrip(width(), height());
        p.fillRect(strip, QColor(250, 230, 90));
        p.setPen(Qt::black);
        QFont font("DejaVu Sans");
        font.setPixelSize(qMax(8, qMin(strip.height() / 4, strip.width() / 9)));
        p.setFont(font);
        p.drawText(strip, Qt::AlignCenter, PatternPicture::text());
        QRect photo = PatternPicture::photo(width(), height());
        if (m_photo.size() != photo.size())
            m_photo = PatternPicture::photoImage(photo.width(), photo.height());
        p.drawImage(photo.topLeft(), m_photo);
    }

    void mousePressEvent(QMouseEvent* e) override { button("press", e); }
    void mouseReleaseEvent(QMouseEvent* e) override { button("release", e); }
    void keyPressEvent(QKeyEvent* e) override { key("press", e); }
    void keyReleaseEvent(QKeyEvent* e) override { key("release", e); }

private:
    void button(const char* what, QMouseEvent* e)
    {
        int number = e->button() == Qt::LeftButton ? 1 : e->button() == Qt::MiddleButton ? 2 : e->button() == Qt::RightButton ? 3 : 0;
        QPoint at = e->position().toPoint();
        QPoint global = e->globalPosition().toPoint();
        write(QString("button %1 %2 %3 %4 %5 %6").arg(what).arg(number).arg(at.x()).arg(at.y()).arg(global.x()).arg(global.y()));
    }

    void key(const char* what, QKeyEvent* e)
    {
        if (e->isAutoRepeat())
            return;
        QPoint at = mapFromGlobal(QCursor::pos());
        QString text = e->text().isEmpty() ? "-" : QString::fromLatin1(e->text().toUtf8().toHex());
        write(QString("key %1 %2 %3 %4 %5").arg(what).arg(e->nativeVirtualKey()).arg(text).arg(at.x()).arg(at.y()));
    }

    QFile m_events;
    QImage m_photo;
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString title = "pattern", events = "/dev/null";
    QRect geometry(100, 100, 400, 300);
    QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--window-title")
            title = args[i + 1];
        else if (args[i] == "--events")
            events = args[i + 1];
        else if (args[i] == "--place") {
            QStringList v = args[i + 1].split(',');
            if (v.size() == 4)
                geometry = QRect(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt());
        } else {
            fprintf(stderr, "unknown argument %s\n", qPrintable(args[i]));
            return 2;
        }
    }
    PatternWindow window(events);
    window.setWindowTitle(title);
    window.setFixedSize(geometry.size());
    window.move(geometry.topLeft());
    window.show();
    // Told once the window is up, so a test knows the screens Qt sees before it looks for the window.
    QTimer::singleShot(0, &window, [&] {
        QString line = "ready " + title + " screens " + QString::number(QGuiApplication::screens().size());
        for (QScreen* s : QGuiApplication::screens()) {
            QRect g = s->geometry();
            line += QString(" %1x%2+%3+%4").arg(g.width()).arg(g.height()).arg(g.x()).arg(g.y());
        }
        line += QString(" tray %1").arg(QSystemTrayIcon::isSystemTrayAvailable() ? 1 : 0);
        window.write(line);
    });
    return app.exec();
}
