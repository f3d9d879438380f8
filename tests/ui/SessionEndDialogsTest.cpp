// The dialogs around leaving a session on a private display: the organizer's quit question, the
// connection-failure dialog with its proxy fields, and the end notice with its download link.
#include "tests/ui/InputRig.h"

#include "tests/harness/XdgOpenRecorder.h"
#include "ui/mainwindow/ConnectionFailureNotificationDialog.h"
#include "ui/mainwindow/OrganizerSwitchRequestDialog.h"
#include "ui/mainwindow/QCustomLineEdit.h"
#include "ui/mainwindow/SessionEndNotificationDialog.h"
#include "ui/panels/ParticipantList.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

namespace {

// A minimum and a maximum equal to the current size leave the window manager no room to resize the
// dialog. The checks are EXPECTs, so one run reports each of the three sizes that is wrong.
void fixedAt(QWidget& dialog, QSize size)
{
    EXPECT_EQ(size, dialog.size());
    EXPECT_EQ(size, dialog.minimumSize());
    EXPECT_EQ(size, dialog.maximumSize());
}

// Hands back a raw pointer that the caller here passes straight to ParticipantList::add and does
// not delete. The role flags are set before the add, so whoever reads the list finds the entry
// complete.
ParticipantInfo* participant(int id, const char* name, bool presenter, bool canOrganizer)
{
    auto* p = new ParticipantInfo(id, QString::fromUtf8(name));
    p->isPresenter = presenter;
    p->canOrganizer = canOrganizer;
    return p;
}

// ---- The organizer's question ----

TEST(OrganizerSwitchRequestDialog, listsThePresenterFirstThenWhoMayOrganizeAsPlainText)
{
    REQUIRE_UI(uiDisplay());
    ParticipantList* list = ParticipantList::instance();
    // The list is one instance shared by the tests of the process, so it is emptied before the
    // dialog reads it; an entry left by an earlier test would show up as an extra row.
    list->clear();
    // The adding order differs from the expected order on purpose. Id 5 is added third but must
    // lead as presenter, although it may not organize; id 4 is neither presenter nor allowed to
    // organize and must drop out. The tags and the ampersand in two names reveal any escaping or
    // markup handling.
    list->add(participant(3, "<b>Carol</b>", false, true));
    list->add(participant(4, "Dave", false, false));
    list->add(participant(5, "Alice & co", true, false));
    list->add(participant(6, "Erin", false, true));
    OrganizerSwitchRequestDialog dialog(nullptr, nullptr);
    EXPECT_EQ("Organizer is quitting the session", dialog.windowTitle().toStdString());
    fixedAt(dialog, QSize(302, 303));
    EXPECT_EQ(QRect(30, 180, 241, 71), dialog.m_listParticipants->geometry());
    EXPECT_EQ(QRect(110, 270, 75, 23), dialog.m_btnOk->geometry());
    EXPECT_EQ(QRect(190, 270, 75, 23), dialog.m_btnCancel->geometry());
    EXPECT_TRUE(dialog.m_radioButton1->isChecked());
    // Before a click the dialog must already stand on the harmless answer, so OK pressed at once
    // returns to the session instead of ending or handing it over.
    EXPECT_EQ(OrganizerSwitchRequestDialog::RETURN_TO_SESSION, dialog.action());
    std::vector<std::pair<std::string, int>> rows;
    for (int i = 0; i < dialog.m_listParticipants->count(); ++i) {
        QListWidgetItem* item = dialog.m_listParticipants->item(i);
        // Each row carries its participant's id under Qt::UserRole. Pairing it with the text lets
        // one comparison cover order, wording and id.
        rows.emplace_back(item->text().toStdString(), item->data(Qt::UserRole).toInt());
    }
    // Only the presenter gets the suffix and the first place. The others keep their list order, 3
    // before 6, and the tags of id 3 stay literal characters.
    const std::vector<std::pair<std::string, int>> expected = {
        {"Alice & co (Presenter)", 5}, {"<b>Carol</b>", 3}, {"Erin", 6}};
    EXPECT_EQ(expected, rows);

    // Choosing the third radio picks the first row; a row picked picks the radio.
    dialog.m_radioButton3->click();
    // No row was chosen before the click, so the radio itself must supply one; row 0 is the
    // presenter's.
    EXPECT_EQ(0, dialog.m_listParticipants->currentRow());
    EXPECT_EQ(OrganizerSwitchRequestDialog::SWITCH_ORGANIZER, dialog.action());
    dialog.m_radioButton1->click();
    EXPECT_EQ(OrganizerSwitchRequestDialog::RETURN_TO_SESSION, dialog.action());
    // Set from code rather than by a click, so the change of the current row alone must move the
    // radio. Row 2 differs from row 0 picked above, which makes sure that the current row really
    // changes.
    dialog.m_listParticipants->setCurrentRow(2);
    EXPECT_TRUE(dialog.m_radioButton3->isChecked());
    EXPECT_FALSE(dialog.m_radioButton1->isChecked());
    EXPECT_EQ(OrganizerSwitchRequestDialog::SWITCH_ORGANIZER, dialog.action());

    dialog.show();
    // A second connection to the display looks the window up by its title, which shows that the X
    // server knows it and not just Qt. An id of 0 means no such window, and the ASSERT ends the
    // test before a picture is taken.
    XSession x;
    ASSERT_TRUE(x.open(guiDisplay().name()));
    ASSERT_NE(0u, x.findWindow("Organizer is quitting the session"));
    InputRig::settle();
    EXPECT_NE("", saveGrab(&dialog, "organizer-switch-request-dialog"));
    list->clear();
}

// The field radio does double duty: it indexes the array of the three buttons and is compared with
// action(), so the buttons must stand in the order of the action values 0, 1 and 2. The result is
// what exec() returns, 0 for rejected and 1 for accepted.
struct OrganizerOkCase {
    const char* name;
    int radio;  // 0 to 2
    int result;
};

class OrganizerSwitchOk : public testing::TestWithParam<OrganizerOkCase> {};

// Without participants the switch still ends the dialog as a leave; returning is a rejection.
TEST_P(OrganizerSwitchOk, endsTheDialogAsItsActionSays)
{
    REQUIRE_UI(uiDisplay());
    const OrganizerOkCase& c = GetParam();
    ParticipantList::instance()->clear();
    OrganizerSwitchRequestDialog dialog(nullptr, nullptr);
    EXPECT_EQ(0, dialog.m_listParticipants->count());
    // exec() blocks this function, so the answer has to come from inside its event loop. The timer
    // ticks every 20 ms and does nothing until the dialog is the active modal window.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() != &dialog)
            return;
        // Stopped before the clicks, so no further tick can answer a second time while the dialog
        // closes.
        answer.stop();
        QRadioButton* radio[] = {dialog.m_radioButton1, dialog.m_radioButton2, dialog.m_radioButton3};
        radio[c.radio]->click();
        dialog.m_btnOk->click();
    });
    answer.start(20);
    // A guard against hanging: after ten seconds done(-1) ends exec() with a value no case
    // expects, so the test fails instead of blocking the run. With the dialog as context, the
    // pending call is dropped when the dialog is destroyed.
    QTimer::singleShot(10000, &dialog, [&] { dialog.done(-1); });
    EXPECT_EQ(c.result, dialog.exec());
    // The choice must still be readable once the dialog has closed, because a caller asks for it
    // after exec() returns.
    EXPECT_EQ(c.radio, dialog.action());
}

// With radio 2 and an empty list there is no row to pick, yet OK must still return 1. The case
// names become part of the test names, so they have to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, OrganizerSwitchOk,
                         testing::Values(OrganizerOkCase{"returnRejects", 0, 0}, OrganizerOkCase{"endAccepts", 1, 1},
                                         OrganizerOkCase{"switchWithoutARowStillAccepts", 2, 1}),
                         [](const testing::TestParamInfo<OrganizerOkCase>& info) { return std::string(info.param.name); });

// ---- The connection-failure dialog ----

TEST(ConnectionFailureNotificationDialog, offersTheFiveProxyRowsWithTheirTypes)
{
    REQUIRE_UI(uiDisplay());
    ConnectionFailureNotificationDialog dialog(nullptr);
    EXPECT_EQ(QSize(288, 547), dialog.size());
    EXPECT_EQ("Orvane", dialog.windowTitle().toStdString());
    // The row order is not the order of the type numbers: HTTP stands in row 1 but has type 4, and
    // HTTPS in row 2 has type 1. Code that took the row index for the type would fail from the
    // second row on.
    const std::vector<std::pair<std::string, int>> expected = {
        {"No Proxy", 0}, {"HTTP", 4}, {"HTTPS", 1}, {"SOCKS4", 2}, {"SOCKS5", 3}};
    std::vector<std::pair<std::string, int>> rows;
    for (int i = 0; i < dialog.m_comboProxyType->count(); ++i) {
        rows.emplace_back(dialog.m_comboProxyType->itemText(i).toStdString(),
                          dialog.m_comboProxyType->itemData(i).toInt());
        // Selecting each row in turn checks that proxyType() reports the row's stored data and not
        // its index.
        dialog.m_comboProxyType->setCurrentIndex(i);
        EXPECT_EQ(expected[size_t(i)].second, dialog.proxyType());
    }
    EXPECT_EQ(expected, rows);
    // The way back from a type to its row: type 4 gives row 1, type 1 gives row 2. Numbers that no
    // row has, here 5, 7 and -1, fall back to row 0, No Proxy.
    for (auto [type, row] : std::vector<std::pair<int, int>>{{0, 0}, {1, 2}, {2, 3}, {3, 4}, {4, 1}, {5, 0}, {-1, 0}, {7, 0}})
        EXPECT_EQ(row, ConnectionFailureNotificationDialog::rowOfType(type)) << type;
    EXPECT_TRUE(dialog.m_lblTitle->text().contains("Orvane could not connect."));
    EXPECT_FALSE(dialog.m_lblTitle->text().contains("[app_name]"));
    EXPECT_FALSE(dialog.m_lblDescription->text().contains("[url_help]"));

    dialog.m_editProxyAddress->setText("proxy.example.net");
    dialog.m_editProxyPort->setText("3128");
    dialog.show();
    XSession x;
    ASSERT_TRUE(x.open(guiDisplay().name()));
    ASSERT_NE(0u, x.findWindow("Orvane"));
    InputRig::settle();
    EXPECT_NE("", saveGrab(&dialog, "connection-failure-dialog"));
}

// The built-in pages are placeholders: their sentences and links are left out, the rest of the
// help stays. Pages of a deployment's own are linked where the help names them.
TEST(ConnectionFailureNotificationDialog, linksOnlyPagesThatAreNotPlaceholders)
{
    REQUIRE_UI(uiDisplay());
    {
        // The inner block destroys this dialog before the second one, built with addresses of its
        // own, comes into being.
        ConnectionFailureNotificationDialog dialog(nullptr);
        for (QLabel* text : {dialog.m_lblTitle, dialog.m_lblDescription}) {
            const std::string shown = text->text().toStdString();
            // Both labels are searched for a link tag, a piece of the placeholder address and the
            // word that would introduce it, so a sentence left standing without its link is caught
            // too.
            EXPECT_EQ(std::string::npos, shown.find("href")) << shown;
            EXPECT_EQ(std::string::npos, shown.find("invalid")) << shown;
            EXPECT_EQ(std::string::npos, shown.find("website")) << shown;
        }
        // Checking the start and the end shows that leaving out the sentence about the page did
        // not take its neighbours along.
        EXPECT_TRUE(dialog.m_lblTitle->text().startsWith("Orvane could not connect."));
        EXPECT_TRUE(dialog.m_lblTitle->text().endsWith("please enter the proxy information manually."));
        EXPECT_EQ("If you do not know the proxy information for your corporate network, please contact your system "
                  "administrator or IT helpdesk.",
                  dialog.m_lblDescription->text().toStdString());
        dialog.show();
        XSession x;
        ASSERT_TRUE(x.open(guiDisplay().name()));
        ASSERT_NE(0u, x.findWindow("Orvane"));
        InputRig::settle();
        EXPECT_NE("", saveGrab(&dialog, "connection-failure-dialog-without-pages"));
    }
    // The ampersand in the first address matters: the labels hold rich text, so it must appear as
    // &amp; both in the href and in the visible text.
    ConnectionFailureNotificationDialog dialog(nullptr, "https://help.example/firewalls?a=1&b=2",
                                               "https://help.example/support");
    EXPECT_TRUE(dialog.m_lblTitle->text().contains(
        "<a href=\"https://help.example/firewalls?a=1&amp;b=2\">https://help.example/firewalls?a=1&amp;b=2</a>"))
        << dialog.m_lblTitle->text().toStdString();
    EXPECT_TRUE(dialog.m_lblDescription->text().endsWith(
        "<a href=\"https://help.example/support\">https://help.example/support</a>"))
        << dialog.m_lblDescription->text().toStdString();
}

// An empty text counts as accepted: the port may be left out, but not filled in wrongly.
struct PortCase {
    const char* name;
    const char* text;
    bool accepted;
};

class ConnectionFailurePort : public testing::TestWithParam<PortCase> {};

// A port is 1 to 65535: OK refuses anything else and keeps the dialog open with the text.
TEST_P(ConnectionFailurePort, okTakesOnlyARealPort)
{
    REQUIRE_UI(uiDisplay());
    const PortCase& c = GetParam();
    ConnectionFailureNotificationDialog dialog(nullptr);
    dialog.m_editProxyPort->setText(QString::fromLatin1(c.text));
    // The text was set from code, not typed, so the button has to follow changes of the text from
    // either source. The static check is asked separately and must give the same verdict.
    EXPECT_EQ(c.accepted, dialog.m_btnOk->isEnabled());
    EXPECT_EQ(c.accepted, ConnectionFailureNotificationDialog::isValidPort(QString::fromLatin1(c.text)));
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() != &dialog)
            return;
        answer.stop();
        // Straight to the slot, as a Return in the dialog would reach it with OK held back.
        QMetaObject::invokeMethod(&dialog, "onBtnOk");
        // A refused port leaves the dialog open, and this later done(-1) is what ends exec(). For
        // an accepted port exec() has returned 1 by then, and the pending call goes away with the
        // dialog.
        QTimer::singleShot(100, &dialog, [&] { dialog.done(-1); });
    });
    answer.start(20);
    // For "65535" the slot accepts and exec() gives 1. For "80a" the slot does nothing visible,
    // the dialog stays, and after 100 ms the result is -1.
    EXPECT_EQ(c.accepted ? 1 : -1, dialog.exec());
    EXPECT_EQ(c.text, dialog.m_editProxyPort->text().toStdString());
    // Only a refusal needs explaining, so the tooltip is required just for the refused texts.
    if (!c.accepted) {
        EXPECT_FALSE(dialog.m_editProxyPort->toolTip().isEmpty());
    }
}

// The numbers sit on both edges of the range. Cut to 16 bits, 65536 would become 0 and 100000
// would become 34464, a valid port, so the last large case catches a check made after narrowing.
// "80a" catches a parser that stops at the first letter and takes 80.
INSTANTIATE_TEST_SUITE_P(Cases, ConnectionFailurePort,
                         testing::Values(PortCase{"empty", "", true}, PortCase{"one", "1", true},
                                         PortCase{"highest", "65535", true}, PortCase{"zero", "0", false},
                                         PortCase{"aboveSixteenBits", "65536", false},
                                         PortCase{"farAbove", "100000", false}, PortCase{"notANumber", "80a", false}),
                         [](const testing::TestParamInfo<PortCase>& info) { return std::string(info.param.name); });

// Real key presses this time. 70000 has five digits like 65535, so a limit on the length would let
// it through; only its value tells it apart. One BackSpace makes it 7000, and OK must come back
// without any other action.
TEST(ConnectionFailureNotificationDialog, typedDigitsBeyondThePortRangeHoldOkBack)
{
    REQUIRE_UI(uiDisplay());
    ConnectionFailureNotificationDialog dialog(nullptr);
    dialog.show();
    XSession x;
    ASSERT_TRUE(x.open(guiDisplay().name()));
    ASSERT_NE(0u, x.findWindow("Orvane"));
    dialog.activateWindow();
    dialog.m_editProxyPort->setFocus();
    // Activation and focus arrive from the X server as events. Keys sent before both are there
    // could go to another window or be lost.
    ASSERT_TRUE(processEventsUntil([&] { return dialog.isActiveWindow() && dialog.m_editProxyPort->hasFocus(); }));
    for (const char* key : {"7", "0", "0", "0", "0"})
        x.key(key, "");
    // Keys travel through the server too, so the button is looked at only once the last digit has
    // reached the text.
    ASSERT_TRUE(processEventsUntil([&] { return dialog.m_editProxyPort->text() == "70000"; }));
    EXPECT_FALSE(dialog.m_btnOk->isEnabled());
    x.key("BackSpace", "");
    ASSERT_TRUE(processEventsUntil([&] { return dialog.m_editProxyPort->text() == "7000"; }));
    EXPECT_TRUE(dialog.m_btnOk->isEnabled());
}

// ---- The end notice ----

TEST(SessionEndNotificationDialog, linkTitleDropsEitherScheme)
{
    struct {
        const char* address;
        const char* title;
    } cases[] = {{"https://www.orvane.invalid/download", "www.orvane.invalid/download"},
                 {"http://www.orvane.invalid/download", "www.orvane.invalid/download"},
                 {"HTTPS://Host/x", "Host/x"},
                 {"https://host/go?to=http://elsewhere", "host/go?to=http://elsewhere"},
                 {"www.orvane.invalid", "www.orvane.invalid"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.title, SessionEndNotificationDialog::linkTitle(c.address).toStdString()) << c.address;
}

TEST(SessionEndNotificationDialog, saysTheSessionEndedAndOpensTheFullDownloadAddress)
{
    REQUIRE_UI(uiDisplay());
    // Installed before the dialog exists, so the click further down ends in this recorder's list
    // of calls.
    XdgOpenRecorder opener;
    opener.installHere();
    const QString address = "https://download.example/organizer";
    SessionEndNotificationDialog dialog(nullptr, address);
    EXPECT_EQ("Session ended", dialog.windowTitle().toStdString());
    fixedAt(dialog, QSize(256, 156));
    EXPECT_EQ("The session has ended.", dialog.label->text().toStdString());
    EXPECT_EQ(QRect(10, 33, 75, 23), dialog.m_btnOk->geometry());
    EXPECT_TRUE(dialog.m_lblTrialOffer->text().startsWith("Do you want to use Orvane for yourself?"));
    // The visible text between the tags is the shortened title without its scheme, while the click
    // below must still open the whole address.
    EXPECT_TRUE(dialog.m_lnkTrial->text().contains(">" + SessionEndNotificationDialog::linkTitle(address) + "<"));
    dialog.show();
    XSession x;
    ASSERT_TRUE(x.open(guiDisplay().name()));
    ASSERT_NE(0u, x.findWindow("Session ended"));
    InputRig::settle();
    EXPECT_NE("", saveGrab(&dialog, "session-end-dialog"));
    // The link's first characters, on its text's middle line.
    const QPoint at = dialog.m_lnkTrial->mapToGlobal(QPoint(12, dialog.m_lnkTrial->height() / 2));
    // The label's position was mapped to the screen because the X pointer is moved in screen
    // coordinates, not in those of the dialog.
    x.moveTo(at.x(), at.y());
    x.click(1);
    // The opener runs as a result of the click and reports later, so the test waits for the first
    // call before it reads front().
    ASSERT_TRUE(processEventsUntil([&] { return !opener.calls().empty(); }));
    const std::vector<std::string> expected = {address.toStdString()};
    EXPECT_EQ(expected, opener.calls().front());
}

// The built-in download page is a placeholder: neither the offer nor its link, and the dialog
// ends below its OK button.
TEST(SessionEndNotificationDialog, leavesOutTheOfferOfAPlaceholderPage)
{
    REQUIRE_UI(uiDisplay());
    SessionEndNotificationDialog dialog(nullptr);
    // isHidden() rather than isVisible(): the dialog is not shown yet, so isVisible() would be
    // false for its children in any case and would tell nothing.
    EXPECT_TRUE(dialog.m_lnkTrial->isHidden());
    EXPECT_TRUE(dialog.m_lblTrialOffer->isHidden());
    // The button ends at 33 + 23 = 56, and ten pixels of margin below it make 66, against 156 with
    // the offer.
    fixedAt(dialog, QSize(256, 66));
    EXPECT_EQ(QRect(10, 33, 75, 23), dialog.m_btnOk->geometry());
    dialog.show();
    XSession x;
    ASSERT_TRUE(x.open(guiDisplay().name()));
    ASSERT_NE(0u, x.findWindow("Session ended"));
    InputRig::settle();
    EXPECT_NE("", saveGrab(&dialog, "session-end-dialog-without-offer"));
}

} // namespace
