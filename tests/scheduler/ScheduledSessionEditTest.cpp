/*
 * Drives a real ScheduledSessionEdit through its widgets and checks what reaches the scheduler's
 * list. The fixture writes a small config.ini, builds the editor on it and gives it a fixed clock.
 * A test then opens the form with startNew() or startEdit(), changes widgets and saves or cancels;
 * what is saved arrives in ListStandIn as a created or an updated record. The two ways differ in
 * ownership: a new reservation is written into the caller's own record, while an edited one is
 * sent as a copy and the row keeps its values.
 */
#include "scheduler/ScheduledSessionEdit.h"

#include "scheduler/DefaultCallInfo.h"
#include "scheduler/ISchedulerList.h"

#include "config/ConfigurationManager.h"
#include "tests/base/TestZone.h"
#include "tests/harness/GuiTest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Stands in for the scheduler's list: records what the editor sends and owns the update copies.
class ListStandIn : public ISchedulerList {
public:
    // Keeps the bare pointer: the record is a local variable of the test, so it must not be
    // deleted here.
    void createReservation(ReservationData* record) override { created.push_back(record); }
    void updateReservation(ReservationData* edited) override { updated.emplace_back(edited); }
    void enableButtons() override { ++buttonsEnabled; }
    void showListFrame() override { ++frameShown; }

    std::vector<ReservationData*> created;
    std::vector<std::unique_ptr<ReservationData>> updated;
    int buttonsEnabled = 0;
    int frameShown = 0;
};

class ScheduledSessionEditTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(guiApplication(), nullptr) << guiDisplay().error();
        ASSERT_TRUE(m_dir.isValid());
        QFile ini(m_dir.filePath("config.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[ACCOUNT_INFORMATION]\ndisplay_name=Ann Example\n"
                  "[SCHEDULER_SETTINGS]\nscheduler_remind_email=ann@b.example\n");
        // close() flushes the file, so the settings are on disk before ConfigurationManager is
        // built on the directory.
        ini.close();
        config = std::make_unique<ConfigurationManager>(m_dir.path());
        edit = std::make_unique<ScheduledSessionEdit>(*config, &list);
        setOffset(2);
    }
    void setOffset(int hours)
    {
        // The clock carries 27 seconds so that a test can see them dropped from a new start. hours
        // is captured by value because the function is called after setOffset() has returned.
        edit->setClock([] { return QDateTime(QDate(2010, 10, 15), QTime(14, 30, 27)); }, [hours] { return hours; });
    }
    // A stored reservation as the list would hand it for editing.
    static ReservationData stored()
    {
        ReservationData r;
        r.key = "123456789";
        r.pass = "old";
        r.start = ReservationData::wallClock(QDate(2011, 3, 4), QTime(9, 15));
        r.utcOffset = -5;
        r.topic = "Old topic";
        r.organizer = "Bob";
        r.duration = 45;
        r.recurrence = RecurrenceWeekly;
        r.profile = 7;
        return r;
    }
    // Edits the record and saves; the copy the list got.
    ReservationData* saveEdited(ReservationData& row)
    {
        // The pointer returned belongs to list.updated. It stays valid when later saves make the
        // vector grow, since the unique_ptr moves and the record does not.
        edit->startEdit(&row);
        edit->show();
        edit->saveChangesAndClose();
        return list.updated.empty() ? nullptr : list.updated.back().get();
    }

    // Members are destroyed in reverse order, so the editor goes before the list and the
    // configuration it was given, and the directory goes last.
    QTemporaryDir m_dir;
    std::unique_ptr<ConfigurationManager> config;
    ListStandIn list;
    std::unique_ptr<ScheduledSessionEdit> edit;
};

} // namespace

TEST_F(ScheduledSessionEditTest, NewReservationStartsFromNowAndTheAccount)
{
    ReservationData record;
    edit->startNew(&record);
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->m_Date->date(), QDate(2010, 10, 15));
    EXPECT_EQ(edit->m_Time->time(), QTime(14, 30));
    EXPECT_EQ(edit->m_ExpectedDuration->currentText(), "15 min");
    EXPECT_EQ(edit->m_RecurrencePattern->currentText(), "one-time");
    EXPECT_EQ(edit->m_TimeZone->currentText(), "UTC+02");
    EXPECT_EQ(edit->m_Name->text(), "Ann Example");
    EXPECT_EQ(edit->m_EmailAddress->text(), "ann@b.example");
    EXPECT_FALSE(edit->m_EmailAddress->isEnabled());
    // Whole hours from -12 to +13, with zero, make 26 entries.
    EXPECT_EQ(edit->m_TimeZone->count(), 26);
    EXPECT_EQ(edit->m_ExpectedDuration->count(), 17);
    saveGrab(edit.get(), "scheduled-session-edit-new");

    edit->m_Topic->setText("Kick-off");
    edit->m_SessionPassword->setText("p&ss");
    edit->saveChangesAndClose();
    ASSERT_EQ(list.created.size(), 1u);
    EXPECT_EQ(list.created[0], &record) << "a new record is the list's own";
    EXPECT_TRUE(list.updated.empty());
    EXPECT_EQ(record.topic, "Kick-off");
    EXPECT_EQ(record.pass, "p&ss");
    EXPECT_EQ(record.start, ReservationData::wallClock(QDate(2010, 10, 15), QTime(14, 30)));
    EXPECT_EQ(record.utcOffset, 2);
    EXPECT_EQ(record.duration, 15);
    EXPECT_EQ(record.recurrence, 0);
    EXPECT_EQ(record.organizer, "Ann Example");
    EXPECT_EQ(record.profile, 0);
    EXPECT_FALSE(edit->isVisible());
    EXPECT_GE(list.frameShown, 1);
}

// A start typed in the hour that the computer's zone skips is kept as typed, not lost.
TEST_F(ScheduledSessionEditTest, StartInTheComputersSpringGapIsKeptAsTyped)
{
    TestZone z("Europe/Berlin");
    ReservationData record;
    edit->startNew(&record);
    edit->m_Date->setDate(QDate(2027, 3, 28));
    edit->m_Time->setTime(QTime(2, 30));
    // The fixture's clock presets UTC+02, so the zone is chosen here. The combo says UTC+01 where
    // the record's text says UTC001, and 02:30 less one hour is 01:30 UTC.
    edit->m_TimeZone->setCurrentText("UTC+01");
    edit->saveChangesAndClose();
    ASSERT_EQ(list.created.size(), 1u);
    EXPECT_STREQ("20270328023000 (UTC001)", record.timeZoneText().c_str());
    EXPECT_STREQ("20270328013000", record.startTimeText().c_str());
}

// The combo ends at -12 and +13, so an offset outside is moved to the nearer end and saved that
// way: 14 and 99 become 13, -13 becomes -12. setOffset() has to come before startNew(), which
// picks the zone.
TEST_F(ScheduledSessionEditTest, ComputerOffsetOutsideTheListIsClamped)
{
    const std::pair<int, const char*> cases[] = {{14, "UTC+13"}, {13, "UTC+13"}, {-13, "UTC-12"},
                                                 {0, "UTC"},     {-5, "UTC-05"}, {99, "UTC+13"}};
    for (const auto& [offset, zone] : cases) {
        SCOPED_TRACE(offset);
        setOffset(offset);
        ReservationData record;
        edit->startNew(&record);
        EXPECT_EQ(edit->m_TimeZone->currentText(), zone);
        edit->saveChangesAndClose();
        EXPECT_EQ(record.utcOffset, std::max(-12, std::min(13, offset)));
    }
}

// Opening and saving an untouched reservation can change its duration, as the combo holds fixed
// values. 25 goes up to 30, 601 and 700 go down to the last entry, 600, and 0 or -4 take the
// first, 5.
TEST_F(ScheduledSessionEditTest, StoredDurationSelectsTheNextEntryAndTheLastBeyondIt)
{
    const std::pair<int, int> cases[] = {{700, 600}, {601, 600}, {600, 600}, {25, 30},
                                         {5, 5},     {0, 5},     {90, 90},   {-4, 5}};
    for (const auto& [stored, saved] : cases) {
        SCOPED_TRACE(stored);
        // The loop variable stored hides the fixture's function of that name, hence the qualified
        // call.
        ReservationData row = ScheduledSessionEditTest::stored();
        row.duration = stored;
        ReservationData* sent = saveEdited(row);
        ASSERT_NE(sent, nullptr);
        EXPECT_EQ(sent->duration, saved);
    }
}

TEST_F(ScheduledSessionEditTest, UpdateSendsACopyAndLeavesTheRowAlone)
{
    ReservationData row = stored();
    row.utcOffset = 21;  // beyond the combo: the nearest zone, never -13
    edit->startEdit(&row);
    EXPECT_TRUE(edit->isEditing());
    EXPECT_EQ(edit->m_Topic->text(), "Old topic");
    EXPECT_EQ(edit->m_Date->date(), QDate(2011, 3, 4));
    EXPECT_EQ(edit->m_ExpectedDuration->currentText(), "45 min");
    EXPECT_EQ(edit->m_RecurrencePattern->currentText(), "weekly");
    edit->show();
    edit->m_Topic->setText("New topic");
    // The index in this combo is the recurrence value itself, so its entries must stay in the
    // order one-time, daily, weekly.
    edit->m_RecurrencePattern->setCurrentIndex(RecurrenceDaily);
    // Counted from 0, entry 7 is 90 minutes.
    edit->m_ExpectedDuration->setCurrentIndex(7);
    edit->saveChangesAndClose();

    ASSERT_EQ(list.updated.size(), 1u);
    ReservationData* sent = list.updated[0].get();
    EXPECT_NE(sent, &row);
    EXPECT_EQ(sent->topic, "New topic");
    EXPECT_EQ(sent->recurrence, RecurrenceDaily);
    EXPECT_EQ(sent->duration, 90);
    EXPECT_EQ(sent->utcOffset, 13);
    EXPECT_EQ(sent->key, "123456789") << "fields the form lacks come from the row";
    EXPECT_EQ(sent->profile, 7);
    EXPECT_EQ(row.topic, "Old topic");
    EXPECT_EQ(row.duration, 45);
    EXPECT_EQ(row.recurrence, RecurrenceWeekly);
    EXPECT_EQ(row.utcOffset, 21);
    EXPECT_TRUE(list.created.empty());
}

// A language change must not lose the selection or add the entries a second time, which the count
// of 17 would reveal. Entry 8, 2 hours, differs from the stored 45 minutes, so the value kept is
// the user's choice and not one read again from the row.
TEST_F(ScheduledSessionEditTest, LanguageChangeKeepsTheChosenDurationAndRecurrence)
{
    ReservationData row = stored();
    edit->startEdit(&row);
    edit->m_ExpectedDuration->setCurrentIndex(8);
    edit->m_RecurrencePattern->setCurrentIndex(RecurrenceWeekly);
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(edit.get(), &change);
    EXPECT_EQ(edit->m_ExpectedDuration->count(), 17);
    EXPECT_EQ(edit->m_ExpectedDuration->currentText(), "2 hours");
    EXPECT_EQ(edit->m_RecurrencePattern->currentText(), "weekly");
    edit->show();
    edit->saveChangesAndClose();
    ASSERT_EQ(list.updated.size(), 1u);
    EXPECT_EQ(list.updated[0]->duration, 120);
    EXPECT_EQ(list.updated[0]->recurrence, RecurrenceWeekly);
}

// savedStart is the call_info expected after saving; "builtin" is a marker for the text of the
// resource call_info.txt.
struct CallInfoCase {
    bool include;
    bool custom;
    bool sectionEnabled;
    bool textEnabled;
    const char* savedStart;  // "" for an empty call_info
};

// With include off, call_info is saved empty even though the row held "own text". With it on, the
// built-in service saves the resource text, while the own service saves the text box and enables
// it with its buttons.
TEST_F(ScheduledSessionEditTest, CallInfoSectionFollowsItsSwitches)
{
    const QString builtIn = ReservationData::readResourceText("call_info.txt");
    const CallInfoCase cases[] = {
        {false, false, false, false, ""},
        {false, true, false, false, ""},
        {true, false, true, false, "builtin"},
        {true, true, true, true, "own text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.include) + std::to_string(c.custom));
        ReservationData row = stored();
        row.include_call_info = true;
        row.use_external_call_info = true;
        row.call_info = "own text";
        edit->startEdit(&row);
        edit->show();
        // Through the widgets, as the user does it.
        if (!c.custom)
            edit->m_UseDlvConferenceCallService->click();
        // Clicked last: with include off the service buttons are disabled, and click() does
        // nothing on a disabled button.
        if (!c.include)
            edit->m_IncludeConferenceCallInformation->click();
        EXPECT_EQ(edit->m_UseDlvConferenceCallService->isEnabled(), c.sectionEnabled);
        EXPECT_EQ(edit->m_UseOwnConferenceCallService->isEnabled(), c.sectionEnabled);
        for (QWidget* w : std::initializer_list<QWidget*>{edit->m_OwnConferenceCallInformation, edit->m_SetAsDefault,
                                                          edit->m_LoadDefault, edit->m_Reset})
            EXPECT_EQ(w->isEnabled(), c.textEnabled) << w->objectName().toStdString();
        if (!c.include && !c.custom)
            saveGrab(edit.get(), "scheduled-session-edit-no-call-info");
        edit->saveChangesAndClose();
        ASSERT_FALSE(list.updated.empty());
        ReservationData* sent = list.updated.back().get();
        QString expected = QString(c.savedStart) == "builtin" ? builtIn : QString(c.savedStart);
        EXPECT_EQ(sent->call_info, expected);
        EXPECT_EQ(sent->include_call_info, c.include);
    }
}

TEST_F(ScheduledSessionEditTest, DefaultCallInTextLivesInTheDataDirectory)
{
    ReservationData row = stored();
    // Both switches are needed, otherwise the buttons beside the text box are disabled and the
    // clicks below do nothing.
    row.include_call_info = row.use_external_call_info = true;
    row.call_info = QString::fromUtf8("Dial 555 – café");
    edit->startEdit(&row);
    edit->show();
    QString path = DefaultCallInfo::path(config->applicationDirectory());
    EXPECT_EQ(path, m_dir.filePath("call_info.txt"));

    edit->m_OwnConferenceCallInformation->setPlainText(QString::fromUtf8("Dial 555 café"));
    edit->m_SetAsDefault->click();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds one byte per character: é is e9, where UTF-8 would give c3 a9.
    EXPECT_EQ(file.readAll(), QByteArray("Dial 555 caf\xe9"));
    file.close();

    // Reset changes the box but not the file, so loading afterwards brings the saved text back.
    edit->m_Reset->click();
    EXPECT_EQ(edit->m_OwnConferenceCallInformation->toPlainText(), DefaultCallInfo::resetText());
    edit->m_LoadDefault->click();
    EXPECT_EQ(edit->m_OwnConferenceCallInformation->toPlainText(), QString::fromUtf8("Dial 555 café"));

    // Saving an empty text removes the file instead of leaving an empty one.
    edit->m_OwnConferenceCallInformation->clear();
    edit->m_SetAsDefault->click();
    EXPECT_FALSE(QFile::exists(path));
    edit->m_LoadDefault->click();
    EXPECT_TRUE(edit->m_OwnConferenceCallInformation->toPlainText().isEmpty()) << "no file: the box is kept";
}

TEST_F(ScheduledSessionEditTest, ReminderAddressIsStoredOnlyWhenRemindMeIsOn)
{
    ReservationData record;
    edit->startNew(&record);
    // setText() works although the field is disabled, which stops only the user's input. The
    // address goes into the record either way, but reaches the configuration only with the
    // reminder on.
    edit->m_EmailAddress->setText("other@b.example");
    edit->saveChangesAndClose();
    EXPECT_EQ(config->schedulerRemindEmail(), "ann@b.example");
    EXPECT_EQ(record.remind_email, "other@b.example");

    edit->startNew(&record);
    edit->m_RemindMe->click();
    EXPECT_TRUE(edit->m_EmailAddress->isEnabled());
    edit->m_EmailAddress->setText("new@b.example");
    edit->saveChangesAndClose();
    EXPECT_TRUE(record.remind_me);
    EXPECT_EQ(config->schedulerRemindEmail(), "new@b.example");
}

TEST_F(ScheduledSessionEditTest, CancelAndCloseSendNothing)
{
    ReservationData row = stored();
    edit->startEdit(&row);
    edit->show();
    edit->m_Topic->setText("changed");
    edit->m_Cancel->click();
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(list.buttonsEnabled, 1);
    edit->startEdit(&row);
    edit->show();
    // close() returns false because the editor refuses the event; it hides itself instead and
    // sends nothing.
    EXPECT_FALSE(edit->close()) << "the close request is ignored";
    EXPECT_FALSE(edit->isVisible());
    EXPECT_TRUE(list.updated.empty());
    EXPECT_TRUE(list.created.empty());
    EXPECT_EQ(row.topic, "Old topic");
}
