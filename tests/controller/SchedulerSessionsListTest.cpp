// The scheduler's list on the running controller: the reply table row by row, the rows' looks and
// order, the throttle, Retry, starting a reservation and the races of held replies against the
// service fixture's reservations.
#include "ClientApplication.h"
#include "RunningController.h"
#include "SchedulerTestTools.h"

#include "controller/Application.h"
#include "controller/ControllerEvent.h"
#include "controller/Dlv.h"
#include "scheduler/SchedulerListItemDelegate.h"
#include "scheduler/SchedulerPanel.h"
#include "ui/mainwindow/MainWindow.h"

#include "config/CommThread.h"
#include "config/SettingsKeys.h"
#include "tests/harness/GuiTest.h"
#include "tests/session/ServiceFixture.h"

#include "ui/mainwindow/PanelTitle.h"

#include "scheduler/ScheduledSessionEdit.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QTranslator>

using namespace SettingsKeys;

namespace {

// The starts are 2 and 3 January 2027, so sorting leaves the rows in this order and tests may
// address them as row 0 and row 1.
const std::vector<Listed> TWO_ROWS = {{"111111111", "20270102130500 (UTC002)"}, {"222222222", "20270103090000 (UTC)"}};

// A list of its own panel, without the main window: replies are handed to it directly.
struct LoneList {
    // The panel must stand before the list: members are initialised in the order of declaration,
    // and the list comes out of this panel.
    SchedulerPanel panel;
    SchedulerSessionsList* list = static_cast<SchedulerSessionsList*>(panel.createWidget(nullptr));
    // The list's clock reads this member at each call, so a test may set another time after
    // construction.
    QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(10, 0));

    LoneList()
    {
        // The first clock gives the seconds the throttle counts in and stands still here; the
        // second gives the date from which next starts are worked out. The second keeps a pointer
        // to this object, so a LoneList must stay where it was made.
        list->setClock([] { return qint64(1000000); }, [this] { return now; });
    }
    // The queue belongs to the one controller and may hold requests from earlier steps, so tests
    // compare two readings and do not rely on the number itself.
    int queuedLists() { return controller().commThread().queuedCount(); }
};

// ---- The reply table ----

struct ReplyCase {
    const char* name;
    // The request the reply answers, handed to onServerReply as it is; the table uses 0 for list,
    // 1 for new, 2 for update and 3 for delete.
    int type;
    const char* reply;
    // "row:111111111" passes the very record the row holds, a plain key passes a separate changed
    // record, and an empty one passes none, except for a new reservation, which gets a record
    // without a key.
    const char* recordKey;  // "row:K" takes the row's own record
    std::vector<std::string> rows;
    const char* current;
    const char* notice;  // empty: none
    const char* box;     // empty: none
    // How many requests the reply itself must add to the queue: 1 where the list has turned out to
    // be out of date, otherwise 0.
    int forcedLists;
    bool rowButtons;  // Edit, Delete and Invitation after the reply
    // Has a default because two cases of the table set it: the refused list and the one without a
    // code.
    bool errorFrame = false;
};

// googletest finds this by its name and prints the case name in failures, where it would otherwise
// dump the bytes of the struct.
void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class SchedulerReplies : public testing::TestWithParam<ReplyCase> {};

// Starts each case from the same two rows with the second one current, hands over a single reply
// and then checks all that may have changed: rows, selection, notice, message box, queued
// requests, frames and buttons. What a case leaves empty is checked too, as something that must
// not happen.
TEST_P(SchedulerReplies, actAsTheTableSaysAndEndWithTheButtonsRight)
{
    const ReplyCase& c = GetParam();
    LoneList lone;
    SchedulerSessionsList& list = *lone.list;
    list.onServerReply(WS_LIST_RESERVATIONS, listReply(TWO_ROWS), {});
    ASSERT_EQ((std::vector<std::string>{"111111111", "222222222"}), rowKeys(list));
    // The second row is current at the start, so "222222222" in the table means the selection
    // stayed, and "111111111" or "333333333" means the reply moved it.
    list.m_ScheduledSessions->setCurrentItem(list.m_ScheduledSessions->topLevelItem(1));
    QSharedPointer<ReservationData> record;
    const std::string key = c.recordKey;
    // rfind with position 0 tests for a prefix, and substr(4) drops "row:" to leave the key.
    if (key.rfind("row:", 0) == 0) {
        record = list.reservationAt(list.findRowByKey(QString::fromStdString(key.substr(4))));
    } else if (!key.empty() || c.type == WS_NEW_RESERVATION) {
        record = QSharedPointer<ReservationData>::create();
        record->key = QString::fromStdString(key);
        record->topic = "changed";
        // This start lies after both rows, so an accepted update of 111111111 moves it from 2 to 5
        // January and behind 222222222.
        record->start = QDateTime(QDate(2027, 1, 5), QTime(8, 0));
    }
    // All four buttons are switched off first, so that one found enabled afterwards was enabled by
    // the reply's handling.
    for (QToolButton* button : {list.m_btnNew, list.m_btnEdit, list.m_btnDelete, list.m_btnInvitation})
        button->setEnabled(false);
    markNotice();
    const int queued = lone.queuedLists();
    // The answer has to be in place before the reply is handed over, because the checks directly
    // after the call expect the box to have been seen already.
    std::unique_ptr<BoxAnswer> box(new BoxAnswer(QMessageBox::Ok));
    list.onServerReply(c.type, replyOf(c.reply), record);

    EXPECT_EQ(c.rows, rowKeys(list));
    EXPECT_EQ(c.current, currentKey(list));
    // Without an expected notice the mark must still stand, which proves that the reply showed
    // none.
    EXPECT_EQ(*c.notice ? QString(c.notice) : QString("-- mark --"), notice());
    EXPECT_EQ(*c.box != 0, box->seen);
    if (*c.box) {
        EXPECT_EQ(c.box, box->text);
        // The mask asks for these flags to be set and ignores others the box may carry.
        EXPECT_EQ(Qt::Window | Qt::WindowTitleHint, box->flags & (Qt::Window | Qt::WindowTitleHint));
        EXPECT_EQ(QMessageBox::Ok, box->defaultButton);
    }
    EXPECT_EQ(c.forcedLists, lone.queuedLists() - queued);
    // isHidden tells whether the frame itself was hidden; isVisible would be false here in any
    // case, as the lone list is never shown.
    EXPECT_EQ(c.errorFrame, !list.errorDialog().isHidden());
    // A forced list puts the loading frame up until its reply; the closing enableButtons lets
    // New be pressed again all the same.
    EXPECT_EQ(c.forcedLists == 0, list.loadingDialog().isHidden());
    EXPECT_TRUE(list.m_btnNew->isEnabled());
    EXPECT_EQ(c.rowButtons, list.m_btnEdit->isEnabled());
    EXPECT_EQ(c.rowButtons, list.m_btnDelete->isEnabled());
    EXPECT_EQ(c.rowButtons, list.m_btnInvitation->isEnabled());
    if (c.type == WS_UPDATE_RESERVATION && std::string(c.reply).find("-1") != std::string::npos && !c.rows.empty()) {
        // The row takes the editor's copy only on success; elsewhere the rows keep their records.
        const int row = list.findRowByKey(QString::fromStdString(key));
        // An update of 999999999 finds no row, so there is nothing to compare and the reply counts
        // as handled.
        if (row != -1) {
            // Shared pointers are compared, not contents: the row must hold the very object that
            // came with the reply.
            EXPECT_EQ(record, list.reservationAt(row));
        }
    }
}

// The start rows in their order, for the cases where the reply must leave the list alone.
const std::vector<std::string> BOTH = {"111111111", "222222222"};

// Code -1 means success throughout. A list reply with code 0 or without a code empties the rows
// and shows the error frame, while an unknown code such as 7 leaves them. Codes 3 and 14 on update
// and delete say that the list is out of date, so they queue one new list; a box goes with them
// except when the reservation to delete is gone already. Adding a key that is listed selects its
// row and makes no second one.
INSTANTIATE_TEST_SUITE_P(
    Table, SchedulerReplies,
    testing::Values(
        ReplyCase{"listEmpty", 0, "<xml><err_code>-1</err_code><list/></xml>", "", {}, "", "", "", 0, false},
        ReplyCase{"listRefused", 0, "<xml><err_code>0</err_code></xml>", "", {}, "", "", "", 0, false, true},
        ReplyCase{"listWithoutCode", 0, "<xml/>", "", {}, "", "", "", 0, false, true},
        ReplyCase{"listOtherCode", 0, "<xml><err_code>7</err_code><list/></xml>", "", BOTH, "222222222", "", "", 0,
                  true},
        ReplyCase{"newAddsItsRow", 1, "<xml><err_code>-1</err_code><session><key>333333333</key></session></xml>", "",
                  {"111111111", "222222222", "333333333"}, "333333333", "", "", 0, true},
        ReplyCase{"newOfAListedKey", 1, "<xml><err_code>-1</err_code><session><key>111111111</key></session></xml>",
                  "", BOTH, "111111111", "", "", 0, true},
        ReplyCase{"newServerError1", 1, "<xml><err_code>1</err_code></xml>", "", BOTH, "222222222",
                  "Unable to schedule the session. Server error.", "", 0, true},
        ReplyCase{"newServerError9", 1, "<xml><err_code>9</err_code></xml>", "", BOTH, "222222222",
                  "Unable to schedule the session. Server error.", "", 0, true},
        ReplyCase{"newLimit", 1, "<xml><err_code>5</err_code></xml>", "", BOTH, "222222222", "",
                  "You have reached the scheduled sessions limit.", 0, true},
        ReplyCase{"updateTakesTheCopy", 2, "<xml><err_code>-1</err_code></xml>", "111111111",
                  {"222222222", "111111111"}, "111111111", "", "", 0, true},
        ReplyCase{"updateOfAKeyNoLongerListed", 2, "<xml><err_code>-1</err_code></xml>", "999999999", BOTH,
                  "222222222", "", "", 0, true},
        ReplyCase{"updateScheduledTwice", 2, "<xml><err_code>4</err_code></xml>", "111111111", BOTH, "222222222",
                  "Unable to schedule the session. This session has already been scheduled.", "", 0, true},
        ReplyCase{"updateDeleted", 2, "<xml><err_code>3</err_code></xml>", "111111111", BOTH, "222222222", "",
                  "Update failed because the session has been deleted.", 1, true},
        ReplyCase{"updateRunning", 2, "<xml><err_code>14</err_code></xml>", "111111111", BOTH, "222222222", "",
                  "Update failed because the session is running at the moment.", 1, true},
        ReplyCase{"updateOtherCode", 2, "<xml><err_code>8</err_code></xml>", "111111111", BOTH, "222222222", "", "", 0,
                  true},
        ReplyCase{"deleteRemovesTheRow", 3, "<xml><err_code>-1</err_code></xml>", "row:111111111", {"222222222"},
                  "222222222", "", "", 0, true},
        ReplyCase{"deleteGoneReloadsSilently", 3, "<xml><err_code>3</err_code></xml>", "row:111111111", BOTH,
                  "222222222", "", "", 1, true},
        ReplyCase{"deleteRunning", 3, "<xml><err_code>14</err_code></xml>", "row:111111111", BOTH, "222222222", "",
                  "Delete failed because the session is running at the moment.", 1, true}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// ---- Rows ----

TEST(SchedulerSessionsList, rowsShowTheirColoursWordsAndKeys)
{
    LoneList lone;
    SchedulerSessionsList& list = *lone.list;
    // Wednesday 16 December 2026, 10:00.
    list.onServerReply(WS_LIST_RESERVATIONS,
                       listReply({{"123456789", "20270101090000 (UTC)"},
                                  {"12345", "20270102090000 (UTC-05)", 0, false, ""},
                                  {"333333333", "20261216150000 (UTC002)", 0},
                                  {"444444444", "20261213080000 (UTC)", 2},
                                  {"555555555", "20261214080000 (UTC)", 2, true},
                                  {"666666666", "20261101070000 (UTC)", 1}}),
                       {});
    // Sorted by the next start: today's (the daily one counts today), then the weeklies at their
    // meetings to come (Sunday this week, Monday next week).
    ASSERT_EQ((std::vector<std::string>{"666666666", "333333333", "444444444", "555555555", "123456789", "12345"}),
              rowKeys(list));
    // The rows in sorted order, not in the order of the reply. Today's two are orange and bold,
    // the active one is green, and the others take a light shade or white. The daily one began in
    // November but counts as today at 07:00, even though the clock says 10:00. An empty topic
    // shows as one space, and the zone "UTC002" is written "UTC+02".
    struct Row {
        const char* day;
        const char* time;
        const char* topic;
        const char* key;
        QColor colour;
        bool bold;
    } expected[] = {
        {"daily", "07:00 UTC (45 min)", "T", "666-666-666", QColor(254, 128, 0), true},
        {"2026-12-16", "15:00 UTC+02 (45 min)", "T", "333-333-333", QColor(254, 128, 0), true},
        {"Sunday", "08:00 UTC (45 min)", "T", "444-444-444", QColor(250, 250, 255), false},
        {"Monday", "08:00 UTC (45 min)", "T", "555-555-555", QColor(128, 254, 0), false},
        {"2027-01-01", "09:00 UTC (45 min)", "T", "123-456-789", QColor(250, 250, 255), false},
        {"2027-01-02", "09:00 UTC-05 (45 min)", " ", "123-45", QColor(255, 255, 255), false},
    };
    for (int row = 0; row < 6; ++row) {
        // Adds the row number to a failure inside the loop, as the checks read the same for all
        // six rows.
        SCOPED_TRACE(row);
        QTreeWidgetItem* item = list.m_ScheduledSessions->topLevelItem(row);
        EXPECT_EQ(expected[row].day, item->data(0, SchedulerSessionsList::DayRole).toString());
        EXPECT_EQ(expected[row].time, item->data(0, SchedulerSessionsList::TimeRole).toString());
        EXPECT_EQ(expected[row].topic, item->data(0, SchedulerSessionsList::TopicRole).toString());
        EXPECT_EQ("Olga", item->data(0, SchedulerSessionsList::OrganizerRole).toString());
        EXPECT_EQ(expected[row].key, item->data(0, SchedulerSessionsList::KeyRole).toString());
        EXPECT_EQ("pw", item->data(0, SchedulerSessionsList::PasswordRole).toString());
        EXPECT_EQ(expected[row].colour, item->data(0, Qt::BackgroundRole).value<QBrush>().color());
        EXPECT_EQ(expected[row].bold, item->data(0, Qt::FontRole).value<QFont>().bold());
        // The hint follows the tree's width less 2 pixels; 68 is the row height that the
        // delegate's test paints with.
        EXPECT_EQ(QSize(list.m_ScheduledSessions->width() - 2, 68), item->sizeHint(0));
    }
    // The active row can be invited to, not edited or deleted.
    list.m_ScheduledSessions->setCurrentItem(list.m_ScheduledSessions->topLevelItem(3));
    // Row 3 is 555555555, the one listed as active. Row 2 afterwards shows that the buttons follow
    // the selection and come back.
    EXPECT_FALSE(list.m_btnEdit->isEnabled());
    EXPECT_FALSE(list.m_btnDelete->isEnabled());
    EXPECT_TRUE(list.m_btnInvitation->isEnabled());
    list.m_ScheduledSessions->setCurrentItem(list.m_ScheduledSessions->topLevelItem(2));
    EXPECT_TRUE(list.m_btnEdit->isEnabled());
    EXPECT_TRUE(list.m_btnDelete->isEnabled());
}

TEST(SchedulerSessionsList, equalStartsKeepTheirOrderWeeklyOnesCountFromThisWeek)
{
    LoneList lone;
    SchedulerSessionsList& list = *lone.list;
    // A weekly reservation started long ago on a Friday next meets on Friday 18 December 2026 at
    // 09:00, as the one-time ones of that moment; the Tuesday one has passed this week.
    list.onServerReply(WS_LIST_RESERVATIONS,
                       listReply({{"900000001", "20261218090000 (UTC)"},
                                  {"900000002", "20200103090000 (UTC)", 2},
                                  {"900000003", "20261218090000 (UTC)"},
                                  {"900000004", "20200107090000 (UTC)", 2},
                                  {"900000005", "20261217090000 (UTC)"}}),
                       {});
    // The next starts are 17 December, then three times 18 December 09:00, then Tuesday 22
    // December. The three equal ones keep the order of the reply, although 900000002 began in
    // 2020.
    EXPECT_EQ((std::vector<std::string>{"900000005", "900000001", "900000002", "900000003", "900000004"}),
              rowKeys(list));
    // Sorting a sorted list must change nothing; an unstable sort could swap the three equal rows
    // here.
    list.sortList();
    EXPECT_EQ((std::vector<std::string>{"900000005", "900000001", "900000002", "900000003", "900000004"}),
              rowKeys(list));
}

// The editor reads the record it was started with until Save: an account change meanwhile
// must not free it.
TEST(SchedulerSessionsList, anEditOutlivesTheListBeingCleared)
{
    LoneList lone;
    SchedulerSessionsList& list = *lone.list;
    list.onServerReply(WS_LIST_RESERVATIONS, listReply(TWO_ROWS), {});
    list.m_ScheduledSessions->setCurrentItem(list.m_ScheduledSessions->topLevelItem(0));
    list.editCurrentReservation();
    ASSERT_NE(nullptr, list.editor());
    // The rows go while the editor is open, so from here on its record has to be kept alive by
    // someone other than the row.
    list.clearList();
    EXPECT_TRUE(rowKeys(list).empty());
    // Counted after the clearing, so that the one request expected below can come from Save alone.
    const int queued = lone.queuedLists();
    list.editor()->m_Topic->setText("after");
    list.editor()->m_Save->click();
    EXPECT_EQ(queued + 1, lone.queuedLists()) << "the update is sent with a copy of the kept record";
}

TEST(SchedulerSessionsList, showsTheLoadingFrameOnlyWhenTallerAndCopiesTheInvitation)
{
    LoneList lone;
    SchedulerSessionsList& list = *lone.list;
    list.show();
    // A forced refresh asks without regard to the throttle, puts up the loading frame and locks
    // New until the reply comes.
    list.forceRefresh();
    EXPECT_FALSE(list.loadingDialog().isHidden());
    EXPECT_FALSE(list.m_btnNew->isEnabled());
    list.onServerReply(WS_LIST_RESERVATIONS, listReply(TWO_ROWS), {});
    EXPECT_TRUE(list.loadingDialog().isHidden());
    EXPECT_TRUE(list.m_btnNew->isEnabled());
    // With the list exactly as tall as the frame there is no room to spare: the frame stays away
    // and New stays usable while the request runs.
    list.setFixedHeight(list.loadingDialog().height());
    list.forceRefresh();
    EXPECT_TRUE(list.loadingDialog().isHidden());
    EXPECT_TRUE(list.m_btnNew->isEnabled());

    list.m_ScheduledSessions->setCurrentItem(list.m_ScheduledSessions->topLevelItem(1));
    // 1 is the place of "Copy Invitation" in the menu, as the last check confirms. The clipboard
    // gets the key with dashes, as the row shows it.
    list.onMenuInvitationChange(1);
    const QString text = QApplication::clipboard()->text();
    EXPECT_TRUE(text.contains("Session ID: 222-222-222")) << text.toStdString();
    EXPECT_TRUE(text.contains("Session Password: pw")) << text.toStdString();
    EXPECT_EQ(2, list.invitationMenu()->actions().size());
    EXPECT_EQ("Email Invitation", list.invitationMenu()->actions()[0]->text());
    EXPECT_EQ("Copy Invitation", list.invitationMenu()->actions()[1]->text());
}

// Texts set in code translate under the class, the form's under its object name, the product
// name and the panel's title under "QObject"; a language change sets them all again.
TEST(SchedulerSessionsList, translatesEachTextUnderItsContext)
{
    // Puts the context in front of the source text, so a check sees which context a text was
    // looked up under: "New" of the form becomes "SchedulerSessionsListClass:New".
    struct Marking : QTranslator {
        // A translator that has loaded no file calls itself empty, and Qt sends no language change
        // when an empty one is installed; the texts would then never be set again.
        bool isEmpty() const override { return false; }
        QString translate(const char* context, const char* source, const char*, int) const override
        {
            return QString::fromLatin1(context) + ":" + QString::fromUtf8(source);
        }
    } marking;
    LoneList lone;
    SchedulerSessionsList& list = *lone.list;
    list.onServerReply(WS_LIST_RESERVATIONS, listReply({{"123456789", "20270102130500 (UTC002)", 1}}), {});
    QCoreApplication::installTranslator(&marking);
    list.m_ScheduledSessions->setCurrentItem(list.m_ScheduledSessions->topLevelItem(0));
    BoxAnswer box(QMessageBox::Ok);
    list.onShowMessage("hello");
    EXPECT_EQ("QObject:Scheduler", lone.panel.title());
    EXPECT_TRUE(list.balloonText().startsWith(
        "SchedulerSessionsList:The Scheduler allows you to organize an upcoming or recurring session and send"))
        << list.balloonText().toStdString();
    EXPECT_TRUE(list.balloonText().contains("<img src=\":/images/scheduler/new.png\" />"));
    // The widgets keep the marked texts until the language change has been delivered to them. That
    // is why the marked ones can still be read below, and why processEvents has to run before the
    // plain ones are expected.
    QCoreApplication::removeTranslator(&marking);
    EXPECT_EQ("QObject:Orvane", box.title);
    EXPECT_EQ("hello", box.text);
    EXPECT_EQ("SchedulerSessionsListClass:New", list.m_btnNew->toolTip());
    EXPECT_EQ("SchedulerSessionsListClass:Delete", list.m_btnDelete->toolTip());
    EXPECT_EQ("SchedulerSessionsListClass:Edit", list.m_btnEdit->toolTip());
    EXPECT_EQ("SchedulerSessionsListClass:Email/Copy Invitation", list.m_btnInvitation->toolTip());
    EXPECT_EQ("SchedulerSessionsList:Scheduler", list.m_frTitle->titleLabel()->text());
    EXPECT_EQ("SchedulerSessionsList:Email Invitation", list.invitationMenu()->actions()[0]->text());
    EXPECT_EQ("SchedulerSessionsList:Copy Invitation", list.invitationMenu()->actions()[1]->text());
    EXPECT_EQ("SchedulerSessionsList:daily", list.m_ScheduledSessions->topLevelItem(0)->data(0, SchedulerSessionsList::DayRole).toString());
    EXPECT_EQ("SchedulerLoadingDialog:Connecting...", list.loadingDialog().m_Connecting_2->text());
    EXPECT_EQ("SchedulerErrorDialog:Incorrect Username or Password.", list.errorDialog().lblErrorReason->text());
    // Back to the source texts.
    QCoreApplication::processEvents();
    EXPECT_EQ("New", list.m_btnNew->toolTip());
    EXPECT_EQ("daily", list.m_ScheduledSessions->topLevelItem(0)->data(0, SchedulerSessionsList::DayRole).toString());
}

TEST(SchedulerSessionsList, formatSessionKeyPutsDashesAfterTheThirdAndSeventhCharacter)
{
    // Dashes already in the key are taken out first: "12-34-5678" becomes "12345678" and then
    // "123-456-78". The second dash follows the seventh character counted with the first dash, and
    // no dash ends a key, so "123" stays as it is. There is no third dash however long the key is.
    const std::pair<const char*, const char*> cases[] = {
        {"123456789", "123-456-789"}, {"12345", "123-45"}, {"123", "123"}, {"1234", "123-4"},
        {"12-34-5678", "123-456-78"}, {"", ""},           {"1234567890", "123-456-7890"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.second, SchedulerSessionsList::formatSessionKey(c.first)) << c.first;
}

// Dark text must stand on each base line and not just below it; the grey rule ends the row.
TEST(SchedulerListItemDelegate, drawsFiveTextsOnTheBaseLinesAndARuleUnderTheRow)
{
    LoneList lone;
    SchedulerSessionsList& list = *lone.list;
    // Texts without descenders in the left column.
    list.onServerReply(WS_LIST_RESERVATIONS,
                       listReply({{"123456789", "20270101090000 (UTC)", 0, false, "TOPIC", "OTTO"},
                                  {"223456789", "20270102090000 (UTC)", 2, false, "WEEKLY", "ANNA"}}),
                       {});
    list.show();
    ASSERT_TRUE(processEventsUntil([&] { return list.isVisible(); }));
    EXPECT_FALSE(saveGrab(&list, "scheduler-list").empty());
    // One row is painted into a picture of its own, at the row height of 68, so the checks can use
    // fixed pixel positions whatever the window looks like.
    QImage picture(230, 68, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&picture);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 230, 68);
        option.state = QStyle::State_Enabled;
        // A painter on a bare image starts with the application's font, so the list's own font is
        // set to get its letters and sizes.
        painter.setFont(list.m_ScheduledSessions->font());
        const int row = list.findRowByKey("123456789");
        list.m_ScheduledSessions->itemDelegate()->paint(&painter, option,
                                                       list.m_ScheduledSessions->model()->index(row, 0));
    }
    // Looks for a pixel darker than 110 of 255 in the given rows, both ends included, and in the
    // columns from left up to but not including right. Rows are held to 0 to 66, which keeps the
    // rule in row 67 out of the search.
    auto dark = [&](int top, int bottom, int left, int right) {
        for (int y = std::max(0, top); y <= std::min(bottom, 66); ++y)
            for (int x = left; x < right; ++x)
                if (qGray(picture.pixel(x, y)) < 110)
                    return true;
        return false;
    };
    // The base lines are 16 pixels apart. For 16, rows 12 to 15 must hold text and rows 17 to 20
    // must be empty. This works because the texts at the left are capitals and digits, which do
    // not reach below the line.
    for (int base : {16, 32, 48, 64}) {
        EXPECT_TRUE(dark(base - 4, base - 1, 10, 70)) << base;
        EXPECT_FALSE(dark(base + 1, base + 4, 0, 70)) << base;
    }
    EXPECT_FALSE(dark(0, 67, 0, 9)) << "texts start 10 pixels in";
    // The time text starts 40 pixels left of the middle, on the first base line.
    EXPECT_TRUE(dark(8, 15, 75, 110));
    // Right of column 75 the rows between the first two base lines stay empty, so the time text is
    // one line and does not run into the next.
    EXPECT_FALSE(dark(21, 25, 75, 230));
    // Row 67 is the last of the 68, and column 100 is a sample from the middle of the rule.
    EXPECT_EQ(QColor(Qt::lightGray).rgb(), picture.pixel(100, 67));
}

// ---- Through the main window, the real CommThread and the fixture ----

// The controller at the fixture with the scheduler granted; the panel's widget made first, so
// that its clocks are the test's before the first show.
struct RunningScheduler {
    ServiceFixture service;
    SchedulerPanel* panel = nullptr;
    SchedulerSessionsList* list = nullptr;
    // The throttle's clock, moved by hand: a test adds seconds here and need not wait for them.
    qint64 seconds = 1000000;

    bool start()
    {
        // The feature has to be granted before initAt, or the controller would start without the
        // scheduler.
        service.set("web_features", "scheduler=1");
        initAt(service);
        panel = qobject_cast<SchedulerPanel*>(controller().panel(SCHEDULER_PANEL));
        // Gives false so that the test's ASSERT_TRUE ends it before the null panel is used.
        if (!panel)
            return false;
        // createWidget keeps to one widget, so the panel will later open with this list and its
        // clocks. The parent is the main window's central widget.
        list = static_cast<SchedulerSessionsList*>(panel->createWidget(MainWindow::instance()->centralWidget()));
        list->setClock([this] { return seconds; }, [] { return QDateTime::currentDateTime(); });
        return true;
    }
    // Counts in the service's log, so a request is seen once it has arrived there, not when it is
    // queued.
    int listRequests() { return countOf(service.log(), "rcmd=\"list\""); }
    bool waitForLists(int n) { return processEventsUntil([&] { return listRequests() >= n; }); }
    // A list reply has been handled once the loading frame is gone.
    bool waitForList()
    {
        // The frame is hidden as well when nothing has been asked for, so this wait has a meaning
        // only after a request was started.
        return processEventsUntil([&] { return list->loadingDialog().isHidden(); });
    }
    // Every reply asked for so far has been handled: a profile request queued behind them has
    // reached the service (so they were posted), and the controller's queue is empty.
    bool settle()
    {
        // The loads logged so far are counted before the new request is sent, because initAt has
        // already caused some; the wait is for one more.
        const int loads = countOf(service.log(), "pcmd=\"load\"");
        controller().commThread().loadProfiles();
        // The order matters: first the requests ahead must have been answered and their events
        // posted, and only then does an empty queue mean that they were handled. Asked the other
        // way round, the queue could be empty because nothing had arrived yet.
        return processEventsUntil([&] { return countOf(service.log(), "pcmd=\"load\"") > loads; })
               && processEventsUntil([] { return controller().eventQueue().pendingCount() == 0; });
    }
    void reopen()
    {
        // Showing the panel again asks for the list in the ordinary way, so the throttle applies
        // to it.
        panel->close();
        panel->open();
    }
};

TEST(SchedulerSessionsList, asksForTheListOncePerSixHundredSecondsUnlessForced)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    RunningScheduler s;
    ASSERT_TRUE(s.start());
    s.panel->open();
    ASSERT_TRUE(s.list->isVisible());
    ASSERT_TRUE(s.waitForLists(1)) << s.service.log();
    ASSERT_TRUE(s.waitForList());
    EXPECT_EQ((std::vector<std::string>{"123456789"}), rowKeys(*s.list));
    // 599 seconds after the first request two reopenings must send nothing; one second more makes
    // 600 and the third sends. Nothing is checked in between, as a request too many may arrive
    // late: the count of exactly 4 at the end would show it.
    s.seconds += 599;
    s.reopen();
    s.reopen();
    s.seconds += 1;
    s.reopen();
    ASSERT_TRUE(s.waitForLists(2)) << s.service.log();
    // Sent in the same second as the request before it, so it gets through because it is forced.
    s.list->forceRefresh();
    ASSERT_TRUE(s.waitForLists(3)) << s.service.log();
    // A start that finds its session running forces one more, and opens the scheduler.
    controller().postEvent(EVENT_START_ERROR, 14);
    ASSERT_TRUE(s.waitForLists(4)) << s.service.log();
    EXPECT_EQ("The session has already started.", notice());
    ASSERT_TRUE(s.waitForList());
    EXPECT_EQ(4, s.listRequests()) << s.service.log();
}

TEST(SchedulerSessionsList, retryAfterAFailedRequestAsksAtOnceAndCancelCloses)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    RunningScheduler s;
    ASSERT_TRUE(s.start());
    // Both addresses must fail, or the request could succeed at the other one and no box would
    // come up.
    s.service.set("web_fault:main", "500");
    s.service.set("web_fault:mirror", "500");
    {
        // The faults are lifted while the box is being answered, so the request that Retry sends
        // finds a working service.
        BoxAnswer retry(QMessageBox::Retry, [&] {
            s.service.set("web_fault:main", "");
            s.service.set("web_fault:mirror", "");
        });
        s.panel->open();
        ASSERT_TRUE(processEventsUntil([&] { return retry.seen; })) << s.service.log();
        EXPECT_EQ("Unable to communicate with the server.", retry.text);
        EXPECT_EQ(QMessageBox::Warning, retry.icon);
        EXPECT_EQ(MainWindow::instance(), retry.parent);
        EXPECT_EQ(Qt::Window | Qt::WindowTitleHint, retry.flags & (Qt::Window | Qt::WindowTitleHint));
    }
    // The same second: the throttle would hold a plain refresh back. (The refused request never
    // got as far as its body.)
    ASSERT_TRUE(processEventsUntil([&] { return !rowKeys(*s.list).empty(); })) << s.service.log();
    EXPECT_EQ(1, s.listRequests());
    EXPECT_TRUE(s.panel->isOpen());

    s.service.set("web_fault:main", "500");
    s.service.set("web_fault:mirror", "500");
    BoxAnswer cancel(QMessageBox::Cancel);
    s.list->forceRefresh();
    // Both conditions are waited for together, since the panel closes after the box has been
    // answered.
    ASSERT_TRUE(processEventsUntil([&] { return cancel.seen && !s.panel->isOpen(); }));
}

TEST(SchedulerSessionsList, newUpdateAndDeleteReachTheServiceAndItsListShowsThem)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    RunningScheduler s;
    ASSERT_TRUE(s.start());
    s.panel->open();
    ASSERT_TRUE(s.waitForLists(1));
    ASSERT_TRUE(s.waitForList());
    s.list->createNewReservation();
    ASSERT_NE(nullptr, s.list->editor());
    ASSERT_TRUE(s.list->editor()->isVisible());
    // The list's frame gives way to the editor and comes back when the service has accepted the
    // reservation.
    EXPECT_FALSE(s.list->m_frameScheduler->isVisible());
    s.list->editor()->m_Topic->setText("Budget");
    s.list->editor()->m_Date->setDate(QDate(2030, 5, 6));
    s.list->editor()->m_Save->click();
    // The fixture starts with one reservation, so two rows mean that the new one was answered and
    // added; it is then the current row, which gives its key.
    ASSERT_TRUE(processEventsUntil([&] { return rowKeys(*s.list).size() == 2; })) << s.service.log();
    EXPECT_TRUE(s.list->m_frameScheduler->isVisible());
    const std::string key = currentKey(*s.list);
    EXPECT_EQ(9u, key.size());
    // The service is asked directly, so the check does not depend on what the client believes it
    // has stored.
    EXPECT_NE(std::string::npos, s.service.request("/reservations?uid=0061006C006900630065").find("key=" + key))
        << s.service.log();

    s.list->editCurrentReservation();
    s.list->editor()->m_Topic->setText("Budget 2");
    s.list->editor()->m_Save->click();
    // The row is looked up before the reply. It stays valid because the edit changes the topic and
    // not the start, so sorting does not move the row.
    const int row = s.list->findRowByKey(QString::fromStdString(key));
    // The row keeps its old record until the service has agreed, so the new topic is something to
    // wait for.
    ASSERT_TRUE(processEventsUntil([&] { return s.list->reservationAt(row)->topic == "Budget 2"; }))
        << s.service.log();

    BoxAnswer yes(QMessageBox::Yes);
    s.list->deleteSelectedReservation();
    EXPECT_EQ("Are you sure you want to delete this scheduled session?", yes.text);
    // No is the default, so that pressing Enter by accident deletes nothing.
    EXPECT_EQ(QMessageBox::No, yes.defaultButton);
    EXPECT_EQ(s.list, yes.parent);
    ASSERT_TRUE(processEventsUntil([&] { return rowKeys(*s.list).size() == 1; })) << s.service.log();
    EXPECT_EQ(std::string::npos, s.service.request("/reservations?uid=0061006C006900630065").find("key=" + key));
    // No: nothing is sent.
    s.list->m_ScheduledSessions->setCurrentItem(s.list->m_ScheduledSessions->topLevelItem(0));
    BoxAnswer no(QMessageBox::No);
    s.list->deleteSelectedReservation();
    EXPECT_TRUE(no.seen);
    // The count still stands at 1 from the deletion above, so the refused question has sent no
    // second one.
    EXPECT_EQ(1, countOf(s.service.log(), "web: reservation delete"));
}

// The editor covers the list with a title bar of its own: one title, not the list's showing
// through it, with the panel's roll and close buttons; its close button discards the form.
TEST(SchedulerSessionsList, theEditorShowsOneTitleBarOfItsOwn)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    RunningScheduler s;
    ASSERT_TRUE(s.start());
    s.panel->open();
    ASSERT_TRUE(s.waitForList());
    s.list->createNewReservation();
    ScheduledSessionEdit* editor = s.list->editor();
    ASSERT_NE(nullptr, editor);
    ASSERT_TRUE(editor->isVisible());
    EXPECT_FALSE(saveGrab(MainWindow::instance(), "scheduler-editor").empty());
    auto* title = editor->findChild<PanelTitle*>("m_frTitle");
    ASSERT_NE(nullptr, title);
    EXPECT_EQ("Scheduler", title->titleLabel()->text());
    EXPECT_EQ(QRect(0, 0, 250, 23), title->geometry());
    // What the list shows at its top is the editor's title bar alone.
    ASSERT_TRUE(processEventsUntil([&] { return title->isVisible() && title->closeButton()->isVisible(); }));
    // The same strip is grabbed once through the list and once from the title bar alone. Both are
    // turned into one pixel format, so that the comparison is about the picture and not about how
    // it is stored.
    const QImage shown = s.list->grab(QRect(0, 0, 250, 23)).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage alone = title->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, alone);
    title->closeButton()->click();
    EXPECT_FALSE(editor->isVisible());
    // Closing the form brings the list back; it does not close the panel.
    EXPECT_TRUE(s.list->m_frameScheduler->isVisible());
}

// The records a held reply's request carries outlive the rows that emptied meanwhile.
TEST(SchedulerSessionsList, heldUpdateAndDeleteSurviveAnAccountChangeAndAnEmptyList)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    RunningScheduler s;
    ASSERT_TRUE(s.start());
    const std::string uid = "0061006C006900630065";
    // Fixes the key the service will give to the next new reservation, so that the last part can
    // have it listed beforehand.
    s.service.set("web_new_key", "700000001");
    s.panel->open();
    ASSERT_TRUE(s.waitForLists(1));
    ASSERT_TRUE(s.waitForList());

    // An update held at the service while the account changes: the list is emptied, the copy lives.
    s.list->m_ScheduledSessions->setCurrentItem(s.list->m_ScheduledSessions->topLevelItem(0));
    // A copy is changed, not the row's own record, so "held" can reach the list only by way of the
    // service.
    auto copy = new ReservationData(*s.list->reservationAt(0));
    copy->topic = "held";
    s.service.set("web_code:update", "-1");
    s.service.set("web_hold", "update");
    s.list->updateReservation(copy);
    // The account change must fall between the request and its reply, so the test waits until the
    // service says it is holding the update.
    ASSERT_TRUE(s.service.waitForLog("web: held rcmd=update")) << s.service.log();
    controller().onClearScheduledSessionsList();
    EXPECT_TRUE(rowKeys(*s.list).empty());
    EXPECT_FALSE(s.list->isShownFlag());
    // The hold is lifted before the release, so that later updates are not held in their turn.
    s.service.set("web_hold", "");
    s.service.request("/release?rcmd=update");
    s.list->forceRefresh();
    ASSERT_TRUE(s.waitForLists(2));
    ASSERT_TRUE(s.waitForList());
    // The update took effect at the service although the rows had gone before its reply: the new
    // list brings the topic "held".
    EXPECT_EQ((std::vector<std::string>{"123456789"}), rowKeys(*s.list));
    EXPECT_EQ("held", s.list->reservationAt(0)->topic);

    // A delete queued behind a held list reply that empties the tree.
    s.service.set("web_code:delete", "-1");
    // The service's reservations are cleared first, so that the list reply held next will come
    // back empty and remove the row the deletion was started from.
    s.service.request("/reservations?uid=" + uid + "&clear=yes");
    s.service.set("web_hold", "list");
    s.list->forceRefresh();
    ASSERT_TRUE(s.service.waitForLog("web: held rcmd=list")) << s.service.log();
    // The old row is still there while the reply is held, so it can be selected and its deletion
    // confirmed.
    s.list->m_ScheduledSessions->setCurrentItem(s.list->m_ScheduledSessions->topLevelItem(0));
    {
        BoxAnswer yes(QMessageBox::Yes);
        s.list->deleteSelectedReservation();
        EXPECT_TRUE(yes.seen);
    }
    s.service.set("web_hold", "");
    s.service.request("/release?rcmd=list");
    ASSERT_TRUE(s.service.waitForLog("web: reservation delete key=123456789 code=-1")) << s.service.log();
    // An empty list proves little while replies are still on their way, so all of them are let
    // through first.
    ASSERT_TRUE(s.settle());
    EXPECT_TRUE(rowKeys(*s.list).empty());

    // A new reservation whose key is listed already ends without a row of its own.
    s.list->onServerReply(WS_LIST_RESERVATIONS, listReply({{"700000001"}}), {});
    s.list->createNewReservation();
    s.list->editor()->m_Save->click();
    ASSERT_TRUE(s.service.waitForLog("web: reservation new key=700000001 code=-1"));
    ASSERT_TRUE(s.settle());
    // The new reservation must not appear twice; the row that was there is selected in its place.
    EXPECT_EQ((std::vector<std::string>{"700000001"}), rowKeys(*s.list));
    EXPECT_EQ("700000001", currentKey(*s.list));
}

// ---- Starting ----

TEST(SchedulerSessionsList, startsTheCurrentReservationWithTheStandardProfileAndTheOrganizerName)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    RunningScheduler s;
    ASSERT_TRUE(s.start());
    // Starting needs the organizer's display name, and the controller reads it from its cache,
    // hence the reload.
    store().setAccountDisplayName("Alice");
    controller().reloadAccountCache();
    s.panel->open();
    ASSERT_TRUE(s.waitForList());
    // Replaces the rows with one active and one idle reservation, so that both can be tried
    // without preparing the service.
    s.list->onServerReply(WS_LIST_RESERVATIONS,
                          listReply({{"100000001", "20270101090000 (UTC)", 0, true}, {"100000002"}}), {});
    // The active one starts nothing.
    s.list->m_ScheduledSessions->setCurrentItem(s.list->m_ScheduledSessions->topLevelItem(0));
    s.list->startSelectedSession(QModelIndex());
    EXPECT_FALSE(connectionLog().contains("Reservatons.startSession"));

    s.list->m_ScheduledSessions->setCurrentItem(s.list->m_ScheduledSessions->topLevelItem(1));
    s.list->startSelectedSession(QModelIndex());
    EXPECT_TRUE(logHolds("Reservatons.startSession"));
    EXPECT_FALSE(s.panel->isOpen());
    // The reservation's own profile is passed over for the standard one, so a start does not
    // depend on a profile this account may lack.
    EXPECT_EQ(7, store().selectedProfileId()) << "the record names profile 99";
    EXPECT_EQ("dial 5", controller().callInfo());
    // Waits for the real start to run through: the service creates the session and the client ends
    // up presenting.
    ASSERT_TRUE(processEventsUntil([] { return clientApplication().sessionMode() == PRESENTING; }))
        << s.service.log() << connectionLog().constData();
    EXPECT_NE(std::string::npos, s.service.log().find("web: CREATE_SESSION session_key=100000002")) << s.service.log();
    // In a session nothing more starts, and the scheduler is not offered.
    EXPECT_FALSE(s.panel->isAllowed());
    // The idle row is still current, so it is the running session that stops this start; the count
    // of 1 in the log shows that it got nowhere.
    s.list->startSelectedSession(QModelIndex());
    EXPECT_EQ(1, count(connectionLog(), "Reservatons.startSession"));
    // The running session makes its reservation active at the service.
    EXPECT_NE(std::string::npos,
              s.service.request("/reservations?uid=0061006C006900630065").find("key=123456789 active=1"));
}

TEST(SchedulerSessionsList, withoutADisplayNameOnlyTheTraySaysSo)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    RunningScheduler s;
    ASSERT_TRUE(s.start());
    // The display name alone is taken away; the account's credentials stay, so the panel still
    // opens and lists.
    store().setAccountDisplayName(QString());
    controller().reloadAccountCache();
    s.panel->open();
    ASSERT_TRUE(s.waitForList());
    s.list->m_ScheduledSessions->setCurrentItem(s.list->m_ScheduledSessions->topLevelItem(0));
    s.list->onServerReply(WS_LIST_RESERVATIONS, listReply({{"100000003"}}), {});
    // The reply has replaced the rows, so the selection is made again on the new one.
    s.list->m_ScheduledSessions->setCurrentItem(s.list->m_ScheduledSessions->topLevelItem(0));
    s.list->startSelectedSession(QModelIndex());
    EXPECT_EQ("You do not have permission to create a session.", notice());
    // A refused start leaves the panel open, while a successful one closes it.
    EXPECT_TRUE(s.panel->isOpen());
    EXPECT_EQ(NO_SESSION, clientApplication().sessionMode());
    // The refusal comes from the client itself: the service was never asked to create a session.
    EXPECT_EQ(std::string::npos, s.service.log().find("CREATE_SESSION"));
}

} // namespace
