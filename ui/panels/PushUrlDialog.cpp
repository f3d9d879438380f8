/*
 * Sends a typed address to one participant or to several. setRecipient() fills the recipient box
 * from the participant list, and onBtnSend() reads the choice back from the box's item data, where
 * 0 stands for "All" and other values are participant ids. Whether the box is enabled carries
 * meaning too: a disabled "All" means that nobody can receive the push. A language change refills
 * the box, so the choice and the enabled state are carried across it.
 */
#include "ui/panels/PushUrlDialog.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/QCustomLineEdit.h"
#include "ui/panels/ParticipantList.h"

#include "base/String.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

// The box starts disabled with "All" as its one entry, which onBtnSend() takes as nobody, so
// setRecipient() must run before anything can be sent.
PushUrlDialog::PushUrlDialog(QWidget* parent, Dlv* controller) : QDialog(parent), m_controller(controller)
{
    setObjectName("PushUrlDialogClass");
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(394, 67);
    setWindowOpacity(0.99);
    m_leditUrl = formChild<QCustomLineEdit>(this, "m_leditUrl", QRect(10, 10, 374, 20));
    m_lblTo = formChild<QLabel>(this, "m_lblTo", QRect(10, 40, 50, 22));
    m_lblTo->setAlignment(Qt::AlignCenter);
    m_cmbParticipants = formChild<QComboBox>(this, "m_cmbParticipants", QRect(64, 40, 240, 22));
    m_cmbParticipants->setWindowOpacity(0.99);
    m_cmbParticipants->setEnabled(false);
    m_btnSend = formChild<QPushButton>(this, "m_btnSend", QRect(310, 40, 75, 23));
    m_btnSend->setDefault(true);
    setTabOrder(m_leditUrl, m_cmbParticipants);
    setTabOrder(m_cmbParticipants, m_btnSend);
    connect(m_btnSend, &QPushButton::clicked, this, &PushUrlDialog::onBtnSend);
    retranslate();
    m_cmbParticipants->addItem(QCoreApplication::translate("PushUrlDialog", "All"), 0);
}

void PushUrlDialog::retranslate()
{
    setWindowTitle(QCoreApplication::translate("QObject", "Orvane"));
    m_lblTo->setText(QCoreApplication::translate("PushUrlDialog", "To:"));
    m_btnSend->setText(QCoreApplication::translate("PushUrlDialog", "Send"));
}

void PushUrlDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        // Refilled, so that "All" is translated and the chosen participant stays chosen.
        const int chosen = m_cmbParticipants->currentData().toInt();
        // setRecipient() works this out anew from the present roles, so the value from before the
        // refill is kept and put back below.
        const bool enabled = m_cmbParticipants->isEnabled();
        setRecipient(m_recipient);
        const int index = m_cmbParticipants->findData(chosen);
        // The chosen participant may have left the list meanwhile; then findData() gives -1 and
        // the choice made by setRecipient() stands.
        if (index >= 0)
            m_cmbParticipants->setCurrentIndex(index);
        m_cmbParticipants->setEnabled(enabled);
    }
    QDialog::changeEvent(event);
}

void PushUrlDialog::setRecipient(int participantId)
{
    m_recipient = participantId;
    const ParticipantList& list = *ParticipantList::instance();
    const ParticipantInfo* presenter = list.presenter();
    // Needs both: the row is the presenter's, and this client holds the presenter role.
    const bool toAll = presenter && presenter->id == participantId && m_controller && m_controller->isPresenterRole();
    m_cmbParticipants->clear();
    m_cmbParticipants->addItem(QCoreApplication::translate("PushUrlDialog", "All"), 0);
    int chosen = 0;
    for (int i = 0; i < list.count(); ++i) {
        const ParticipantInfo* entry = list.at(i);
        // The list can hold several entries with one id, so the id is compared as well as the
        // pointer; otherwise a second entry of the presenter would be offered.
        if (!entry->canUrlPush || entry == presenter || (presenter && entry->id == presenter->id))
            continue;
        m_cmbParticipants->addItem(entry->name, entry->id);
        // The position just appended. With "All" at 0 and ids 5 and 7 added after it, recipient 7
        // gives 2. An id that is not offered leaves 0, the "All" entry.
        if (entry->id == participantId)
            chosen = m_cmbParticipants->count() - 1;
    }
    m_cmbParticipants->setCurrentIndex(toAll ? 0 : chosen);
    m_cmbParticipants->setEnabled(toAll);
}

void PushUrlDialog::onBtnSend()
{
    const QString url = m_leditUrl->text();
    if (url.isEmpty() || m_cmbParticipants->currentIndex() < 0 || !m_controller) {
        reject();
        return;
    }
    const int receiver = m_cmbParticipants->currentData().toInt();
    // "All" stands disabled when the row's participant may not receive a push: nobody is meant.
    if (receiver == 0 && !m_cmbParticipants->isEnabled()) {
        reject();
        return;
    }
    const String encoded = toHexUnicode(url);
    if (receiver != 0) {
        m_controller->sendExtendedControl(60, receiver, encoded.c_str(), (int)encoded.length());
    } else {
        // Only those who may receive a push; the presenter is not among them.
        const ParticipantList& list = *ParticipantList::instance();
        const ParticipantInfo* presenter = list.presenter();
        // The list is read again at this moment, so a push to all reaches those present now, not
        // those present when the box was filled.
        for (int i = 0; i < list.count(); ++i) {
            const ParticipantInfo* entry = list.at(i);
            if ((presenter && entry->id == presenter->id) || !entry->canUrlPush)
                continue;
            m_controller->sendExtendedControl(60, entry->id, encoded.c_str(), (int)encoded.length());
        }
    }
    accept();
}
