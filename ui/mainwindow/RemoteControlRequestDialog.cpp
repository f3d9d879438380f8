/*
 * Asks whether to hand keyboard and mouse control to a named participant and reports the answer as
 * the dialog's accepted or rejected result. The constructor lays the form out at fixed sizes and
 * then remembers those sizes. On each show, adjustButtonWidths goes back to them and widens the
 * buttons, and the dialog with them, as far as the current language's texts need.
 */
#include "ui/mainwindow/RemoteControlRequestDialog.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/FormChild.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace {

// Room the button's frame and margins take beside its text.
constexpr int BUTTON_TEXT_MARGIN = 32;

} // namespace

RemoteControlRequestDialog::RemoteControlRequestDialog(const QString& participantName, QWidget* parent)
    : QDialog(parent), m_participantName(participantName)
{
    setObjectName(QStringLiteral("RemoteControlRequestDialog"));
    setWindowModality(Qt::ApplicationModal);
    resize(338, 139);
    m_buttonYes = formChild<QPushButton>(this, "m_buttonYes", QRect(55, 70, 171, 24));
    m_buttonYes->setDefault(true);
    m_buttonCancel = formChild<QPushButton>(this, "m_buttonCancel", QRect(240, 70, 75, 24));
    m_labelAdditionalText =
        formLabel(this, "m_labelAdditionalText", QRect(55, 106, 271, 31), Qt::AlignLeft | Qt::AlignTop);
    m_labelAdditionalText->setWordWrap(true);
    m_labelMainText = formLabel(this, "m_labelMainText", QRect(55, 10, 271, 21), Qt::AlignLeft | Qt::AlignVCenter);
    m_lblImageDLV = formChild<QLabel>(this, "m_lblImageDLV", QRect(10, 10, 32, 32));
    m_lblImageDLV->setPixmap(QPixmap(QStringLiteral(":/images/icon_32x32.png")));
    m_lblImageDLV->setScaledContents(false);
    m_lblParticipant = formChild<QLabel>(this, "m_lblParticipant", QRect(55, 30, 271, 21));
    // A participant chose the name: never markup.
    m_lblParticipant->setTextFormat(Qt::PlainText);
    retranslate();

    setWindowFlags(Qt::Drawer | Qt::WindowStaysOnTopHint);
    setFixedSize(size());
    connect(m_buttonCancel, &QPushButton::clicked, this, &RemoteControlRequestDialog::onButtonCancel);
    connect(m_buttonYes, &QPushButton::clicked, this, &RemoteControlRequestDialog::onButtonYes);
    setWindowOpacity(0.99);
    Dlv::centerWidget(this, true, true);
    // Remembered once, after the layout is final and before the first show. adjustButtonWidths
    // starts from these values, so they must not be taken again from a widened dialog.
    m_width = width();
    m_yesWidth = m_buttonYes->width();
    m_cancelWidth = m_buttonCancel->width();
    m_additionalTextWidth = m_labelAdditionalText->width();
    m_cancelPosition = m_buttonCancel->pos();
}

void RemoteControlRequestDialog::retranslate()
{
    setWindowTitle(tr("Remote Control Request"));
    m_buttonYes->setText(tr("Yes, give remote control"));
    m_buttonCancel->setText(tr("Cancel"));
    m_labelAdditionalText->setText(tr("To regain keyboard and mouse control, press Ctrl+F12."));
    m_labelMainText->setText(tr("Do you want to give keyboard and mouse control to"));
    // The name goes in after translation, so a translation can place it anywhere in the sentence.
    m_lblParticipant->setText(tr("[participant_name]?").replace(QLatin1String("[participant_name]"), m_participantName));
}

void RemoteControlRequestDialog::adjustButtonWidths()
{
    // The texts are set first, because the widths below are measured from them.
    retranslate();
    // Everything returns to its remembered size before it may grow. Otherwise a second show would
    // start from the widened layout, and a shorter language would keep the room of a longer one.
    if (width() != m_width)
        setFixedWidth(m_width);
    m_buttonYes->setFixedWidth(m_yesWidth);
    m_buttonCancel->setFixedWidth(m_cancelWidth);
    m_labelAdditionalText->setFixedWidth(m_additionalTextWidth);
    m_buttonCancel->move(m_cancelPosition);

    const QFontMetrics metrics = m_buttonYes->fontMetrics();
    int grow = 0;
    const int need = metrics.horizontalAdvance(m_buttonYes->text()) + BUTTON_TEXT_MARGIN;
    // With a text 179 pixels wide the need is 179 + 32 = 211, so grow is 211 - 171 = 40: the
    // button widens to 211 and Cancel moves from x 240 to 280, which keeps the gap between them.
    if (m_yesWidth < need) {
        grow = need - m_yesWidth;
        m_buttonYes->setFixedWidth(m_yesWidth + grow);
        m_buttonCancel->move(m_cancelPosition.x() + grow, m_cancelPosition.y());
        m_labelAdditionalText->setFixedWidth(m_additionalTextWidth + grow);
    }
    int grow2 = 0;
    const int need2 = metrics.horizontalAdvance(m_buttonCancel->text()) + BUTTON_TEXT_MARGIN;
    // Cancel grows to the right from its new place, so nothing else has to move.
    if (m_cancelWidth < need2) {
        grow2 = need2 - m_cancelWidth;
        m_buttonCancel->setFixedWidth(m_cancelWidth + grow2);
    }
    // The dialog's size is fixed, so it has to be given its new width outright. Growths of 40 and
    // 10 take it from 338 to 388, which keeps the margin to the right of Cancel.
    if (grow + grow2 > 0)
        setFixedWidth(m_width + grow + grow2);
}

void RemoteControlRequestDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Done on each show, so a language changed while the dialog was hidden is measured too.
    adjustButtonWidths();
}

void RemoteControlRequestDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

void RemoteControlRequestDialog::onButtonYes()
{
    // Accepting only ends the dialog with its result; control is not handed over here.
    accept();
}

void RemoteControlRequestDialog::onButtonCancel()
{
    reject();
}
