// The registration dialog: its checks in order with their messages and focus,
// the e-mail rule and the language code, and every reply of the fixture's
// registration page on the running controller, with what each stores and shows,
// the profiles that follow for the new account and a search of the logs for the
// password.
#include "ClientApplication.h"
#include "MessageBoxes.h"
#include "RunningController.h"

#include "controller/Dlv.h"
#include "ui/settings/AccountRegistrationDialog.h"

#include "base/MD5.h"
#include "base/String.h"
#include "config/ConfigurationManager.h"
#include "config/SettingsKeys.h"
#include "config/TextHelpers.h"
#include "tests/harness/GuiTest.h"
#include "tests/session/ServiceFixture.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

using namespace SettingsKeys;

namespace {

// The table pins the rule from both sides: something must stand before a single @, and a dot must
// come somewhere after it. The dot may follow directly or be the last character, so "a@." passes,
// while in "a.b@c" the only dot comes before the @ and the text is refused.
TEST(AccountRegistrationDialog, emailRuleAndLanguageCode)
{
    struct {
        const char* text;
        bool valid;
    } emails[] = {{"a@.", true},   {"a@b.", true},     {"x.y@host.example", true},
                  {"@a.b", false}, {"a@b@c.d", false}, {"a@bc", false},
                  {"", false},     {"a.b@c", false}};
    for (const auto& e : emails)
        EXPECT_EQ(e.valid, AccountRegistrationDialog::isValidEmail(e.text)) << e.text;
    // The code is the text before the first underscore, or the whole name when there is none.
    // "pt_BR_x" therefore gives "pt" and "_x" gives an empty string, not an error.
    EXPECT_EQ("C", AccountRegistrationDialog::languageCode("C"));
    EXPECT_EQ("de", AccountRegistrationDialog::languageCode("de_DE"));
    EXPECT_EQ("pt", AccountRegistrationDialog::languageCode("pt_BR_x"));
    EXPECT_EQ("", AccountRegistrationDialog::languageCode("_x"));
}

TEST(AccountRegistrationDialog, checksInOrderNameTheirFieldAndSendNothing)
{
    AccountRegistrationDialog dialog(nullptr);
    EXPECT_EQ(QSize(283, 300), dialog.size());
    EXPECT_FALSE(dialog.isModal());
    EXPECT_EQ(Dlv::productName(), dialog.windowTitle());
    EXPECT_EQ("<b>It's free!</b>", dialog.m_lblFree->text());
    EXPECT_EQ(QLineEdit::Password, dialog.m_linePassword->echoMode());
    dialog.showDialog();
    // Visibility is waited for, because the later isVisible checks on the error label mean
    // something only when the dialog around it is shown too.
    ASSERT_TRUE(processEventsUntil([&] { return dialog.isVisible(); }));
    EXPECT_FALSE(dialog.m_lblErrorMsg->isVisible());

    // Several rows break more than one rule at a time, so the message also proves the order: the
    // second has a bad address and no password, yet the last name is reported. In the last row a
    // single blank counts as a filled-in name, so the check goes on to the password.
    struct {
        const char* first;
        const char* last;
        const char* email;
        const char* password;
        const char* message;
        QLineEdit* field;
    } cases[] = {
        {"", "", "", "", "Please enter your first name.", dialog.m_lineFirstName},
        {"A", "", "bad", "", "Please enter your last name.", dialog.m_lineLastName},
        {"A", "B", "", "p", "Please enter your email address.", dialog.m_lineEmail},
        {"A", "B", "@a.b", "p", "Please provide a valid email address.", dialog.m_lineEmail},
        {"A", "B", "a@bc", "p", "Please provide a valid email address.", dialog.m_lineEmail},
        {" ", " ", "a@b.c", "", "Please enter a password.", dialog.m_linePassword},
    };
    // Taken before the first click and compared after the last, so that a refused form which still
    // queued a request would show up as a higher count.
    const int queued = controller().commThread().queuedCount();
    for (const auto& c : cases) {
        dialog.m_lineFirstName->setText(c.first);
        dialog.m_lineLastName->setText(c.last);
        dialog.m_lineEmail->setText(c.email);
        dialog.m_linePassword->setText(c.password);
        dialog.m_btnOk->click();
        EXPECT_EQ(c.message, dialog.m_lblErrorMsg->text()) << c.message;
        EXPECT_TRUE(dialog.m_lblErrorMsg->isVisible()) << c.message;
        // The dialog's focusWidget is the child that last asked for the focus. It holds even if
        // the window manager has not activated the dialog, which a check of the application-wide
        // focus would depend on.
        EXPECT_EQ(c.field, dialog.focusWidget()) << c.message;
        EXPECT_TRUE(dialog.isVisible()) << c.message;
    }
    saveGrab(&dialog, "last-check");
    EXPECT_EQ(queued, controller().commThread().queuedCount());

    // Closing only hides; showing again starts empty.
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(QDialog::Rejected, dialog.result());
    dialog.showDialog();
    EXPECT_TRUE(dialog.m_lineEmail->text().isEmpty());
    EXPECT_FALSE(dialog.m_lblErrorMsg->isVisible());
}

// What each registration reply leaves behind: the box, the saved and running
// account, and whether the profiles were asked for the new account.
struct ReplyCase {
    const char* name;
    const char* web_register; // the fixture's switch; null: the request fails at
                              // the transport
    const char* box; // null: none
    // Where this is false, the account that was there before the registration, alice, must remain
    // both in the store and in the controller.
    bool created;
    // The one reply that brings the dialog back with its error label in place of a message box, so
    // its box is null.
    bool shownAgain;
};

TEST(AccountRegistrationService, everyReplyLeavesTheAccountRightAndThePasswordOutOfTheLogs)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    initAt(service);
    const std::string web = "http://127.0.0.1:" + std::to_string(service.port("web"));
    // Points the registration at the fixture's own web port on the loopback address. It has to be
    // stored before the first click, or the request would go to whatever address was configured.
    store().setTopLevelString(ADDRESS_OF_REGISTRATION, QString::fromStdString(web));
    AccountRegistrationDialog* dialog = controller().accountRegistrationDialog();
    ASSERT_NE(nullptr, dialog);
    EXPECT_FALSE(dialog->isVisible()) << "nothing opens it";

    // The successful case has to stay last: it replaces the account, and each row before it
    // expects to find alice unchanged.
    const ReplyCase cases[] = {
        {"notPerformed", nullptr, "Failed to create new account.", false, false},
        {"otherStatus", "7", "Failed to create new account.", false, false},
        {"noStatus", "none", "Failed to create new account.", false, false},
        {"createdWithoutPassword", "nopassword", "Failed to create new account.", false, false},
        {"emailInUse", "2", nullptr, false, true},
        {"created", "1", "We have created a Orvane account for you.\nPlease check your email.", true, false},
    };
    // Mixed case on purpose. The account name, the uid and requestedEmail use the lower-case form,
    // while the query sent to the page keeps the address as typed.
    const QString email = "New.User@Example.ORG";
    const std::string uid = toHexUnicode(email.toLower()).c_str();
    // The service's reply password is what the account's digest is made of.
    const QString digest = passwordDigest("0070006100730073");
    // Gives the fixture the new account before the loop starts, keyed by the uid, because the
    // created row goes on to load profiles for that uid.
    service.set("account:" + uid, digest.toStdString());
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both switches are set in every row, since they persist in the fixture: the first row
        // turns the 500 fault on, and the second has to clear it to get a reply at all.
        service.set("web_register", c.web_register ? c.web_register : "");
        service.set("web_fault:main", c.web_register ? "" : "500");
        BoxCounter boxes;
        // The fixture's log grows across the rows, so each row compares with the counts taken
        // before its own click.
        const int registrations = countOf(service.log(), "web: register ");
        const int loads = countOf(service.log(), "web: profile load uid=" + uid);
        dialog->showDialog();
        dialog->m_lineFirstName->setText(QString::fromUtf8("J\xc3\xb6rg"));
        dialog->m_lineLastName->setText("Doe");
        dialog->m_lineEmail->setText(email);
        dialog->m_linePassword->setText("s3cret pw");
        dialog->m_btnOk->click();
        // The dialog goes away on the click itself, before the event loop has run and any reply
        // could have been handled.
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(email.toLower(), dialog->requestedEmail());
        if (c.shownAgain) {
            ASSERT_TRUE(processEventsUntil([&] { return dialog->isVisible(); })) << service.log();
            EXPECT_EQ("The specified email address is already in use.", dialog->m_lblErrorMsg->text());
            EXPECT_TRUE(dialog->m_lblErrorMsg->isVisible());
            EXPECT_EQ(dialog->m_lineEmail, dialog->focusWidget());
            // Hidden by hand so that the next row starts from a closed dialog, as the others do.
            dialog->hide();
        } else {
            ASSERT_TRUE(processEventsUntil([&] { return !boxes.texts.empty(); })) << service.log();
            EXPECT_EQ(c.box, boxes.texts.front());
            EXPECT_EQ(Dlv::productName(), boxes.titles.front());
            EXPECT_FALSE(dialog->isVisible());
        }
        // Exactly one more registration for each row that gets a reply. The row with the transport
        // fault is left out of the count.
        if (c.web_register) {
            EXPECT_EQ(registrations + 1, countOf(service.log(), "web: register ")) << service.log();
        }
        // The profile request follows the reply by way of the event loop, so it is waited for
        // before the stored and the running account are compared. Both must hold the digest of the
        // password in the reply, not of the one typed into the dialog.
        if (c.created) {
            ASSERT_TRUE(processEventsUntil(
                [&] { return countOf(service.log(), "web: profile load uid=" + uid) > loads; }, kWaitMs))
                << service.log();
            EXPECT_EQ(email.toLower(), store().accountUsername());
            EXPECT_EQ(digest, store().accountPassword());
            EXPECT_EQ(email.toLower(), controller().accountUserName());
            EXPECT_EQ(digest, controller().accountPasswordDigest());
        } else {
            EXPECT_EQ("alice", store().accountUsername());
            EXPECT_EQ("alice", controller().accountUserName());
            EXPECT_EQ(loads, countOf(service.log(), "web: profile load uid=" + uid));
        }
    }
    // The four fields as hex-Unicode (the e-mail as typed), the language as plain text.
    const std::string query = "web: register ct=register firstname=004A00F600720067 lastname=0044006F0065 email=" +
                              std::string(toHexUnicode(email).c_str()) + " language=" +
                              AccountRegistrationDialog::languageCode(QLocale::system().name()).toStdString() +
                              " client=true password_length=36";
    EXPECT_NE(std::string::npos, service.log().find(query)) << query << "\n" << service.log();
    // Neither the query nor the reply reaches a log.
    const QByteArray log = connectionLog();
    // The password is searched for in its encoded form as well as in plain text, because the
    // encoded one is what travels in the query and a plain search alone would miss it.
    const QByteArray hexPassword = toHexUnicode(QStringLiteral("s3cret pw")).c_str();
    EXPECT_EQ(0, count(log, hexPassword));
    EXPECT_EQ(0, count(log, "s3cret"));
    EXPECT_EQ(0, count(log, "register_with_client"));
    EXPECT_EQ(0, count(log, "0070006100730073"));
    EXPECT_EQ(std::string::npos, service.log().find(hexPassword.toStdString()));
}

} // namespace
