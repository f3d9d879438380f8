/*
 * Edits one reservation in a fixed-size form and hands the result to the scheduler's list. The
 * members hold a working copy: loadFromRecord fills it from a record or from defaults, fillForm
 * shows it, readForm takes the widgets back into it, and fillInto writes it to a record. The time
 * zone is an exception, as fillInto reads it straight from its combo. The call information slots
 * keep flags and widgets in step while the user works. Save, discard and close end in a hide,
 * whose event brings the list back. The list may be null; nothing is delivered then.
 */
#include "ScheduledSessionEdit.h"

#include "DefaultCallInfo.h"
#include "ISchedulerList.h"

#include "base/DateTime.h"
#include "config/ConfigurationManager.h"
#include "ui/mainwindow/PanelTitle.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimeEdit>

// Minutes by index of the duration combo. The labels in retranslate must keep the same order and
// count (index 7 is 90 here and "1.5 hours" there), and the search in loadFromRecord needs
// ascending values.
const int ScheduledSessionEdit::DURATION_MINUTES[DURATION_COUNT] = {5,   10,  15,  20,  30,  45,  60,  90, 120,
                                                                    180, 240, 300, 360, 420, 480, 540, 600};

namespace {

// Labels 88 wide at x 8 end at 96, four pixels before the fields at 100; right alignment puts the
// text next to its field.
QLabel* fieldLabel(QWidget* parent, const QRect& geometry)
{
    auto* label = new QLabel(parent);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// The row sits just below the call text box, which ends at 298. Callers step x by 23, leaving two
// pixels between the 21-pixel buttons.
QPushButton* callInButton(QWidget* parent, const char* name, const char* icon, int x)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setGeometry(x, 300, 21, 21);
    button->setStyleSheet("border:none");
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setIconSize(QSize(22, 22));
    return button;
}

} // namespace

ScheduledSessionEdit::ScheduledSessionEdit(ConfigurationManager& config, ISchedulerList* list, QWidget* parent)
    : QWidget(parent), m_config(config), m_list(list)
{
    // Both clock functions are set before resetForm runs, because it calls m_now and an empty
    // std::function would throw.
    m_now = [] { return QDateTime::currentDateTime(); };
    m_gmtOffsetHours = [] {
        DateTime now;
        now.now();
        return now.gmtOffsetHours();
    };
    buildForm();
    connect(m_Save, &QPushButton::clicked, this, &ScheduledSessionEdit::saveChangesAndClose);
    connect(m_Cancel, &QPushButton::clicked, this, &ScheduledSessionEdit::discardChangesAndClose);
    // toggled also fires when code changes a check box, so loading a record can run these two
    // slots. The radio buttons use clicked, which setChecked does not emit.
    connect(m_IncludeConferenceCallInformation, &QCheckBox::toggled, this,
            &ScheduledSessionEdit::includeCallInfoAndEnableCallInfoSection);
    connect(m_RemindMe, &QCheckBox::toggled, this, &ScheduledSessionEdit::enableEmailReminder);
    connect(m_UseDlvConferenceCallService, &QRadioButton::clicked, this,
            &ScheduledSessionEdit::disableExtCallInfoAndEnableCallInfoSection);
    connect(m_UseOwnConferenceCallService, &QRadioButton::clicked, this,
            &ScheduledSessionEdit::enableExtCallInfoAndEnableCallInfoSection);
    connect(m_LoadDefault, &QPushButton::clicked, this, &ScheduledSessionEdit::onBtnLoadDefaultCallInfo);
    connect(m_SetAsDefault, &QPushButton::clicked, this, &ScheduledSessionEdit::onBtnSetAsDefaultCallInfo);
    connect(m_Reset, &QPushButton::clicked, this, &ScheduledSessionEdit::onBtnResetCallInfo);
    connect(m_frTitle, &PanelTitle::btnClosePanel, this, &ScheduledSessionEdit::discardChangesAndClose);
    resetForm();
    retranslate();
}

void ScheduledSessionEdit::buildForm()
{
    setObjectName("ScheduledSessionEdit");
    setFixedSize(250, 402);
    // The form's fixed 250-pixel width was laid out for a small face.
    QFont small = font();
    small.setPixelSize(10);
    setFont(small);
    setWindowTitle(QString());

    // The editor lies over the list, title bar included: it paints all of its area.
    setAutoFillBackground(true);
    m_frTitle = new PanelTitle(this);
    m_frTitle->setObjectName("m_frTitle");
    m_frTitle->setGeometry(0, 0, 250, 23);
    m_frTitle->setFrameShape(QFrame::StyledPanel);
    m_frTitle->setFrameShadow(QFrame::Raised);
    m_frTitle->setAutoFillBackground(true);

    m_lblTopic = fieldLabel(this, QRect(8, 28, 88, 20));
    m_Topic = new QLineEdit(this);
    m_Topic->setGeometry(100, 28, 141, 20);
    m_Topic->setMaxLength(255);

    m_Date = new QDateEdit(this);
    m_Date->setGeometry(100, 50, 141, 20);
    m_Date->setDisplayFormat("yyyy-MM-dd");
    m_Date->setCalendarPopup(true);
    m_Date->setTimeSpec(Qt::LocalTime);
    m_Date->calendarWidget()->setProperty("class", "#qt_calendar_navigationbar");
    m_Time = new QTimeEdit(this);
    m_Time->setGeometry(100, 72, 65, 20);
    m_Time->setDisplayFormat("hh:mm");
    m_TimeZone = new QComboBox(this);
    m_TimeZone->setGeometry(170, 72, 71, 20);

    m_lblDuration = fieldLabel(this, QRect(8, 96, 88, 20));
    m_ExpectedDuration = new QComboBox(this);
    m_ExpectedDuration->setGeometry(100, 96, 141, 20);
    m_lblRecurrence = fieldLabel(this, QRect(8, 120, 88, 20));
    m_RecurrencePattern = new QComboBox(this);
    m_RecurrencePattern->setGeometry(100, 120, 141, 20);

    m_lblYourName = fieldLabel(this, QRect(8, 144, 88, 20));
    m_Name = new QLineEdit(this);
    m_Name->setGeometry(100, 144, 141, 20);
    // The limit also cuts text set from code: an organizer of 30 characters is shown as its first
    // 25, and a save stores those 25.
    m_Name->setMaxLength(25);
    m_lblSessionPassword = fieldLabel(this, QRect(8, 168, 88, 20));
    m_SessionPassword = new QLineEdit(this);
    m_SessionPassword->setGeometry(100, 168, 141, 20);
    m_SessionPassword->setMaxLength(20);

    m_IncludeConferenceCallInformation = new QCheckBox(this);
    m_IncludeConferenceCallInformation->setGeometry(8, 194, 236, 20);
    m_UseDlvConferenceCallService = new QRadioButton(this);
    m_UseDlvConferenceCallService->setGeometry(20, 214, 224, 20);
    m_UseOwnConferenceCallService = new QRadioButton(this);
    m_UseOwnConferenceCallService->setGeometry(20, 234, 224, 20);
    m_OwnConferenceCallInformation = new QTextEdit(this);
    m_OwnConferenceCallInformation->setGeometry(20, 256, 221, 42);
    m_OwnConferenceCallInformation->setAcceptRichText(false);
    m_SetAsDefault = callInButton(this, "m_SetAsDefault", ":/images/scheduler/make_default.png", 169);
    m_LoadDefault = callInButton(this, "m_LoadDefault", ":/images/scheduler/load_default.png", 192);
    m_Reset = callInButton(this, "m_Reset", ":/images/scheduler/reset.png", 215);

    m_RemindMe = new QCheckBox(this);
    m_RemindMe->setGeometry(8, 320, 236, 20);
    m_lblEmailAddress = fieldLabel(this, QRect(8, 342, 97, 20));
    m_EmailAddress = new QLineEdit(this);
    m_EmailAddress->setGeometry(109, 342, 131, 21);
    m_EmailAddress->setMaxLength(200);

    m_Save = new QPushButton(this);
    m_Save->setGeometry(26, 371, 80, 23);
    m_Save->setDefault(true);
    m_Cancel = new QPushButton(this);
    m_Cancel->setGeometry(110, 371, 80, 23);
}

// Runs at construction and on a language change, so it must leave the user's choices standing.
// Typed text and the zone combo are not touched.
void ScheduledSessionEdit::retranslate()
{
    auto tr = [](const char* text) { return QCoreApplication::translate("ScheduledSessionEdit", text); };
    m_frTitle->titleLabel()->setText(tr("Scheduler"));
    m_frTitle->layoutButtons();
    m_lblTopic->setText(tr("Topic"));
    m_lblDuration->setText(tr("Duration"));
    m_lblRecurrence->setText(tr("Recurrence"));
    m_lblYourName->setText(tr("Your Name"));
    m_lblSessionPassword->setText(tr("Session Password"));
    m_IncludeConferenceCallInformation->setText(tr("Include Conference Call Information"));
    m_UseDlvConferenceCallService->setText(tr("Use default Conference Call Service"));
    m_UseOwnConferenceCallService->setText(tr("Use custom Conference Call Service"));
    m_SetAsDefault->setToolTip(tr("Set as default"));
    m_LoadDefault->setToolTip(tr("Load default"));
    m_Reset->setToolTip(tr("Reset"));
    m_RemindMe->setText(tr("Remind Me"));
    m_lblEmailAddress->setText(tr("Email Address"));
    m_Save->setText(tr("Save"));
    m_Cancel->setText(tr("Cancel"));

    // Refilling the combos would make their first entries current, and Save would send those.
    int duration = m_ExpectedDuration->currentIndex();
    int recurrence = m_RecurrencePattern->currentIndex();
    m_ExpectedDuration->clear();
    const char* numbers[DURATION_COUNT] = {"5 ", "10 ", "15 ", "20 ", "30 ", "45 ", "1 ", "1.5 ", "2 ",
                                           "3 ", "4 ",  "5 ",  "6 ",  "7 ",  "8 ",  "9 ",  "10 "};
    for (int i = 0; i < DURATION_COUNT; ++i) {
        // Entries 0 to 5 are minutes, entry 6 is the single hour, the rest are hours. Only the
        // unit is translated: entry 7 joins "1.5 " with the word for "hours".
        const char* unit = i < 6 ? "min" : i == 6 ? "hour" : "hours";
        m_ExpectedDuration->addItem(QString::fromLatin1(numbers[i]) + tr(unit));
    }
    m_RecurrencePattern->clear();
    m_RecurrencePattern->addItems({tr("one-time"), tr("daily"), tr("weekly")});
    // Both indexes are -1 at construction, when the combos were still empty; the first entries
    // then stay current until a record is loaded.
    if (duration >= 0)
        m_ExpectedDuration->setCurrentIndex(duration);
    if (recurrence >= 0)
        m_RecurrencePattern->setCurrentIndex(recurrence);
}

void ScheduledSessionEdit::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// The close becomes a hide, and ignoring the event keeps Qt from closing the widget, so the same
// editor can be started again.
void ScheduledSessionEdit::closeEvent(QCloseEvent* event)
{
    hide();
    event->ignore();
}

// Saving, discarding and closing all hide the editor, so the list's frame is brought back in this
// one place.
void ScheduledSessionEdit::hideEvent(QHideEvent* event)
{
    if (m_list)
        m_list->showListFrame();
    QWidget::hideEvent(event);
}

// The constructor has already used the real clock, so the new functions count from the next time
// loadFromRecord needs defaults.
void ScheduledSessionEdit::setClock(std::function<QDateTime()> now, std::function<int()> gmtOffsetHours)
{
    m_now = std::move(now);
    m_gmtOffsetHours = std::move(gmtOffsetHours);
}

// Blank state for construction. The duration and recurrence combos are left out, as they have no
// entries until retranslate fills them.
void ScheduledSessionEdit::resetForm()
{
    QDateTime now = m_now();
    m_date = now.date();
    m_time = now.time();
    m_topic.clear();
    m_organizer.clear();
    m_password.clear();
    m_callInfo.clear();
    m_profile = -1;
    m_recurrenceIndex = -1;
    m_remindMe = false;
    m_remindEmail.clear();
    m_record = nullptr;
    m_editing = false;
    m_Topic->clear();
    m_Name->clear();
    m_SessionPassword->clear();
    m_EmailAddress->clear();
    m_Date->setDate(m_date);
    m_Time->setTime(m_time);
    m_TimeZone->clear();
    // The entry order is the mapping, index = offset + 12: -12 is entry 0, UTC entry 12, +13 entry
    // 25. loadFromRecord and fillInto both depend on it.
    for (int zone = MIN_ZONE; zone <= MAX_ZONE; ++zone) {
        QString name = QStringLiteral("UTC");
        // The sign is written apart from the positive number so that two digits result: -5 gives
        // "UTC-05". Zero gets no suffix.
        if (zone != 0)
            name += QString::asprintf("%c%02d", zone < 0 ? '-' : '+', zone < 0 ? -zone : zone);
        m_TimeZone->addItem(name);
    }
    m_RemindMe->setChecked(false);
    m_OwnConferenceCallInformation->clear();
    // Cleared before the call below, which copies this flag to the check box and to the enabled
    // state of the radio buttons.
    m_includeCallInfo = false;
    m_customCallInfo = false;
    setUseCustomCallInfo(false);
}

// The record's content is not read: with m_editing false the form starts from defaults, and the
// record is only kept for a save to fill. The flag must be set before loadFromRecord, which
// chooses by it.
void ScheduledSessionEdit::startNew(ReservationData* record)
{
    m_editing = false;
    m_record = record;
    loadFromRecord();
    show();
    m_Topic->setFocus();
}

// Unlike startNew, this neither shows the editor nor sets the focus; that is left to the caller.
// The record must live until the save, which copies it.
void ScheduledSessionEdit::startEdit(ReservationData* record)
{
    m_editing = true;
    m_record = record;
    loadFromRecord();
}

void ScheduledSessionEdit::loadFromRecord()
{
    // An edit without a record also falls to the defaults, and a save then passes nothing to the
    // list.
    if (m_editing && m_record) {
        const ReservationData& r = *m_record;
        m_date = r.start.date();
        m_time = r.start.time();
        m_topic = r.topic;
        m_recurrenceIndex = r.recurrence;
        m_organizer = r.organizer;
        m_profile = r.profile;
        m_password = r.pass;
        m_includeCallInfo = r.include_call_info;
        m_customCallInfo = r.use_external_call_info;
        m_remindMe = r.remind_me;
        m_remindEmail = r.remind_email;
        // Without custom information the box gets the resource text, the same one fillInto stores
        // for such a record.
        m_callInfo = m_customCallInfo ? r.call_info : ReservationData::readResourceText("call_info.txt");
        // Longer than the table reaches: the longest entry, not an unrelated one.
        m_durationIndex = DURATION_COUNT - 1;
        // Takes the first entry that is not shorter: 50 minutes selects 60, while 700 finds none
        // and keeps 600. A save stores the entry's value, not the loaded one.
        for (int i = 0; i < DURATION_COUNT; ++i) {
            if (DURATION_MINUTES[i] >= r.duration) {
                m_durationIndex = i;
                break;
            }
        }
        m_zone = r.utcOffset;
    } else {
        QDateTime now = m_now();
        m_date = now.date();
        // Seconds are dropped because the field shows only hours and minutes: 14:37:52 starts as
        // 14:37.
        m_time = QTime(now.time().hour(), now.time().minute());
        m_topic.clear();
        // Entry 2 is 15 minutes, the same length fillInto falls back to.
        m_durationIndex = 2;
        m_recurrenceIndex = 0;
        m_organizer = m_config.accountDisplayName();
        m_profile = 0;
        m_password.clear();
        m_includeCallInfo = m_customCallInfo = m_remindMe = false;
        m_callInfo.clear();
        m_remindEmail = m_config.schedulerRemindEmail();
        m_zone = m_gmtOffsetHours();
    }
    // An offset the combo lacks would leave no zone and save -13.
    m_zone = qBound(MIN_ZONE, m_zone, MAX_ZONE);
    m_TimeZone->setCurrentIndex(m_zone - MIN_ZONE);
    updateCallInfoSection();
    // Set directly because the reminder box emits toggled only on a change; loading an unticked
    // reminder into an unticked box would leave the field's state as it was.
    m_EmailAddress->setEnabled(m_remindMe);
    fillForm();
}

// Ticking a check box here runs its slot, which only writes back the value just loaded. The zone
// combo is already set by loadFromRecord.
void ScheduledSessionEdit::fillForm()
{
    m_Topic->setText(m_topic);
    m_Date->setDate(m_date);
    m_Time->setTime(m_time);
    m_ExpectedDuration->setCurrentIndex(m_durationIndex);
    m_RecurrencePattern->setCurrentIndex(m_recurrenceIndex);
    m_Name->setText(m_organizer);
    m_SessionPassword->setText(m_password);
    setUseCustomCallInfo(m_customCallInfo);
    m_OwnConferenceCallInformation->setPlainText(m_callInfo);
    m_RemindMe->setChecked(m_remindMe);
    m_EmailAddress->setText(m_remindEmail);
}

// Must run before fillInto, which takes these values from the members. Plain fields such as the
// topic have no change slot, so until now their members still hold what was loaded.
void ScheduledSessionEdit::readForm()
{
    m_topic = m_Topic->text();
    m_date = m_Date->date();
    m_time = m_Time->time();
    m_durationIndex = m_ExpectedDuration->currentIndex();
    m_recurrenceIndex = m_RecurrencePattern->currentIndex();
    m_organizer = m_Name->text();
    m_password = m_SessionPassword->text();
    m_includeCallInfo = m_IncludeConferenceCallInformation->isChecked();
    m_customCallInfo = m_UseOwnConferenceCallService->isChecked();
    m_callInfo = m_OwnConferenceCallInformation->toPlainText();
    m_remindMe = m_RemindMe->isChecked();
    m_remindEmail = m_EmailAddress->text();
}

void ScheduledSessionEdit::setUseCustomCallInfo(bool on)
{
    m_customCallInfo = on;
    // Qt refuses to uncheck the chosen button of an auto-exclusive group. With on true this call
    // therefore changes nothing, and the next one moves the choice; with on false this call moves
    // it.
    m_UseDlvConferenceCallService->setChecked(!on);
    m_UseOwnConferenceCallService->setChecked(on);
    m_UseDlvConferenceCallService->setEnabled(m_includeCallInfo);
    m_UseOwnConferenceCallService->setEnabled(m_includeCallInfo);
    // A change emits toggled and comes back through updateCallInfoSection. The slot stores the
    // value m_includeCallInfo already has, so the second round changes nothing and the recursion
    // ends.
    m_IncludeConferenceCallInformation->setChecked(m_includeCallInfo);
}

void ScheduledSessionEdit::updateCallInfoSection()
{
    m_UseDlvConferenceCallService->setEnabled(m_includeCallInfo);
    m_UseOwnConferenceCallService->setEnabled(m_includeCallInfo);
    // The text box and its buttons need both flags. m_customCallInfo survives when call
    // information is switched off, so ticking it again restores the user's choice.
    bool custom = m_includeCallInfo && m_customCallInfo;
    // The casts give the braced list a single element type, which it needs to compile.
    for (QWidget* w : {static_cast<QWidget*>(m_OwnConferenceCallInformation), static_cast<QWidget*>(m_SetAsDefault),
                       static_cast<QWidget*>(m_LoadDefault), static_cast<QWidget*>(m_Reset)})
        w->setEnabled(custom);
    setUseCustomCallInfo(m_customCallInfo);
}

void ScheduledSessionEdit::includeCallInfoAndEnableCallInfoSection(bool isCallInfoIncluded)
{
    // Stored first, because updateCallInfoSection writes this flag back to the check box and an
    // old value would undo the tick.
    m_includeCallInfo = isCallInfoIncluded;
    updateCallInfoSection();
}

void ScheduledSessionEdit::disableExtCallInfoAndEnableCallInfoSection()
{
    setUseCustomCallInfo(false);
    updateCallInfoSection();
}

void ScheduledSessionEdit::enableExtCallInfoAndEnableCallInfoSection()
{
    setUseCustomCallInfo(true);
    updateCallInfoSection();
}

void ScheduledSessionEdit::enableEmailReminder(bool isEnabled)
{
    m_remindMe = isEnabled;
    m_EmailAddress->setEnabled(isEnabled);
    if (isEnabled)
        m_EmailAddress->setFocus();
}

// The text goes into m_callInfo only; the caller copies it to the box when the result is true.
bool ScheduledSessionEdit::loadDefaultCallInfo()
{
    return DefaultCallInfo::load(m_config.applicationDirectory(), m_callInfo);
}

void ScheduledSessionEdit::saveDefaultCallInfo(const QString& text)
{
    DefaultCallInfo::save(m_config.applicationDirectory(), text);
}

void ScheduledSessionEdit::onBtnLoadDefaultCallInfo()
{
    if (loadDefaultCallInfo())
        m_OwnConferenceCallInformation->setPlainText(m_callInfo);
}

void ScheduledSessionEdit::onBtnSetAsDefaultCallInfo()
{
    // Taken from the box, since m_callInfo lacks what the user has typed since it was last set.
    saveDefaultCallInfo(m_OwnConferenceCallInformation->toPlainText());
}

void ScheduledSessionEdit::onBtnResetCallInfo()
{
    QString text = DefaultCallInfo::resetText();
    // An empty text leaves the box as it is instead of wiping it.
    if (text.isEmpty())
        return;
    m_callInfo = text;
    m_OwnConferenceCallInformation->setPlainText(m_callInfo);
}

// The record stays unwritten, as only a save calls fillInto.
void ScheduledSessionEdit::discardChangesAndClose()
{
    if (m_list)
        m_list->enableButtons();
    hide();
}

// Writes only the fields the form covers; the others keep their values, which is why an update
// starts from a copy of the record.
void ScheduledSessionEdit::fillInto(ReservationData& r) const
{
    r.topic = m_topic;
    // With no entry selected the index is -1, outside the table, so it counts as 15 minutes.
    r.duration = m_durationIndex >= 0 && m_durationIndex < DURATION_COUNT ? DURATION_MINUTES[m_durationIndex] : 15;
    r.recurrence = m_recurrenceIndex;
    r.organizer = m_organizer;
    r.profile = m_profile;
    r.pass = m_password;
    r.start = ReservationData::wallClock(m_date, m_time);
    // Reverses the combo's mapping: entry 7 gives -5.
    r.utcOffset = m_TimeZone->currentIndex() + MIN_ZONE;
    r.include_call_info = m_includeCallInfo;
    r.use_external_call_info = m_customCallInfo;
    // Switching call information off also removes the text the record had before.
    if (!m_includeCallInfo)
        r.call_info.clear();
    else
        r.call_info = m_customCallInfo ? m_callInfo : ReservationData::readResourceText("call_info.txt");
    r.remind_me = m_remindMe;
    r.remind_email = m_remindEmail;
}

void ScheduledSessionEdit::saveChangesAndClose()
{
    readForm();
    if (m_list && m_record) {
        if (m_editing) {
            // The copy is passed on to the list; nothing here keeps or deletes it afterwards.
            auto* edited = new ReservationData(*m_record);
            fillInto(*edited);
            m_list->updateReservation(edited);
        } else {
            fillInto(*m_record);
            m_list->createReservation(m_record);
        }
    }
    // The address is remembered as the suggestion for later new reservations, but only if the
    // reminder is on and the address differs from the stored one.
    if (m_remindMe && m_remindEmail != m_config.schedulerRemindEmail())
        m_config.setSchedulerRemindEmail(m_remindEmail);
    hide();
}
