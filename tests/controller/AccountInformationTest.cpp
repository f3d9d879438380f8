// The account information panel and the built-in account against the running controller: the
// saving rules as one table, the default display name, the links through the xdg-open stand-in,
// a refused account that reopens the panel, an unknown name refused as a wrong password is, the
// built-in account after a refused start, and a search of every file and log for the secrets
// afterwards.
#include "ClientApplication.h"
#include "MessageBoxes.h"
#include "RunningController.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/QCustomLineEdit.h"
#include "ui/settings/AccountInformationPanel.h"
#include "ui/settings/AccountInformationWidget.h"

#include "base/String.h"
#include "config/SettingsKeys.h"
#include "config/TextHelpers.h"
#include "tests/harness/GuiTest.h"
#include "tests/harness/XSession.h"
#include "tests/harness/XdgOpenRecorder.h"
#include "tests/session/ServiceFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <memory>

using namespace SettingsKeys;

namespace {

// A panel and its widget of its own in a window of the test.
struct Form {
    // The lambda keeps a pointer to this Form and counts in its member, so a Form must stay where
    // it was built. The cast is unchecked and relies on createWidget returning an
    // AccountInformationWidget.
    Form()
    {
        host.setGeometry(100, 100, 250, 314);
        widget = static_cast<AccountInformationWidget*>(panel.createWidget(&host));
        QObject::connect(widget, &AccountInformationWidget::clearScheduledSessionsList, [this] { ++clears; });
        host.show();
        widget->show();
    }
    QWidget host;
    AccountInformationPanel panel;
    AccountInformationWidget* widget = nullptr;
    int clears = 0;
};

// Reads config.ini through a QSettings of its own and not through the store's getters, so a check
// can tell the saved account from the running one. A missing key reads as an empty string.
QString storedKey(const QString& key)
{
    QSettings file(QString::fromStdString(clientDataDirectory()) + "/config.ini", QSettings::IniFormat);
    return file.value(ACCOUNT_INFORMATION + "/" + key).toString();
}

// ---- Saving ----

struct SaveCase {
    const char* name;
    const char* storedUser;
    const char* storedPassword;  // its digest is stored; "" stores none
    const char* typedUser;
    // Null and "" are different cases: null leaves the placeholder in the field and keeps the
    // stored digest, while "" empties the field and is refused when a name is given.
    const char* typedPassword;   // null: the field is not touched
    const char* typedDisplay;
    bool save;
    // Expected clearScheduledSessionsList signals: 1 when the running account's name changes, 0
    // when it stays the same or the save is refused.
    int clears;
    // True when name and password are both present or both empty. One without the other is
    // refused, shows the error label and leaves the account as it was.
    bool complete;
    int warnings;
    const char* user;            // the running account afterwards
    const char* password;        // whose digest the running account holds; "" none
    const char* display;
    bool builtIn = false;        // nothing for the service to refuse: kept at once
};

// GoogleTest finds this function through the argument's namespace and prints the row's name in
// failures instead of the raw bytes of the struct.
void PrintTo(const SaveCase& c, std::ostream* os)
{
    *os << c.name;
}

class AccountInformationSave : public testing::TestWithParam<SaveCase> {};

// Each row runs in two steps: the OK click, after which a normal account must still be unsaved,
// and then acceptLogin, called here directly because no service answers in this test. The checks
// after it compare the running account and config.ini separately, since an unchecked save box lets
// them differ.
TEST_P(AccountInformationSave, followsTheSavingRules)
{
    const SaveCase& c = GetParam();
    Dlv& dlv = controller();
    ConfigurationManager& config = store();
    config.setSaveAccountInfo(true);
    config.setAccountUsername(c.storedUser);
    config.setAccountPassword(passwordDigest(c.storedPassword));
    config.setAccountDisplayName("Shown");
    // The controller holds the running account apart from the store. Without the reload it could
    // still hold the account that an earlier row left behind.
    dlv.reloadAccountCache();
    // -1 means that no panel is to be reopened. It is reset here because the checks after the
    // click tell a started request from a refused save by this value.
    config.panelToOpenOnFailure = -1;

    Form form;
    AccountInformationWidget& w = *form.widget;
    // The field holds a fixed placeholder when a digest is stored and is empty otherwise, so a row
    // that leaves it alone really tests saving with the placeholder still in it.
    EXPECT_EQ(*c.storedPassword ? AccountInformationWidget::PASSWORD_PLACEHOLDER : QString(), w.m_Password->text())
        << "the digest itself is never shown";
    EXPECT_EQ(QLineEdit::Password, w.m_Password->echoMode());
    w.m_SaveUsernameAndPassword->setChecked(c.save);
    w.m_Username->setText(c.typedUser);
    if (c.typedPassword)
        w.m_Password->setText(QString::fromUtf8(c.typedPassword));
    w.m_DisplayName->setText(c.typedDisplay);
    // Exists before the click, so that a warning raised by the click or by the acceptance is
    // recorded.
    BoxCounter boxes;
    w.m_OK->click();
    // Saving two empty fields switches to the built-in account inside the click itself, so the
    // signal and the emptied key are expected already. Any other row must leave config.ini as it
    // was until acceptLogin.
    if (c.builtIn) {
        EXPECT_EQ(-1, config.panelToOpenOnFailure) << "no refusal to reopen the panel for";
        EXPECT_EQ(c.clears, form.clears) << "kept without waiting for the service";
        EXPECT_EQ("", storedKey(ACCOUNT_USERNAME).toStdString());
    } else {
        EXPECT_EQ(c.complete ? 2 : -1, config.panelToOpenOnFailure) << "a complete save reloads the profiles";
        EXPECT_EQ(0, form.clears) << "nothing is kept before the service accepts the account";
        EXPECT_EQ(c.storedUser, storedKey(ACCOUNT_USERNAME).toStdString());
        EXPECT_EQ(passwordDigest(c.storedPassword), storedKey(ACCOUNT_PASSWORD));
    }
    // What the service's acceptance of the profile request does.
    w.acceptLogin();

    // acceptLogin has also run for the rows that had nothing pending. For a refused row it must
    // change nothing, and for the built-in row the signal count must stay at 1 instead of rising
    // to 2.
    EXPECT_EQ(c.clears, form.clears);
    EXPECT_EQ(c.warnings, (int)boxes.texts.size());
    for (size_t i = 0; i < boxes.texts.size(); ++i) {
        EXPECT_EQ("The field \"<b>Your Name</b>\" is empty.<br>\nOrvane will use your OS login name.",
                  boxes.texts[i].toStdString());
        EXPECT_EQ("Orvane", boxes.titles[i].toStdString());
    }
    // isVisibleTo asks whether the label would show if its widget did, so the answer does not
    // depend on the window being on screen yet.
    EXPECT_EQ(!c.complete, w.m_lblErrorMessage->isVisibleTo(&w));
    EXPECT_EQ("Incorrect username or password.", w.m_lblErrorMessage->text().toStdString());
    EXPECT_EQ(c.user, dlv.accountUserName().toStdString());
    // passwordDigest gives an empty string for an empty password, so the rows without a password
    // compare with an empty digest here.
    EXPECT_EQ(passwordDigest(QString::fromUtf8(c.password)), dlv.accountPasswordDigest());
    EXPECT_EQ(c.display, dlv.accountDisplayName().toStdString());
    EXPECT_EQ(c.save, config.saveAccountInfo());
    // With the box unchecked, the first row leaves "bob" as the running account while config.ini
    // still names "alice". A refused row keeps the old values in both places.
    if (c.save && c.complete) {
        EXPECT_EQ(c.user, storedKey(ACCOUNT_USERNAME).toStdString());
        EXPECT_EQ(passwordDigest(QString::fromUtf8(c.password)), storedKey(ACCOUNT_PASSWORD));
        EXPECT_EQ(c.display, storedKey(ACCOUNT_DISPLAY_NAME).toStdString());
    } else {
        EXPECT_EQ(c.storedUser, storedKey(ACCOUNT_USERNAME).toStdString()) << "no account key is written";
        EXPECT_EQ(passwordDigest(c.storedPassword), storedKey(ACCOUNT_PASSWORD));
        EXPECT_EQ("Shown", storedKey(ACCOUNT_DISPLAY_NAME).toStdString());
    }
    // When nothing was typed there is no clear password to look for; "-" then stands in as a text
    // that the field does not hold.
    EXPECT_NE(c.typedPassword && *c.typedPassword ? QString::fromUtf8(c.typedPassword) : QString("-"),
              w.m_Password->text())
        << "the clear password does not stay in the field";
}

// The row names become part of the test names, so they must be unique and made of letters and
// digits. The password "  sp ace  " is expected as the digest of "sp ace": the form drops the
// outer blanks, because passwordDigest itself would count them.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountInformationSave,
    testing::Values(
        SaveCase{"uncheckedWritesNoAccountKey", "alice", "pw", "bob", "Secret-1", "Bob", false, 1, true, 0, "bob",
                 "Secret-1", "Bob"},
        SaveCase{"changedNameTrimmedClearsTheListsOnce", "alice", "pw", "  carol  ", nullptr, "Carol", true, 1, true,
                 0, "carol", "pw", "Carol"},
        SaveCase{"sameNameClearsNothing", "alice", "pw", " alice ", nullptr, "Shown", true, 0, true, 0, "alice", "pw",
                 "Shown"},
        SaveCase{"bothEmptyIsTheBuiltInAccount", "alice", "pw", "", "", "Shown", true, 1, true, 0, "", "", "Shown",
                 true},
        // An incomplete account is refused before any request and changes nothing.
        SaveCase{"nameWithoutDigestIsRefused", "", "", "dave", nullptr, "Shown", true, 0, false, 0, "", "", "Shown"},
        SaveCase{"digestWithoutNameIsRefused", "", "", "", "x-9", "Shown", true, 0, false, 0, "", "", "Shown"},
        SaveCase{"untouchedPasswordKeepsTheDigest", "alice", "pw", "alice", nullptr, "Shown", true, 0, true, 0,
                 "alice", "pw", "Shown"},
        SaveCase{"clearedPasswordIsRefusedAndKeepsTheDigest", "alice", "pw", "alice", "", "Other", true, 0, false, 0,
                 "alice", "pw", "Shown"},
        SaveCase{"blanksAroundThePasswordAreDropped", "alice", "pw", "alice", "  sp ace  ", "Shown", true, 0, true, 0,
                 "alice", "sp ace", "Shown"},
        SaveCase{"onlyBlanksAreRefused", "alice", "pw", "alice", " \t ", "Shown", true, 0, false, 0, "alice", "pw",
                 "Shown"},
        SaveCase{"nonAsciiPassword", "alice", "pw", "alice", "Pässwörd€", "Shown", true, 0, true, 0, "alice",
                 "Pässwörd€", "Shown"},
        SaveCase{"emptyDisplayNameWarnsOnceAndStaysEmpty", "alice", "pw", "alice", nullptr, "   ", true, 0, true, 1,
                 "alice", "pw", ""}),
    [](const testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

TEST(AccountInformationWidget, defaultDisplayNameFollowsTheServiceArgument)
{
    const QString login = loginUserName();
    // The name is the second argument after "-service", wherever that option stands, and later
    // arguments are ignored. With fewer than two arguments after it, the login name is used.
    struct Case {
        QStringList arguments;
        QString name;
    } cases[] = {
        {{"Orvane", "-service", "a", "b"}, "b"},
        {{"Orvane", "-service", "a", "b", "c"}, "b"},
        {{"Orvane", "x", "-service", "a", "b"}, "b"},
        {{"Orvane", "-service", "a"}, login},
        {{"Orvane", "-service"}, login},
        {{"Orvane"}, login},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.name, AccountInformationWidget::defaultDisplayName(c.arguments)) << c.arguments.join(' ').toStdString();
}

TEST(AccountInformationWidget, loginRequestShowsTheErrorAtTheNextShowingOnly)
{
    Form form;
    AccountInformationWidget& w = *form.widget;
    EXPECT_FALSE(w.m_lblErrorMessage->isVisibleTo(&w));
    // The request takes effect when the widget is shown, so the widget is hidden first. Showing it
    // uses the request up: the flag is false afterwards, and the last showing at the end of this
    // test has no error.
    form.widget->hide();
    form.panel.setLoginRequested(true);
    form.widget->show();
    EXPECT_TRUE(w.m_lblErrorMessage->isVisibleTo(&w));
    EXPECT_FALSE(w.isLoginRequested());
    w.m_Username->setText("typing hides it");
    EXPECT_FALSE(w.m_lblErrorMessage->isVisibleTo(&w));
    form.widget->hide();
    form.widget->show();
    EXPECT_FALSE(w.m_lblErrorMessage->isVisibleTo(&w));
}

// The site address is a setting; each link reaches the desktop's opener as it stands.
TEST(AccountInformationWidget, linksOpenTheSitePagesThroughXdgOpen)
{
    // Set before the form is built, so links composed along with the widget already use it. The
    // address ends in a slash, and the expected links have a single slash before "jump".
    store().setTopLevelString(ADDRESS_OF_REGISTRATION, "http://site.example/base/");
    XdgOpenRecorder opener;
    opener.installHere();
    Form form;
    AccountInformationWidget& w = *form.widget;
    XSession x;
    ASSERT_TRUE(x.open(guiDisplay().name()));
    // Qt and the X server agree that the window is up before the pointer goes there.
    const unsigned long window = form.host.winId();
    // The click points are computed from Qt's geometry but used as screen positions by the X
    // server. Until both report the same rectangle, a click could land beside the link.
    ASSERT_TRUE(processEventsUntil([&] {
        if (!form.host.windowHandle() || !form.host.windowHandle()->isExposed())
            return false;
        for (const XSession::TopLevel& top : x.viewableTopLevels())
            if (top.window == window)
                return top.rect == form.host.geometry();
        return false;
    }));
    // A click on the middle of each link's words, as the user makes it.
    for (QLabel* label : {w.m_lblCreateAccount, w.m_lblForgotPassword}) {
        // The label's text is HTML, so the words are cut out of the link tag before they are
        // measured; measuring the whole text would count the markup too.
        const QString words = QRegularExpression("<a [^>]*>(.*)</a>").match(label->text()).captured(1);
        const int width = label->fontMetrics().horizontalAdvance(words);
        // The words end at the label's right edge, so their middle is half their width back from
        // it, less 2 pixels. In a label 200 wide with words 80 wide, x is 200 - 40 - 2 = 158. Half
        // the font height keeps the point on the first line.
        const QPoint at = label->mapToGlobal(QPoint(label->width() - width / 2 - 2, label->fontMetrics().height() / 2));
        x.moveTo(at.x(), at.y());
        x.click(1);
    }
    // The clicks reach the labels only while events are processed.
    ASSERT_TRUE(processEventsUntil([&] { return opener.calls().size() >= 2; }));
    const QRegularExpression href("href=\"([^\"]*)\"");
    // The balloon is not clicked. Its link is taken from the HTML and handed to the desktop
    // services directly, the way Qt opens a label's external link.
    const QString whyRegister = href.match(w.balloonText()).captured(1);
    EXPECT_EQ("http://site.example/base/jump/whyregister", whyRegister.toStdString());
    // The balloon's label leaves its link to Qt's desktop services.
    QDesktopServices::openUrl(QUrl(whyRegister));
    ASSERT_TRUE(processEventsUntil([&] { return opener.calls().size() >= 3; }));
    std::vector<std::vector<std::string>> calls = opener.calls();
    // Each link starts a program of its own, and the second may be recorded first.
    std::sort(calls.begin(), calls.begin() + 2);
    // "forgotpassword" sorts before "register", so these two checks hold whichever program was
    // recorded first. The third link was opened after two calls had been seen, so it needs no
    // sorting.
    EXPECT_EQ((std::vector<std::string>{"http://site.example/base/jump/forgotpassword"}), calls[0]);
    EXPECT_EQ((std::vector<std::string>{"http://site.example/base/jump/register"}), calls[1]);
    EXPECT_EQ((std::vector<std::string>{"http://site.example/base/jump/whyregister"}), calls[2]);
    w.m_Username->setText("alice");
    w.m_Password->setText(AccountInformationWidget::PASSWORD_PLACEHOLDER);
    // Requested again so that the saved picture shows the error text beside filled-in fields.
    form.panel.setLoginRequested(true);
    form.widget->hide();
    form.widget->show();
    // The condition is never true, so this simply processes events for the given time and lets the
    // form paint before it is grabbed.
    processEventsUntil([] { return false; }, 200);
    EXPECT_NE("", saveGrab(form.widget, "account-information-panel"));
}

// ---- Against the service fixture ----

// Every file under the folder, joined.
QByteArray filesUnder(const QString& folder)
{
    QByteArray all;
    // QDir::Hidden brings in dot files as well, and Subdirectories takes in nested folders. A
    // folder that does not exist gives an empty array.
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}

QByteArray dataFiles()
{
    return filesUnder(QString::fromStdString(clientDataDirectory()));
}

// The files of Logs/ and the connection log.
QByteArray logFiles()
{
    return connectionLog() + filesUnder(QString::fromStdString(clientDataDirectory()) + "/Logs");
}

// Clear passwords nowhere but the built-in one in its own key; digests only in config.ini,
// once, as the saved account's.
void expectSecretsKept(ServiceFixture& service, const std::vector<QString>& passwords,
                       const std::vector<QString>& digests, const QString& savedDigest)
{
    // Logs lies below the data directory, so the search for clear passwords in these bytes covers
    // the files there too.
    QByteArray files = dataFiles();
    const QString builtIn = store().topLevelString(DEFAULT_ACCOUNT_PASSWORD, QString());
    // The configured built-in password may stand in its own key once. That entry is blanked out of
    // the copy in memory, so any other place holding the same password still fails the search
    // below.
    if (!builtIn.isEmpty()) {
        const QByteArray entry = "DefaultAccountPassword=" + builtIn.toUtf8();
        EXPECT_EQ(1, count(files, entry)) << "the built-in password is never written anew";
        files.replace(entry, "DefaultAccountPassword=");
    }
    const QByteArray logs = logFiles();
    const std::string fixtureLog = service.log();
    for (const QString& password : passwords) {
        const QByteArray bytes = password.toUtf8();
        EXPECT_FALSE(files.contains(bytes)) << "in the data directory: " << bytes.constData();
        EXPECT_EQ(std::string::npos, fixtureLog.find(bytes.toStdString())) << "in the fixture's log";
    }
    // Digests are written in upper case, but a log could print them in lower case, so both forms
    // are searched.
    for (const QString& digest : digests) {
        EXPECT_FALSE(logs.contains(digest.toLatin1())) << "a digest in a log";
        EXPECT_FALSE(logs.contains(digest.toLower().toLatin1())) << "a digest in a log";
    }
    QFile ini(QString::fromStdString(clientDataDirectory()) + "/config.ini");
    // A failed ASSERT leaves this helper only; the calling test goes on after it.
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    // The saved digest must occur exactly once and the others not at all. A caller that passes a
    // null savedDigest therefore demands that none of its digests is in config.ini.
    for (const QString& digest : digests)
        EXPECT_EQ(digest == savedDigest ? 1 : 0, count(text, digest.toLatin1())) << digest.toStdString();
    EXPECT_EQ(savedDigest, storedKey(ACCOUNT_PASSWORD));
}

// Saves the form and waits for the service's answer to the profile request it makes.
bool saveAndWaitForTheAnswer(AccountInformationWidget& w)
{
    // A complete save sets panelToOpenOnFailure during the click, and the answer puts it back to
    // -1. True means that an answer came, not that the account was accepted. Saving the built-in
    // account sends nothing to wait for, so the condition already holds after the click.
    w.m_OK->click();
    return processEventsUntil([] { return store().panelToOpenOnFailure == -1; }, kWaitMs);
}

// A panel counts as offered if it is allowed or still has a toolbar action, so a leftover button
// is caught even when the panel itself is locked. A panel that does not exist is not offered.
bool accountPanelsOffered(Dlv& dlv)
{
    for (int id : {SCHEDULER_PANEL, PROFILE_MANAGER_PANEL}) {
        Panel* panel = dlv.panel(id);
        if (panel && (panel->isAllowed() || panel->toolbarAction()))
            return true;
    }
    return false;
}

TEST(AccountInformationService, refusedAccountChangesNothingAndReopensThePanelWithTheError)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    // Set before the client starts, so the service follows this rule from the first request on.
    service.set("wrong_digest", "refuse");
    initAt(service);
    Dlv& dlv = controller();
    auto* panel = qobject_cast<AccountInformationPanel*>(dlv.panel(ACCOUNT_INFORMATION_PANEL));
    ASSERT_NE(nullptr, panel);
    // qobject_cast gives null for a missing widget as well as for one of another class, so the
    // check below covers both.
    auto* w = qobject_cast<AccountInformationWidget*>(panel->widget());
    ASSERT_NE(nullptr, w) << "created at start-up";
    dlv.openPanel(ACCOUNT_INFORMATION_PANEL);
    ASSERT_TRUE(processEventsUntil([&] { return panel->isOpen() && w->isVisible(); }));
    EXPECT_EQ(AccountInformationWidget::PASSWORD_PLACEHOLDER, w->m_Password->text());

    // A wrong password for the saved account: the saved one stays in use and in config.ini.
    const QString typed = QString::fromUtf8("Wr0ng-Ünï-pass");
    w->m_Password->setText(typed);
    ASSERT_TRUE(saveAndWaitForTheAnswer(*w)) << service.log();
    ASSERT_TRUE(processEventsUntil(
        [&] { return panel->isOpen() && w->isVisible() && w->m_lblErrorMessage->isVisible(); }, kWaitMs))
        << service.log();
    // The service logs a user name as four hex digits per UTF-16 unit: 0061 006C 0069 0063 0065 is
    // "alice".
    EXPECT_NE(std::string::npos, service.log().find("web: refused digest uid=0061006C006900630065"));
    EXPECT_EQ("alice", dlv.accountUserName().toStdString());
    EXPECT_EQ(passwordDigest("pw"), dlv.accountPasswordDigest());
    // The kept account has to load its profiles again after the refusal. Waiting for that also
    // keeps its request from overlapping the next save.
    ASSERT_TRUE(processEventsUntil([] { return store().profilesLoaded(); }, kWaitMs))
        << "the account before it has its profiles again: " << service.log();
    processEventsUntil([] { return false; }, 300);
    EXPECT_NE("", saveGrab(dlv.mainWindow(), "account-information-refused"));

    // From the built-in account, as a new user starts: a refused name unlocks nothing.
    w->m_Username->setText("");
    // Two empty fields select the built-in account, which is the starting point for the second
    // half of the test.
    w->m_Password->setText("");
    ASSERT_TRUE(saveAndWaitForTheAnswer(*w)) << service.log();
    ASSERT_TRUE(dlv.usesBuiltInAccount());
    // Checked before the refused login too; otherwise the same check afterwards could not show
    // that the refusal left the panels locked.
    ASSERT_FALSE(accountPanelsOffered(dlv));
    dlv.openPanel(ACCOUNT_INFORMATION_PANEL);
    ASSERT_TRUE(processEventsUntil([&] { return panel->isOpen() && w->isVisible(); }));
    w->m_Username->setText("alice");
    w->m_Password->setText(typed);
    // With the box unchecked, config.ini would stay empty anyway, and the checks of the stored
    // keys below would prove nothing.
    ASSERT_TRUE(w->m_SaveUsernameAndPassword->isChecked());
    ASSERT_TRUE(saveAndWaitForTheAnswer(*w)) << service.log();
    ASSERT_TRUE(processEventsUntil(
        [&] { return panel->isOpen() && w->isVisible() && w->m_lblErrorMessage->isVisible(); }, kWaitMs))
        << service.log();
    EXPECT_TRUE(dlv.usesBuiltInAccount());
    EXPECT_FALSE(accountPanelsOffered(dlv)) << "no scheduler or profile manager in the bar or the tray";
    EXPECT_EQ("alice", w->m_Username->text().toStdString()) << "the refused name stays for correcting";
    // Empty and not the placeholder, because no digest is stored for the built-in account.
    EXPECT_EQ("", w->m_Password->text().toStdString());
    EXPECT_EQ("", storedKey(ACCOUNT_USERNAME).toStdString()) << "nothing to retry at the next start";
    EXPECT_EQ("", storedKey(ACCOUNT_PASSWORD).toStdString());
    // The built-in account runs again and asks for its profiles, which the service keeps none of.
    const auto builtInLoads = [&] {
        // Counts the matching lines in the whole log so far, so the number only grows while the
        // test runs.
        const std::string log = service.log(), line = "web: refused PROFILES under the empty uid";
        int n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++n;
        return n;
    };
    // The first load belongs to the switch to the built-in account, so a second one is needed to
    // show that it runs again after the refusal.
    ASSERT_TRUE(processEventsUntil([&] { return builtInLoads() >= 2; }, kWaitMs)) << service.log();
    EXPECT_FALSE(accountPanelsOffered(dlv));
    // The null digest says that nothing is saved: neither the refused password's digest nor the
    // earlier one of "pw" may be left in config.ini.
    expectSecretsKept(service, {typed}, {passwordDigest(typed), passwordDigest("pw")}, QString());
}

// A name the service does not know is refused as a wrong password is: the same message, the
// same kind of reply, and nothing that tells the two apart in what the client sees.
TEST(AccountInformationService, unknownNameIsRefusedAsAWrongPasswordIs)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    // The service's own answer to a wrong password (a switch the older fixture needed).
    service.set("wrong_digest", "refuse");
    initAt(service);
    Dlv& dlv = controller();
    auto* panel = qobject_cast<AccountInformationPanel*>(dlv.panel(ACCOUNT_INFORMATION_PANEL));
    ASSERT_NE(nullptr, panel);
    auto* w = qobject_cast<AccountInformationWidget*>(panel->widget());
    ASSERT_NE(nullptr, w);
    struct Case {
        const char* user;
        const char* password;
        const char* hexUid;
    };
    // A known name with a wrong password goes first, then a name the service has no account for.
    // Both rounds pass through the same checks, so any difference between the two refusals fails
    // one of them.
    for (const Case& c : {Case{"alice", "Not-pw-3", "0061006C006900630065"},
                          Case{"mallory", "Not-pw-3", "006D0061006C006C006F00720079"}}) {
        SCOPED_TRACE(c.user);
        dlv.openPanel(ACCOUNT_INFORMATION_PANEL);
        ASSERT_TRUE(processEventsUntil([&] { return panel->isOpen() && w->isVisible(); }));
        w->m_Username->setText(c.user);
        w->m_Password->setText(c.password);
        ASSERT_TRUE(saveAndWaitForTheAnswer(*w)) << service.log();
        ASSERT_TRUE(processEventsUntil(
            [&] { return panel->isOpen() && w->isVisible() && w->m_lblErrorMessage->isVisible(); }, kWaitMs))
            << service.log();
        EXPECT_EQ("Incorrect username or password.", w->m_lblErrorMessage->text().toStdString());
        EXPECT_EQ(c.user, w->m_Username->text().toStdString()) << "the refused name stays for correcting";
        // The log keeps the lines of both rounds, but the searched uid contains the name, so the
        // second round cannot be satisfied by lines of the first.
        const std::string log = service.log();
        EXPECT_NE(std::string::npos, log.find("web: key uid=" + std::string(c.hexUid))) << log;
        EXPECT_NE(std::string::npos, log.find("web: refused digest uid=" + std::string(c.hexUid))) << log;
        EXPECT_EQ("alice", dlv.accountUserName().toStdString()) << "the running account is kept";
        EXPECT_EQ(passwordDigest("pw"), dlv.accountPasswordDigest());
        // The kept account finishes loading before the next round saves, so an answer to the old
        // request is not taken for the new one.
        ASSERT_TRUE(processEventsUntil([] { return store().profilesLoaded(); }, kWaitMs)) << service.log();
    }
    EXPECT_NE("", saveGrab(dlv.mainWindow(), "account-information-unknown-name"));
}

TEST(AccountInformationService, refusedStartOffersTheBuiltInAccountAndKeepsTheSavedOne)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    service.set("wrong_digest", "refuse");
    const QString builtInPassword = QString::fromUtf8("Fb-Secret-Ü9");
    // The name in the hex form that the service uses for its accounts and log lines. Building a
    // std::string copies the characters, so they outlive the temporary result of toHexUnicode.
    const std::string builtInUid = toHexUnicode(QStringLiteral("fallback0user")).c_str();
    // The password is configured but the user name is held back until later, so the first start
    // below meets a built-in account that is only half set up and must offer nothing.
    store().setTopLevelString(DEFAULT_ACCOUNT_PASSWORD, builtInPassword);
    service.set("account:" + builtInUid, passwordDigest(builtInPassword).toStdString());
    initAt(service);
    Dlv& dlv = controller();
    // The running program's password is not the account's: the service refuses the start.
    const QString wrong = passwordDigest("Not-Alice-7");
    // This changes the running account alone. The digest of "pw" stays in config.ini, which the
    // last check of the test relies on.
    dlv.setAccountPasswordDigest(wrong);

    // No built-in account configured: nothing is offered.
    dlv.startSessionWithProfile(true);
    ASSERT_TRUE(logHolds("askForBuiltInAccount: no built-in account")) << service.log();
    EXPECT_EQ(nullptr, QApplication::activeModalWidget());

    store().setTopLevelString(DEFAULT_ACCOUNT_USER, "fallback0user");
    {
        // Created before the start, so that it is already waiting when the question opens and can
        // press the button named here.
        ModalAnswer no({}, "m_btnNo", 20000);
        dlv.startSessionWithProfile(true);
        ASSERT_TRUE(no.wait(30000)) << no.error().toStdString() << service.log();
        EXPECT_TRUE(no.dialogText().contains("built-in free account")) << no.dialogText().toStdString();
    }
    ASSERT_TRUE(logHolds("askForBuiltInAccount: refused"));
    // Declining leaves the running account as it was, wrong digest included, so the next start is
    // refused again and brings the same question back.
    EXPECT_EQ("alice", dlv.accountUserName().toStdString());
    EXPECT_EQ(wrong, dlv.accountPasswordDigest());

    {
        ModalAnswer yes({}, "m_btnYes", 20000);
        dlv.startSessionWithProfile(true);
        ASSERT_TRUE(yes.wait(30000)) << yes.error().toStdString() << service.log();
    }
    ASSERT_TRUE(logHolds("askForBuiltInAccount: accepted"));
    ASSERT_TRUE(processEventsUntil([&] { return dlv.isPresenterInSession(); })) << service.log();
    const std::string log = service.log();
    // The earlier starts may have left request lines too, so the search runs backwards: from the
    // last created session to the request just before it, then to the start of that request's
    // line.
    const size_t created = log.rfind("web: CREATE_SESSION");
    ASSERT_NE(std::string::npos, created) << log;
    const size_t request = log.rfind("cmd=\"CREATE_SESSION\"", created);
    ASSERT_NE(std::string::npos, request) << log;
    const size_t line = log.rfind('\n', request);
    // The user name is looked for between the start of that line and the created session, so a
    // name in an older request cannot satisfy the check.
    EXPECT_NE(std::string::npos, log.substr(line, created - line).find("username=\"" + builtInUid + "\""))
        << "created under the built-in account: " << log;
    // The saved account is left for the user to correct.
    EXPECT_EQ("alice", storedKey(ACCOUNT_USERNAME).toStdString());
    // An empty running name is what marks the built-in account, just as when both fields are saved
    // empty.
    EXPECT_EQ("", dlv.accountUserName().toStdString()) << "the running program uses the built-in account";
    EXPECT_TRUE(dlv.usesBuiltInAccount());
    // Only the digest of "pw", the saved account's, may be in config.ini. The built-in password's
    // digest and the wrong one were used in this run but must not have been stored.
    expectSecretsKept(service, {builtInPassword}, {passwordDigest(builtInPassword), wrong, passwordDigest("pw")},
                      passwordDigest("pw"));
}

} // namespace
