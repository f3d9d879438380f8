// ViewerDlg's overlays while the presenter has paused: his pause text, or, while his screen is
// unavailable, the status lines over a shade, with their layout. The screen thread
// (setPausedText, showPaused) and the controller (setStatusText) set the texts and the flag under
// the picture lock; the drawing, on the GUI thread from the paint (ViewerDlgPainting.cpp), copies
// them out under it and paints without it.

#include "screenshare/ViewerDlg.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <vector>

// Only stores the text and requests no repaint, so it appears at the next paint made while the
// screen is paused. An empty text turns this overlay off, shade included.
void ViewerDlg::setPausedText(const QString& text)
{
    ScopedLock<Lock> hold(m_pictureLock);
    m_pausedText = text;
}

void ViewerDlg::setStatusText(const QString& text)
{
    ScopedLock<Lock> hold(m_pictureLock);
    m_statusText = text;
}

// The flag picks which overlay drawPausedOverlay draws. By itself it shows nothing, since that
// method first asks screenPaused.
void ViewerDlg::showPaused(bool unavailable)
{
    ScopedLock<Lock> hold(m_pictureLock);
    m_screenUnavailable = unavailable;
}

// The save and restore keep the opacity and brush from leaking into the text drawn next, which
// must stay opaque. Without a pen the rectangle gets no outline.
void ViewerDlg::drawShade(QPainter& painter, const QRect& rect, const QColor& colour, double opacity)
{
    painter.save();
    painter.setOpacity(opacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRect(rect);
    painter.restore();
}

std::vector<ViewerDlg::OverlayLine> ViewerDlg::unavailableLayout(int width, int height)
{
    QString text;
    {
        ScopedLock<Lock> hold(m_pictureLock);
        text = m_statusText;
    }
    QStringList parts = text.split('\n');
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    // Padding keeps parts[0] valid even for an empty text. The initial two-line status gets two
    // empty lines.
    while (parts.size() < 4)
        parts.append(QString());
    QFont small("Verdana");
    small.setPixelSize(20);
    const QFontMetrics big(m_overlayFont), little(small);
    int widest = 0;
    for (int i = 0; i < parts.size(); ++i)
        widest = std::max(widest, (i == 0 ? big : little).horizontalAdvance(parts[i]));
    // The 25 is five gaps of 5 pixels: above the headline, below it, and after each of three small
    // lines. drawUnavailableOverlay repeats this sum and the small font for its band, so change
    // both together.
    const int total = big.height() + 25 + 3 * little.height();
    const int top = height / 2 - total / 2;
    std::vector<OverlayLine> lines;
    int baseline = top + 5 + big.ascent();
    lines.push_back({parts[0], m_overlayFont, QPoint(width / 2 - big.horizontalAdvance(parts[0]) / 2, baseline)});
    baseline += 5 + big.descent() + little.ascent();
    for (int i = 1; i < parts.size(); ++i) {
        // The small lines share one left edge, placed so that the widest line is centred: width
        // 800 and widest 300 give x = 250.
        lines.push_back({parts[i], small, QPoint(width / 2 - widest / 2, baseline)});
        baseline += 5 + little.height();
    }
    return lines;
}

void ViewerDlg::drawUnavailableOverlay(QPainter& painter)
{
    const int w = width(), h = height();
    drawShade(painter, rect(), Qt::black, 0.6);
    QString text;
    {
        ScopedLock<Lock> hold(m_pictureLock);
        text = m_statusText;
    }
    if (text.isEmpty())
        return;
    // unavailableLayout takes the picture lock itself, so the scope above must have released it
    // first.
    const std::vector<OverlayLine> lines = unavailableLayout(w, h);
    QFont small("Verdana");
    small.setPixelSize(20);
    const QFontMetrics big(m_overlayFont), little(small);
    const int total = big.height() + 25 + 3 * little.height();
    const int top = h / 2 - total / 2;
    drawShade(painter, QRect(QPoint(0, top - 5), QPoint(w, top + total + 5)), Qt::white, 0.7);
    painter.save();
    painter.setPen(m_statusTextColor);
    for (const OverlayLine& line : lines) {
        painter.setFont(line.font);
        painter.drawText(line.baseline, line.text);
    }
    painter.restore();
}

void ViewerDlg::drawPausedOverlay(QPainter& painter)
{
    if (!screenPaused())
        return;
    bool unavailable;
    QString paused;
    {
        ScopedLock<Lock> hold(m_pictureLock);
        unavailable = m_screenUnavailable;
        paused = m_pausedText;
    }
    // The unavailable overlay takes precedence over the pause text, even when its status text is
    // empty and only the shade is drawn.
    if (unavailable) {
        drawUnavailableOverlay(painter);
        return;
    }
    if (paused.isEmpty())
        return;
    const int w = width(), h = height();
    drawShade(painter, rect(), Qt::black, 0.6);
    const QFontMetrics metrics(m_overlayFont);
    const int tw = metrics.horizontalAdvance(paused), th = metrics.height();
    const int cy = (h + 1) / 2;
    drawShade(painter, QRect(QPoint(0, cy - th / 2 - th / 10), QPoint(w + 1, cy + th / 2 + th / 10)), Qt::white,
              0.7);
    painter.save();
    painter.setFont(m_overlayFont);
    painter.setPen(m_pauseTextColor);
    // drawText takes a baseline, so it is shifted to centre the glyph box on cy: ascent 70 and
    // descent 20 put it at cy + 25, and the box spans cy - 45 to cy + 45.
    painter.drawText(QPoint((w + 1) / 2 - tw / 2, cy + metrics.ascent() / 2 - metrics.descent() / 2), paused);
    painter.restore();
}
