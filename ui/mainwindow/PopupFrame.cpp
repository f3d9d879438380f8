/*
 * Builds a notice window in the shape of its picture, puts it in the corner and takes it away
 * again by timer. The hideTimed signal is tied to onHideTimed, so emitting it shows the window and
 * starts the one-shot timer, whose timeout hides it. The notice text is a child label that paints
 * itself, while paintEvent draws the picture and the title beneath it.
 */
#include "ui/mainwindow/PopupFrame.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

PopupFrame::PopupFrame(QWidget* parent, Qt::WindowFlags flags) : QLabel(parent, flags)
{
    if (objectName().isEmpty())
        setObjectName("popupframeClass");
    m_background = QPixmap(":/images/decoration/notification.png");
    setPixmap(m_background);
    if (!m_background.isNull())
        setMask(m_background.mask());
    // This size stands if the picture does not load; otherwise the picture's own size replaces it,
    // so that window and mask match.
    resize(200, 86);
    if (!m_background.isNull())
        resize(m_background.size());
    QFont frameFont("Arial", 8);
    frameFont.setWeight(QFont::Normal);
    frameFont.setItalic(false);
    frameFont.setUnderline(false);
    frameFont.setStrikeOut(false);
    setFont(frameFont);

    m_msgText = new QLabel(this);
    m_msgText->setObjectName("m_msgText");
    m_msgText->setGeometry(5, 21, 190, 61);
    QFont textFont("Arial", 9);
    textFont.setWeight(QFont::Normal);
    m_msgText->setFont(textFont);
    m_msgText->setAlignment(Qt::AlignLeft | Qt::AlignHCenter | Qt::AlignVCenter);
    m_msgText->setWordWrap(true);
    // Notices carry participants' names: shown as typed, never read as markup.
    m_msgText->setTextFormat(Qt::PlainText);
    m_msgText->setText(QCoreApplication::translate("popupframeClass", "Message"));

    m_hideTimer.setSingleShot(true);
    connect(&m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
    connect(this, &PopupFrame::hideTimed, this, &PopupFrame::onHideTimed);
    // Comes last, because the position is worked out from the final size.
    moveToCorner();
}

void PopupFrame::moveToCorner()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    move(area.width() - width() - 1, area.height() - height() - 1);
}

void PopupFrame::onHideTimed(int ms)
{
    show();
    raise();
    m_hideTimer.start(ms);
}

void PopupFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QFont bold = font();
    // Qt 6 reads a weight of 75 as a thin face; the named weight is the bold one.
    bold.setWeight(QFont::Bold);
    painter.setFont(bold);
    // The base's painting is not called, so the picture has to be drawn here, ahead of the text
    // that lies on it.
    painter.drawPixmap(0, 0, m_background);
    const QString title = QCoreApplication::translate("QObject", "Orvane");
    // The title is drawn twice, the white copy one pixel further right and down, which leaves the
    // first copy as an edge at its upper left.
    painter.setPen(QColor(98, 117, 142));
    painter.drawText(QRect(6, 2, 199, 18), Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.setPen(Qt::white);
    painter.drawText(QRect(7, 3, 199, 18), Qt::AlignLeft | Qt::AlignVCenter, title);
}
