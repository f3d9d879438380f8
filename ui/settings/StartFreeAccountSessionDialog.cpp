/*
 * Builds a fixed-size question with two buttons and turns the click into the accept() or reject()
 * result. The constructor creates the controls, fills in their texts through retranslate() and
 * then connects the buttons. A language change while the dialog exists comes back through
 * changeEvent() to the same retranslate(), so each text is set in one place.
 */
#include "ui/settings/StartFreeAccountSessionDialog.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/FormChild.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>

StartFreeAccountSessionDialog::StartFreeAccountSessionDialog(QWidget* parent) : QDialog(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("StartFreeAccountSessionDialog"));
    setFixedSize(300, 130);
    m_lblMessage = formLabel(this, "m_lblMessage", QRect(10, 0, 281, 101), Qt::AlignLeft | Qt::AlignVCenter);
    m_lblMessage->setWordWrap(true);
    // Five lines in a box of 101 pixels: at the desktop's default font they overflow it.
    QFont small = m_lblMessage->font();
    small.setPixelSize(10);
    m_lblMessage->setFont(small);
    m_btnYes = formChild<QPushButton>(this, "m_btnYes", QRect(70, 100, 81, 23));
    m_btnNo = formChild<QPushButton>(this, "m_btnNo", QRect(154, 100, 81, 23));
    // Must come after the label and both buttons exist, because it writes to all three without a
    // null check.
    retranslate();
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    connect(m_btnYes, &QPushButton::clicked, this, &StartFreeAccountSessionDialog::onBtnYes);
    connect(m_btnNo, &QPushButton::clicked, this, &StartFreeAccountSessionDialog::onBtnNo);
    Dlv::centerWidget(this, true, true);
}

void StartFreeAccountSessionDialog::onBtnYes()
{
    accept();
}

void StartFreeAccountSessionDialog::onBtnNo()
{
    reject();
}

void StartFreeAccountSessionDialog::retranslate()
{
    // The whole string, line breaks included, is the key for the translation lookup. Changing even
    // one break here makes existing translations miss, and the English text shows instead.
    m_lblMessage->setText(tr("The username and/or password that you entered \nis incorrect. Please verify the "
                             "information you entered\nunder Account Information.\nAlternatively, would you like "
                             "to start a session now \nwith basic features using the built-in free account?"));
    m_btnYes->setText(tr("Yes"));
    m_btnYes->setToolTip(tr("Use standard profile"));
    m_btnNo->setText(tr("No"));
    m_btnNo->setToolTip(tr("Cancel"));
    // The placeholder is replaced after translation, so a catalogue cannot leave it showing.
    setWindowTitle(tr("<app_name>").replace(QLatin1String("<app_name>"), Dlv::productName()));
}

void StartFreeAccountSessionDialog::changeEvent(QEvent* event)
{
    // A language change is handled completely here; the base class receives the other change
    // events.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    else
        QDialog::changeEvent(event);
}
