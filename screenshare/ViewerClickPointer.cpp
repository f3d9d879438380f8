/*
 * Draws a participant's click pointer into a pixmap and shows it as a small masked window.
 * buildPicture lays out the label from font metrics, tints the arrow and cuts the window to the
 * resulting shape. It reads the colour members while drawing, so they must be set before it is
 * called. Each showUp arrives through the event queue at onShowUp, which moves the window and
 * restarts its lifetime.
 */
#include "screenshare/ViewerClickPointer.h"

#include "base/System.h"

#include <QBitmap>
#include <QFontMetrics>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace {
// "Arial" where it is installed; fontconfig picks its stand-in (DejaVu Sans) elsewhere, so every
// size comes from the metrics of the font actually used.
QFont labelFont()
{
    QFont font;
    font.setFamily(QStringLiteral("Arial"));
    return font;
}
} // namespace

ViewerClickPointer::ViewerClickPointer(int id, const QString& participantName)
    : QLabel(nullptr, Qt::ToolTip), expiry(0), x(0), y(0), participantId(id), name(participantName),
      textColor(46, 91, 148), frameColor(80, 105, 138), fillColor(250, 252, 253), fillTopColor(239, 243, 249),
      labelRect(0, 0, -1, -1), textRect(0, 0, -1, -1), windowId(0)
{
    // The signal's type under the name the queued connection looks up.
    qRegisterMetaType<quint64>("uint64");
    // Keeps the pointer from taking the keyboard focus from the window the presenter is working
    // in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    connect(this, &ViewerClickPointer::showUp, this, &ViewerClickPointer::onShowUp, Qt::QueuedConnection);
}

void ViewerClickPointer::buildPicture(const QPixmap& arrow, QRgb rgb)
{
    const int aw = arrow.width(), ah = arrow.height();
    QFont font = labelFont();
    labelRect = textRect = QRect(0, 0, -1, -1);
    if (!name.isEmpty()) {
        const QFontMetrics metrics(font);
        const int tw = metrics.horizontalAdvance(name), th = metrics.height();
        labelRect = QRect(QPoint(0, ah + 2), QPoint(tw + 6, ah + th + 7));
        textRect = QRect(QPoint(4, ah + 5), QPoint(tw + 4, ah + th + 5));
    }
    // Leaves room for the label's outline, which a one-pixel pen draws one pixel beyond QRect's
    // right and bottom. A text width of 50 puts right() at 56, the outline at 57 and the canvas
    // width at 58.
    const int width = name.isEmpty() || labelRect.right() < aw - 1 ? aw + 1 : labelRect.right() + 2;
    const int height = name.isEmpty() ? ah + 3 : labelRect.bottom() + 4 - labelRect.top() + ah;
    QImage canvas(width, height, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);

    QImage tinted = arrow.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < tinted.height(); ++row) {
        QRgb* line = reinterpret_cast<QRgb*>(tinted.scanLine(row));
        for (int column = 0; column < tinted.width(); ++column) {
            const QRgb p = line[column];
            // Each colour channel is averaged with the participant's, so 200 and 100 give 150.
            // Alpha is kept, which preserves the arrow's shape for the mask.
            line[column] = qAlpha(p) == 0 ? qRgba(0, 0, 0, 0)
                                          : qRgba((qRed(p) + qRed(rgb)) >> 1, (qGreen(p) + qGreen(rgb)) >> 1,
                                                  (qBlue(p) + qBlue(rgb)) >> 1, qAlpha(p));
        }
    }
    QPainter painter(&canvas);
    painter.drawImage(0, 0, tinted);
    if (!name.isEmpty()) {
        QLinearGradient gradient(0, 0, 0, 1);
        gradient.setColorAt(0, fillTopColor);
        gradient.setColorAt(1, fillColor);
        painter.setBackgroundMode(Qt::OpaqueMode);
        painter.setBrush(gradient);
        painter.setPen(frameColor);
        painter.drawRect(labelRect);
        painter.setFont(font);
        painter.setBackgroundMode(Qt::TransparentMode);
        painter.setPen(textColor);
        painter.drawText(QRect(textRect.left(), textRect.top(), textRect.width(), textRect.height()), name);
    }
    // Painting must be finished before the canvas is converted to the pixmap.
    painter.end();
    m_picture = QPixmap::fromImage(canvas);
    setFixedSize(width, height);
    setPixmap(m_picture);
    setMask(m_picture.mask());
}

void ViewerClickPointer::onShowUp(int newX, int newY, quint64 milliseconds)
{
    if (newX != -1)
        x = newX;
    if (newY != -1)
        y = newY;
    // Counted from now, not added to the old expiry, so repeated clicks don't accumulate time.
    expiry = (uint64_t)System::currentTimeMillis() + milliseconds;
    move(x, y);
    raise();
    show();
    // Stored once so that other threads can read the id without calling winId() on the widget.
    if (!windowId)
        windowId = (unsigned long)winId();
    repaint();
}
