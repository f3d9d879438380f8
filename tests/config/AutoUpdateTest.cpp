/*
 * Exercises the update check first in parts and then as a whole. Version comparison, manifest
 * reading and the web-address filter are called directly on small tables. A whole run lets the
 * service fixture serve a manifest, pumps the reply on the test's thread, passes it through
 * BrandingRequesters to AutoUpdate and has a timer answer the prompt that opens inside the pump.
 * The prompt, the host's calls and the pages given to the recorded opener are then compared with
 * the case. Requesters must be set before the thread starts, and the answer must be armed before
 * the call that opens the prompt.
 */
#include "config/AutoUpdate.h"

#include "tests/config/BrandingRequesters.h"
#include "tests/config/CommHost.h"
#include "tests/harness/GuiTest.h"
#include "tests/harness/XdgOpenRecorder.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <memory>

namespace {

TEST(AutoUpdate, comparesVersionsNumberByNumber)
{
    struct Case {
        const char* offered;
        bool newer;
    } cases[] = {
        {"4.6", true},     {"4.10", true},  {"5.0", true},     {"4.5.1", true},  {" 4.6\n", true},
        {"04.06", true},   {"99999999999999999999.0", true},   {"4.5", false},   {"4.5.0", false},
        {"4.5.0.0", false}, {"4.4", false}, {"4", false},      {"3.99", false},  {"", false},
        {"4.x", false},    {"4.6a", false}, {"4..6", false},   {"4.6.", false},  {".5", false},
        {"-5.0", false},   {"+5", false},   {"4 .6", false},   {"５.0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AutoUpdate::isNewerVersion(QString::fromUtf8(c.offered), "4.5"), c.newer) << c.offered;
    EXPECT_FALSE(AutoUpdate::isNewerVersion("4.9", "4.10"));
    EXPECT_FALSE(AutoUpdate::isNewerVersion("5.0", "4.x")) << "an own version that is no number finds nothing newer";
}

TEST(AutoUpdate, readsTheFiveChildrenOfAnyRootIgnoringCase)
{
    struct Case {
        const char* mandatory;
        bool expected;
    } cases[] = {{"yes", true}, {"TRUE", true}, {"1", true}, {"True", true},
                 {"no", false}, {"2", false},   {"", false}, {"yes!", false}};
    for (const Case& c : cases) {
        XMLItem manifest;
        // The root is called update and two of the tags are in other cases, so neither may matter
        // to the reader. The whole text of the mandatory element decides: TRUE and 1 count, while
        // "yes!" and 2 do not.
        manifest.parse((std::string("<update><VERSION>5.0</VERSION><Mandatory>") + c.mandatory +
                        "</Mandatory><url>http://h/p</url><web>http://h/</web><local_file>p.run</local_file></update>")
                           .c_str());
        std::unique_ptr<UpdateInfo> info(AutoUpdate::readManifest(manifest));
        EXPECT_EQ(info->mandatory, c.expected) << c.mandatory;
        EXPECT_EQ(info->version, "5.0");
        EXPECT_EQ(info->url, "http://h/p");
        EXPECT_EQ(info->web, "http://h/");
        EXPECT_EQ(info->localFile, "p.run");
    }
    // An item without children still gives an object to read, with empty texts and not mandatory,
    // rather than null.
    std::unique_ptr<UpdateInfo> empty(AutoUpdate::readManifest(XMLItem()));
    EXPECT_TRUE(empty->version.isEmpty() && empty->web.isEmpty() && !empty->mandatory);
}

TEST(AutoUpdate, handsOnlyHttpAndHttpsPagesToTheBrowser)
{
    // The scheme is matched without regard to case, and a port, a query or blanks around the
    // address do no harm.
    for (const char* web : {"http://www.orvane.example/new", "HTTPS://h.example:8443/a?b=c", " http://h/ "})
        EXPECT_TRUE(AutoUpdate::isWebAddress(web)) << web;
    for (const char* web : {"", "file:///etc/passwd", "/usr/bin/xterm", "ftp://h/x", "javascript:alert(1)",
                            "smb://h/share", "http://", "http:///etc/passwd", "h.example/new", "mailto:a@b.example"})
        EXPECT_FALSE(AutoUpdate::isWebAddress(web)) << web;
}

// Answers the next modal message box by the text of one of its buttons ("<close>" closes the
// window instead), after noting what it showed.
class MessageBoxAnswer : public QObject {
public:
    explicit MessageBoxAnswer(QString button) : m_button(std::move(button))
    {
        connect(&m_timer, &QTimer::timeout, this, &MessageBoxAnswer::poll);
        // The timer fires only while an event loop runs, which the modal prompt provides. So the
        // object has to exist before the call that opens the prompt, because that call does not
        // return until the prompt is answered.
        m_timer.start(20);
    }
    // Stays false when no modal message box came up; the noted values below mean something only
    // once this is true.
    bool done = false;
    QString title, text, buttons, defaultButton;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;

private:
    void poll()
    {
        // A box that is not modal, such as the "no new version" notice, is not found here and is
        // left for the test to close.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || done)
            return;
        // Set before anything is clicked, so that a further tick cannot answer a second box or
        // overwrite the notes.
        done = true;
        m_timer.stop();
        parent = box->parentWidget();
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        // The layout orders the buttons by the platform's rule: compared by role, not by place.
        QStringList named;
        // Every role but AcceptRole is written as reject. With the sorting below, OK and Cancel
        // give "Cancel=reject OK=accept" on any platform's layout.
        for (QAbstractButton* b : box->buttons())
            named << b->text() + (box->buttonRole(b) == QMessageBox::AcceptRole ? "=accept" : "=reject");
        named.sort();
        buttons = named.join(' ');
        defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        saveGrab(box, "prompt");
        if (m_button == "<close>") {
            box->close();
            return;
        }
        // The text must match exactly; if no button has it, nothing is clicked and the box stays
        // open.
        for (QAbstractButton* b : box->buttons())
            if (b->text() == m_button)
                b->click();
    }

    QString m_button;
    QTimer m_timer;
};

const char* const NEWER = "There is a new version available!\nWould you like to upgrade now?";
const char* const MANDATORY = "There is a new version available! It contains important new features that require "
                              "an update.\nOrvane will quit if you cancel the update.";
const char* const NO_UPDATE = "There is no new version available!";

struct PromptCase {
    const char* name;
    const char* version;
    const char* mandatory;
    const char* web;
    bool userInitiated;
    const char* answer;       // null: no prompt is expected
    const char* prompt;       // the prompt's text, or the notice's (NO_UPDATE), or null for nothing
    // The host's calls, compared as a whole and in order, so an extra call fails the case too.
    std::vector<std::string> calls;
    // Whether the page must reach the opener; it is also added to the count of calls as 0 or 1.
    bool opened;
};

// GoogleTest finds this by its name and argument type and prints the case's name instead of the
// raw bytes of the struct.
void PrintTo(const PromptCase& c, std::ostream* out)
{
    *out << c.name;
}

// One stand-in per process: the toolkit remembers the opener it found first.
XdgOpenRecorder& opener()
{
    static XdgOpenRecorder recorder;
    return recorder;
}

class AutoUpdatePromptTest : public testing::TestWithParam<PromptCase>, public CommRig {};

TEST_P(AutoUpdatePromptTest, answersTheManifestAsTheUserChooses)
{
    const PromptCase& c = GetParam();
    opener().installHere();
    // The recorder outlives the single case, so the calls of earlier cases are counted first and
    // only the difference is checked.
    const size_t openedBefore = opener().calls().size();
    ASSERT_NE(guiApplication(), nullptr) << guiDisplay().error();
    QWidget window;
    window.setWindowTitle("main window");
    window.show();
    host.window = &window;
    service.set("web_manifest", c.version);
    service.set("web_manifest_mandatory", c.mandatory);
    service.set("web_manifest_web", c.web);
    AutoUpdate update(thread);
    update.userInitiated = c.userInitiated;
    BrandingRequesters requesters;
    requesters.update = &update;
    // Replaces the host that CommRig installed as requester: the manifest now goes to the update
    // check, while the host still records calls such as quitApplication.
    thread.setRequesters(&requesters);
    thread.start();
    update.checkForUpdates();
    MessageBoxAnswer answer(c.answer ? c.answer : "");
    // Dispatching runs the prompt on this thread, so when pump returns the prompt has been
    // answered and its consequences can be checked.
    ASSERT_EQ(host.pump(thread), WS_RESULT_SUCCESS);

    EXPECT_EQ(answer.done, c.answer != nullptr);
    if (c.answer) {
        EXPECT_EQ(answer.text.toStdString(), c.prompt);
        EXPECT_EQ(answer.title, "Orvane");
        EXPECT_EQ(answer.parent, &window);
        EXPECT_EQ(answer.icon, QMessageBox::Information);
        EXPECT_EQ(answer.buttons, "Cancel=reject OK=accept");
        EXPECT_EQ(answer.defaultButton, "OK");
    }
    // The notice is not modal and goes when it is closed.
    QPointer<QMessageBox> notice;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            notice = box;
    if (!c.answer && c.prompt) {
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->text(), NO_UPDATE);
        EXPECT_EQ(notice->windowTitle(), "Orvane");
        EXPECT_EQ(notice->parentWidget(), &window);
        EXPECT_FALSE(notice->isModal());
        EXPECT_EQ(notice->buttons().size(), 1);
        saveGrab(notice, "notice");
        notice->close();
        // The QPointer turns null when the box is deleted, which needs events to be processed.
        // Once it is gone, the request counts as no longer started by the user.
        EXPECT_TRUE(processEventsUntil([&] { return notice.isNull(); }));
        EXPECT_FALSE(update.userInitiated);
    } else {
        EXPECT_FALSE(notice) << notice->text().toStdString();
    }
    EXPECT_EQ(host.calls, c.calls);
    if (c.opened) {
        // The opener is a program of its own and may record its call late, so the test waits
        // before it reads the last one.
        ASSERT_TRUE(opener().waitForCalls(openedBefore + 1));
        EXPECT_EQ(opener().calls().back(), std::vector<std::string>{c.web});
    }
    EXPECT_EQ(opener().calls().size(), openedBefore + c.opened);
}

const std::vector<std::string> NONE;
const std::vector<std::string> ENABLE{"enableUpdateCheckButton"};
const std::vector<std::string> QUIT{"quitApplication"};
const std::vector<std::string> ENABLE_QUIT{"enableUpdateCheckButton", "quitApplication"};
const char* const PAGE = "http://127.0.0.1/new?from=4.5";

// Without a newer version, a user who asked gets the notice and a check at start stays silent.
// Cancel and closing the window are the same: the check button is enabled again, and a mandatory
// update also quits. OK opens the page, and quits if the update is mandatory; but with a file
// address nothing is opened, and then even the mandatory update lets the program run on.
INSTANTIATE_TEST_SUITE_P(
    Manifests, AutoUpdatePromptTest,
    testing::Values(PromptCase{"sameVersionAsked", "4.5", "0", PAGE, true, nullptr, NO_UPDATE, ENABLE, false},
                    PromptCase{"sameVersionAtStart", "4.5", "0", PAGE, false, nullptr, nullptr, NONE, false},
                    PromptCase{"noVersionAsked", "none", "TRUE", PAGE, true, nullptr, NO_UPDATE, ENABLE, false},
                    PromptCase{"notXmlAtStart", "notxml", "0", PAGE, false, nullptr, nullptr, NONE, false},
                    PromptCase{"tenIsNewerThanFiveCancel", "4.10", "0", PAGE, false, "Cancel", NEWER, ENABLE, false},
                    PromptCase{"newerClosed", "4.6", "0", PAGE, false, "<close>", NEWER, ENABLE, false},
                    PromptCase{"newerOk", "4.6", "0", PAGE, false, "OK", NEWER, NONE, true},
                    PromptCase{"mandatoryCancel", "5.0", "TRUE", PAGE, false, "Cancel", MANDATORY, ENABLE_QUIT, false},
                    PromptCase{"mandatoryOk", "5.0", "yes", "https://127.0.0.1/new", true, "OK", MANDATORY, QUIT, true},
                    PromptCase{"localFileNotOpened", "4.6", "0", "file:///etc/passwd", false, "OK", NEWER, NONE,
                               false},
                    // A forged mandatory manifest whose page cannot be opened does not end the program.
                    PromptCase{"forgedMandatoryPageNotOpenedKeepsRunning", "5.0", "yes", "file:///etc/passwd",
                               false, "OK", MANDATORY, NONE, false}),
    [](const testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

TEST(AutoUpdateFailure, aFailedRequestOnlyEnablesTheCheckButton)
{
    CommRig rig;
    rig.service.set("web_fault:main", "500");
    AutoUpdate update(rig.thread);
    update.userInitiated = true;
    BrandingRequesters requesters;
    requesters.update = &update;
    rig.thread.setRequesters(&requesters);
    rig.thread.start();
    update.checkForUpdates();
    EXPECT_EQ(rig.host.pump(rig.thread), WS_RESULT_BAD_RESPONSE);
    EXPECT_EQ(rig.host.calls, ENABLE);
    // Unlike the closed notice, a failure leaves the flag as it was.
    EXPECT_TRUE(update.userInitiated);
}

TEST(AutoUpdateFailure, aRefusedPageIsLoggedWithoutItsLineBreaks)
{
    CommRig rig;
    ASSERT_NE(guiApplication(), nullptr) << guiDisplay().error();
    AutoUpdate update(rig.thread);
    auto* info = new UpdateInfo;
    info->version = "9";
    info->web = "file:///x\nforged line";
    // Armed first because promptUpdate is called directly here, without a request, and blocks
    // until the box is answered.
    MessageBoxAnswer answer("OK");
    update.promptUpdate(info);
    auto log = rig.host.takeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].find('\n'), std::string::npos) << log[0];
    // The line break comes out as a question mark, so the refused address stays within one log
    // entry.
    EXPECT_NE(log[0].find("not opened: file:///x?forged line"), std::string::npos) << log[0];
}

} // namespace
