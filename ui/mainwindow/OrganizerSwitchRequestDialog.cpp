/*
 * Keeps the user's choice in m_action and carries it out through the controller when OK is
 * pressed. The radio buttons set the action directly, while choosing a row in the participant list
 * also switches it to the role hand-over, so both ways of choosing stay in step. Each list row
 * carries its participant's id, which is read back when the role is passed on. The controller may
 * be null; the dialog then closes with the same result but asks for nothing.
 */
#include "ui/mainwindow/OrganizerSwitchRequestDialog.h"

#include "controller/Dlv.h"
#include "ui/panels/ParticipantList.h"

#include <QEvent>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

OrganizerSwitchRequestDialog::OrganizerSwitchRequestDialog(Dlv* controller, QWidget* parent)
    : QDialog(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("OrganizerSwitchRequestDialog"));
    resize(302, 303);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/images/tray/dlv_icon.png")));
    label = new QLabel(this);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(20, 10, 261, 51);
    label->setWordWrap(true);
    label_2 = new QLabel(this);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setGeometry(20, 80, 251, 16);
    m_listParticipants = new QListWidget(this);
    m_listParticipants->setObjectName(QStringLiteral("m_listParticipants"));
    m_listParticipants->setGeometry(30, 180, 241, 71);
    m_btnCancel = new QPushButton(this);
    m_btnCancel->setObjectName(QStringLiteral("m_btnCancel"));
    m_btnCancel->setGeometry(190, 270, 75, 23);
    // Without auto-default, Cancel does not become the button that Enter presses when it gets the
    // focus; OK keeps the auto-default that a push button has in a dialog.
    m_btnCancel->setAutoDefault(false);
    m_btnOk = new QPushButton(this);
    m_btnOk->setObjectName(QStringLiteral("m_btnOk"));
    m_btnOk->setGeometry(110, 270, 75, 23);
    // The common parent makes the three radio buttons exclusive: checking one unchecks the others.
    layoutWidget = new QWidget(this);
    layoutWidget->setObjectName(QStringLiteral("layoutWidget"));
    layoutWidget->setGeometry(20, 100, 251, 71);
    auto* gridLayout = new QGridLayout(layoutWidget);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    m_radioButton1 = new QRadioButton(layoutWidget);
    m_radioButton1->setObjectName(QStringLiteral("m_radioButton1"));
    m_radioButton1->setChecked(true);
    m_radioButton2 = new QRadioButton(layoutWidget);
    m_radioButton2->setObjectName(QStringLiteral("m_radioButton2"));
    m_radioButton3 = new QRadioButton(layoutWidget);
    m_radioButton3->setObjectName(QStringLiteral("m_radioButton3"));
    gridLayout->addWidget(m_radioButton1, 0, 0);
    gridLayout->addWidget(m_radioButton2, 1, 0);
    gridLayout->addWidget(m_radioButton3, 2, 0);
    // Must come after all the labels and buttons exist, since it writes to each of them.
    retranslate();
    // The children sit at absolute positions, so the size set above (302 x 303) is frozen; a
    // larger window would only show empty space.
    setFixedSize(size());

    connect(m_btnOk, &QPushButton::clicked, this, &OrganizerSwitchRequestDialog::onBtnOk);
    connect(m_btnCancel, &QPushButton::clicked, this, &OrganizerSwitchRequestDialog::onBtnCancel);
    // The clicked signal comes from the user only, not from setChecked, so chooseSwitch can check
    // the third button without running onRadio3.
    connect(m_radioButton1, &QRadioButton::clicked, this, &OrganizerSwitchRequestDialog::onRadio1);
    connect(m_radioButton2, &QRadioButton::clicked, this, &OrganizerSwitchRequestDialog::onRadio2);
    connect(m_radioButton3, &QRadioButton::clicked, this, &OrganizerSwitchRequestDialog::onRadio3);
    connect(m_listParticipants, &QListWidget::currentItemChanged, this,
            &OrganizerSwitchRequestDialog::onCurrentItemChanged);
    connect(m_listParticipants, &QListWidget::itemSelectionChanged, this,
            &OrganizerSwitchRequestDialog::onItemSelectionChanged);
    connect(m_listParticipants, &QListWidget::itemDoubleClicked, this,
            &OrganizerSwitchRequestDialog::onItemDoubleClicked);
    setWindowOpacity(0.99);
    Dlv::centerWidget(this, true, true);
    m_action = RETURN_TO_SESSION;
    fillParticipantList();
}

// Puts the presenter first, whether or not canOrganizer is set, then the other entries that have
// it, in list order. With presenter 5 and entries 5, 7 (without canOrganizer) and 9, the rows
// carry the ids 5 and 9. The list stays empty when nobody qualifies.
void OrganizerSwitchRequestDialog::fillParticipantList()
{
    ParticipantList* list = ParticipantList::instance();
    ParticipantInfo* presenter = list->presenter();
    // Rows hold names as plain text: a QListWidgetItem never interprets markup.
    if (presenter) {
        // The name goes in after translation, so a translation is free to place it anywhere in the
        // text.
        QString text = tr("<presenter_name> (Presenter)");
        text.replace(QLatin1String("<presenter_name>"), presenter->name);
        auto* item = new QListWidgetItem(text, m_listParticipants);
        item->setData(Qt::UserRole, presenter->id);
    }
    for (int i = 0; i < list->count(); ++i) {
        ParticipantInfo* entry = list->at(i);
        // The presenter already has a row, so leaving it out here prevents a second one.
        if (!entry || entry == presenter || !entry->canOrganizer)
            continue;
        auto* item = new QListWidgetItem(entry->name, m_listParticipants);
        item->setData(Qt::UserRole, entry->id);
    }
}

// Brings the action and the radio buttons to the hand-over after a choice in the list. m_action is
// set by hand because setChecked does not emit the clicked signal that onRadio3 waits for.
void OrganizerSwitchRequestDialog::chooseSwitch()
{
    m_action = SWITCH_ORGANIZER;
    m_radioButton3->setChecked(true);
    m_radioButton1->setChecked(false);
    m_radioButton2->setChecked(false);
}

// Works from the current row, not from the selection, and does nothing when there is none.
void OrganizerSwitchRequestDialog::passRoleToCurrentParticipant()
{
    QListWidgetItem* current = m_listParticipants->currentItem();
    if (current && m_controller)
        m_controller->passOrganizerRole(current->data(Qt::UserRole).toInt());
}

void OrganizerSwitchRequestDialog::onBtnOk()
{
    switch (m_action) {
    case END_FOR_ALL:
        if (m_controller)
            m_controller->endSession();
        accept();
        break;
    case SWITCH_ORGANIZER:
        // The role is passed on before leaving, while the organizer has not yet asked to leave.
        passRoleToCurrentParticipant();
        // Without a row nobody gets the role, but the organizer still leaves as asked.
        if (m_controller)
            m_controller->leaveOnPurpose();
        accept();
        break;
    default:
        // Returning to the session ends like Cancel, without a call to the controller.
        reject();
        break;
    }
}

void OrganizerSwitchRequestDialog::onBtnCancel()
{
    // m_action keeps the last choice, so after exec() a caller must look at the result before
    // relying on action().
    reject();
}

void OrganizerSwitchRequestDialog::onRadio1()
{
    m_action = RETURN_TO_SESSION;
}

void OrganizerSwitchRequestDialog::onRadio2()
{
    m_action = END_FOR_ALL;
}

void OrganizerSwitchRequestDialog::onRadio3()
{
    m_action = SWITCH_ORGANIZER;
    // Offers the first row when none is current, so that OK has somebody to pass the role to. The
    // row change also runs onCurrentItemChanged, which sets the same action again. With an empty
    // list the action still stands, and OK just leaves.
    if (!m_listParticipants->currentItem() && m_listParticipants->count() > 0)
        m_listParticipants->setCurrentRow(0);
}

void OrganizerSwitchRequestDialog::onCurrentItemChanged(QListWidgetItem* current, QListWidgetItem* /*previous*/)
{
    // Qt reports a null item when the list no longer has a current row; the action then stays as
    // it was.
    if (!current)
        return;
    m_listParticipants->scrollToItem(current, QAbstractItemView::EnsureVisible);
    chooseSwitch();
}

void OrganizerSwitchRequestDialog::onItemSelectionChanged()
{
    // Selection and current row are separate things in Qt; the current one is tested because it
    // decides who gets the role.
    if (m_listParticipants->currentItem())
        chooseSwitch();
}

// A double click is a choice and OK in one: the role goes to this participant and the dialog
// closes.
void OrganizerSwitchRequestDialog::onItemDoubleClicked(QListWidgetItem* item)
{
    if (!item)
        return;
    m_listParticipants->setCurrentItem(item);
    // Needed even after setCurrentItem, which emits nothing when the row is already current. If
    // the user had gone back to the first radio button, m_action would still say return and
    // onBtnOk would reject.
    chooseSwitch();
    onBtnOk();
}

void OrganizerSwitchRequestDialog::retranslate()
{
    setWindowTitle(tr("Organizer is quitting the session"));
    label->setText(tr("You are the session organizer. When you quit the session, you can end the session for all "
                      "participants or switch the organizer role to somebody else."));
    label_2->setText(tr("What do you want to do?"));
    m_btnCancel->setText(tr("Cancel"));
    m_btnOk->setText(tr("OK"));
    m_radioButton1->setText(tr("Return back to the session."));
    m_radioButton2->setText(tr("End the session for all."));
    m_radioButton3->setText(tr("Switch organizer role to"));
}

void OrganizerSwitchRequestDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}
