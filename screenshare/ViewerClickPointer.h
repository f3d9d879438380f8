// One viewer's click pointer on the presenter's desktop: a frameless window above the others
// showing an arrow in the participant's colour with the name beneath it.
//
// Made, moved, shown, hidden and deleted only on the GUI thread; showUp may be emitted from any
// thread (queued to onShowUp). expiry and the window id are read by other threads: atomics.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QRect>
#include <QString>

#include <atomic>
#include <cstdint>

class ViewerClickPointer : public QLabel {
    Q_OBJECT
public:
    ViewerClickPointer(int participantId, const QString& name);

    // GUI thread: draws the tinted arrow and, with a name, the label; sizes and masks the window.
    void buildPicture(const QPixmap& arrow, QRgb rgb);

    // Milliseconds since the epoch after which the pointer goes; 0 before it was first shown.
    std::atomic<uint64_t> expiry;
    int x;
    int y;
    const int participantId;
    const QString name;
    QColor textColor, frameColor, fillColor, fillTopColor;
    QRect labelRect, textRect;
    // The native window id it got when first shown; 0 before.
    std::atomic<unsigned long> windowId;

signals:
    void showUp(int x, int y, quint64 milliseconds);

private slots:
    // -1 keeps the stored coordinate.
    void onShowUp(int x, int y, quint64 milliseconds);

private:
    QPixmap m_picture;
};
