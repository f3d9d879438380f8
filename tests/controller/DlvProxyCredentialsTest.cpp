// The proxy-credentials hand-over through the running controller and its real dialog: workers
// block in Dlv::requestProxyCredentials, the GUI thread shows ProxyAuthenticationRequestDialog.
#include "BuildNumber.h"
#include "ClientApplication.h"
#include "TestPanel.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "controller/ProviderEventListener.h"
#include "controller/ViewerEventListener.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/ProxyAuthenticationRequestDialog.h"
#include "ui/mainwindow/QCustomLineEdit.h"

#include "config/SettingsKeys.h"
#include "base/MD5.h"
#include "tests/harness/GuiTest.h"
#include "tests/http/ProxyPeers.h"
#include "tests/session/CommunicatorParties.h"
#include "tests/session/ServiceFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

using namespace SettingsKeys;

namespace {

// One worker's call with buffers of the listeners' shape: capacity bytes plus the terminator,
// and guard bytes behind that must stay untouched.
struct Asker {
    // The caller passes 512 as the capacity, so a full answer uses indexes 0 to 511, its
    // terminator sits at 512 and the guard covers 513 to 528.
    static constexpr int CAPACITY = 512;
    static constexpr int GUARD = 16;

    Asker(std::string proxyHost, int proxyPort, bool withDomain)
        : host(std::move(proxyHost)), port(proxyPort), domainWanted(withDomain)
    {
        // A known fill rather than zeros makes silence visible: a buffer the call never wrote
        // starts with G and fails a comparison with the empty string.
        std::memset(user, 'G', sizeof user);
        std::memset(password, 'G', sizeof password);
        std::memset(domain, 'G', sizeof domain);
        // The thread starts last, once the buffers are filled and the other members are
        // initialised. It captures this, so an Asker has to stay at its address until the join.
        thread = std::thread([this] {
            Dlv::instance()->requestProxyCredentials(host.c_str(), port, 1, user, CAPACITY, password, CAPACITY,
                                                     domainWanted ? domain : nullptr, CAPACITY);
            // Set only after the call has returned. The atomic store also publishes the buffer
            // writes, so the GUI thread may read the answers once it sees done, without joining
            // first.
            done = true;
        });
    }
    ~Asker()
    {
        // The worker writes into this object's buffers, so the members must not go away before it
        // has finished.
        if (thread.joinable())
            thread.join();
    }
    bool guardsIntact() const
    {
        // The domain buffer is checked even when the call was given null for it; it then still
        // holds its fill.
        for (const char* buffer : {user, password, domain})
            for (int i = CAPACITY + 1; i < CAPACITY + 1 + GUARD; ++i)
                if (buffer[i] != 'G')
                    return false;
        return true;
    }

    std::string host;
    int port;
    bool domainWanted;
    char user[CAPACITY + 1 + GUARD];
    char password[CAPACITY + 1 + GUARD];
    char domain[CAPACITY + 1 + GUARD];
    std::atomic<bool> done{false};
    std::thread thread;
};

ProxyAuthenticationRequestDialog* shownDialog()
{
    // The cast gives null both when no modal widget is up and when the active one is some other
    // dialog, so callers test the result on each tick.
    return qobject_cast<ProxyAuthenticationRequestDialog*>(QApplication::activeModalWidget());
}

QString proxyLine(ProxyAuthenticationRequestDialog* dialog)
{
    // The label is looked up by its object name. Its text has the form "alpha.test : 3128";
    // without a label the line is empty, so a comparison fails instead of the test crashing.
    QLabel* label = dialog->findChild<QLabel*>("m_lblProxyInfo");
    return label ? label->text() : QString();
}

// Answers every dialog that shows, by what it shows, until done() holds or ms pass. A timer
// does the answering, since the dialog runs its own loop inside the event processing.
bool answerDialogs(const std::function<void(ProxyAuthenticationRequestDialog*)>& answer,
                   const std::function<bool()>& done, int ms = kWaitMs)
{
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Looked up afresh on every tick, since one question may have closed and the next may not
        // be up yet; a tick without a visible dialog does nothing.
        ProxyAuthenticationRequestDialog* dialog = shownDialog();
        if (dialog && dialog->isVisible())
            answer(dialog);
    });
    timer.start(20);
    // The timer is local, so the answering stops as soon as this wait returns; a dialog that
    // appears later is not answered from here.
    return processEventsUntil(done, ms);
}

void clickOk(ProxyAuthenticationRequestDialog* dialog)
{
    // click() runs the connected slots before it returns, so the fields must be filled in before
    // this call.
    dialog->findChild<QPushButton*>("m_btnOk")->click();
}

TEST(DlvProxyCredentials, answersTwoWorkersAskingAtOnceEachForItsOwnProxy)
{
    Asker alpha("alpha.test", 3128, false);
    Asker beta("beta.test", 1080, true);
    std::vector<QString> shown;
    bool answered = answerDialogs(
        [&](ProxyAuthenticationRequestDialog* dialog) {
            // Each answer is built from the proxy the dialog names, for example "user of beta.test
            // : 1080". Answers handed to the wrong worker would therefore show up in the
            // comparisons below.
            const QString line = proxyLine(dialog);
            shown.push_back(line);
            dialog->m_editProxyUsername->setText("user of " + line);
            dialog->m_editProxyPassword->setText("secret of " + line);
            // Only beta passed a domain buffer, so the field is filled only where the dialog
            // offers it.
            if (dialog->m_editDomain->isVisible())
                dialog->m_editDomain->setText("domain of " + line);
            clickOk(dialog);
        },
        [&] { return alpha.done && beta.done; });
    ASSERT_TRUE(answered) << "a worker got no answer";
    // One question for each worker. Which of the two comes first is up to the threads, so the
    // lines are only required to differ.
    ASSERT_EQ(2u, shown.size());
    EXPECT_NE(shown[0], shown[1]);
    EXPECT_STREQ("user of alpha.test : 3128", alpha.user);
    EXPECT_STREQ("secret of alpha.test : 3128", alpha.password);
    EXPECT_STREQ("user of beta.test : 1080", beta.user);
    EXPECT_STREQ("secret of beta.test : 1080", beta.password);
    EXPECT_STREQ("domain of beta.test : 1080", beta.domain);
    EXPECT_TRUE(alpha.guardsIntact());
    EXPECT_TRUE(beta.guardsIntact());
}

TEST(DlvProxyCredentials, cutsALongAnswerToTheCallersCapacityWithItsTerminator)
{
    Asker asker("long.test", 8080, true);
    // 552 characters, 40 more than the caller has room for.
    const QString longName(Asker::CAPACITY + 40, QChar('n'));
    bool answered = answerDialogs(
        [&](ProxyAuthenticationRequestDialog* dialog) {
            // A line edit cuts its text at its maximum length, so the limit is raised to 1024
            // first; otherwise the field itself might do the shortening this test expects of the
            // hand-over.
            dialog->m_editProxyUsername->setMaxLength(Asker::CAPACITY * 2);
            dialog->m_editProxyUsername->setText(longName);
            dialog->m_editProxyPassword->setText("pw");
            // Exactly 512 characters is the edge case that has to arrive whole.
            dialog->m_editDomain->setText(QString(Asker::CAPACITY, QChar('d')));
            clickOk(dialog);
        },
        [&] { return asker.done.load(); });
    ASSERT_TRUE(answered);
    // A length of 512 puts the terminator at index 512, the last byte before the guard. One
    // character more would overwrite the guard.
    EXPECT_EQ(size_t(Asker::CAPACITY), std::strlen(asker.user));
    EXPECT_STREQ("pw", asker.password);
    EXPECT_EQ(size_t(Asker::CAPACITY), std::strlen(asker.domain));
    EXPECT_TRUE(asker.guardsIntact());
}

// One way for the user to turn the question down; the name labels the case in the test's name and
// in its output.
struct RefusalCase {
    const char* name;
    std::function<void(ProxyAuthenticationRequestDialog*)> refuse;
};

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class DlvProxyRefusal : public testing::TestWithParam<RefusalCase> {};

// Whatever was typed, a refusal answers empty: the worker takes that as declined.
TEST_P(DlvProxyRefusal, answersEmptyWhateverWasTypedAndClosesThePanels)
{
    MainWindow window;
    // The window owns its panels.
    TestPanel* panel = new TestPanel;
    window.panelList().append(panel);
    // The panel is opened before the worker asks, so that the refusal has something to close.
    panel->open();
    Dlv& dlv = clientApplication().controller();
    // Set before the Asker starts, so the controller already knows the window when the request
    // arrives.
    dlv.setMainWindow(&window);
    Asker asker("refuse.test", 3128, true);
    bool answered = answerDialogs(
        [&](ProxyAuthenticationRequestDialog* dialog) {
            // All three fields are filled before refusing, so an empty result proves that typed
            // text is dropped and not merely that nothing was entered.
            dialog->m_editProxyUsername->setText("half typed");
            dialog->m_editProxyPassword->setText("half secret");
            dialog->m_editDomain->setText("half domain");
            GetParam().refuse(dialog);
        },
        [&] { return asker.done.load(); });
    ASSERT_TRUE(answered);
    EXPECT_STREQ("", asker.user);
    EXPECT_STREQ("", asker.password);
    EXPECT_STREQ("", asker.domain);
    EXPECT_TRUE(asker.guardsIntact());
    // Counted rather than just tested, so closing the panel twice for one refusal would fail too.
    EXPECT_EQ(1, panel->closed);
    // The window is local to this test while the controller lives on, so the pointer is taken back
    // before the window is destroyed.
    dlv.setMainWindow(nullptr);
}

// The last argument turns each case name into the test's suffix, so the names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Ways, DlvProxyRefusal,
    testing::Values(
        RefusalCase{"cancelButton",
                    [](ProxyAuthenticationRequestDialog* d) { d->findChild<QPushButton*>("m_btnCancel")->click(); }},
        RefusalCase{"escapeKey",
                    [](ProxyAuthenticationRequestDialog* d) {
                        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                        // Sent straight to the dialog, so the key does not depend on keyboard
                        // focus. sendEvent delivers at once and takes no ownership, which allows
                        // the event to be on the stack.
                        QApplication::sendEvent(d, &press);
                    }},
        RefusalCase{"closeButton", [](ProxyAuthenticationRequestDialog* d) { d->close(); }}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Exit while one worker's question is on show and a second waits its turn: both are answered
// empty at once and the question goes away, so the exit thread never waits for the user.
TEST(DlvProxyCredentials, exitAnswersEveryWaitingWorkerEmpty)
{
    Dlv& dlv = clientApplication().controller();
    Asker shown("shown.test", 3128, false);
    // Also serves as the flag that the timer has done its work: once it is set, later ticks return
    // early and exit is requested only once.
    std::unique_ptr<Asker> waiting;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ProxyAuthenticationRequestDialog* dialog = shownDialog();
        if (!dialog || !dialog->isVisible() || waiting)
            return;
        // The constructor returns without waiting for the worker to reach its request, so that
        // request may arrive just before or just after the exit below; an empty answer is expected
        // either way.
        waiting = std::make_unique<Asker>("waiting.test", 3129, false);
        // Typed but never confirmed, to show that exit does not pass on what is in the field.
        dialog->m_editProxyUsername->setText("never sent");
        dlv.exitApplication();
    });
    timer.start(20);
    // waiting is tested first because it stays null until the first dialog is seen; the conditions
    // after it rely on that order.
    ASSERT_TRUE(processEventsUntil([&] { return waiting && shown.done && waiting->done && !shownDialog(); }));
    EXPECT_STREQ("", shown.user);
    EXPECT_STREQ("", waiting->user);
    EXPECT_TRUE(processEventsUntil([&] { return dlv.appExitThread().isFinished(); }));
    // A worker that asks after Exit is not held either.
    Asker late("late.test", 3130, false);
    // The timer still runs, but its handler returns early now that waiting is set. Nobody would
    // answer a dialog, so done can only come from the controller itself.
    ASSERT_TRUE(processEventsUntil([&] { return late.done.load(); }));
    EXPECT_STREQ("", late.user);
}

struct Peers {
    SquidPeer squid;
};

// init's profile request goes through squid asking for Basic credentials: the dialog names the
// proxy, the user's answer reaches squid (its log names the user) and the request the service.
TEST(DlvProxyCredentials, initsProfileRequestMeetsTheProxyAndGoesThroughWithTheAnswer)
{
    // init() needs a process in which it has not been claimed yet; elsewhere the test is skipped,
    // not failed.
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    Peers peers;
    const int port = peers.squid.port(SquidPeer::BASIC);
    ASSERT_NE(0, port) << "squid did not start";
    ServiceFixture service;
    ConfigurationManager& store = clientApplication().controller().configurationManager();
    const std::string web = "http://127.0.0.1:" + std::to_string(service.port("web"));
    store.setTopLevelString(ADDRESS_OF_WEB_DB, QString::fromStdString(web + "/ws"));
    store.setTopLevelString(ADDRESS_OF_WEB_DB2, QString::fromStdString(web + "/ws"));
    // No update offer: its prompt is not what this test is about.
    store.setTopLevelString(ADDRESS_OF_UPDATES, "http://127.0.0.1:1");
    store.takeProxySettingsChanged();
    // The same digest goes into the client's settings and to the service, so the account matches
    // on both sides.
    const QString digest = QString::fromLatin1(MD5::digestText("pw", true).c_str()).toUpper();
    store.setAccountUsername("alice");
    store.setAccountPassword(digest);
    service.set("account:0061006C006900630065", digest.toStdString());
    ConnectionConfigurationList stored;
    stored.setDefaultFilePath(clientDataDirectory().c_str());
    ProxyInfo proxy;
    // The proxy is stored with empty user, password and domain, so squid's demand can only be met
    // by asking the user. It has to be saved before init() runs.
    proxy.set(1, "127.0.0.1", port, "", "", "");
    stored.add(&proxy);
    stored.save();

    // Every question is answered the same, as a user would; each request of init (the profiles,
    // the update manifest) may meet the proxy.
    std::vector<QString> shown;
    // answerDialogs would answer only during its own wait. This timer starts before init() and
    // stays alive through the waits after it, so a question raised inside init() is answered as
    // well.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ProxyAuthenticationRequestDialog* dialog = shownDialog();
        if (!dialog || !dialog->isVisible())
            return;
        shown.push_back(proxyLine(dialog));
        if (shown.size() == 1)
            saveGrab(dialog, "proxy-dialog");
        dialog->m_editProxyUsername->setText(QString::fromStdString(peers.squid.user()));
        dialog->m_editProxyPassword->setText(QString::fromStdString(peers.squid.password()));
        clickOk(dialog);
    });
    timer.start(20);
    clientApplication().init();
    EXPECT_TRUE(processEventsUntil([&] { return service.log().find("PROFILES") != std::string::npos; }))
        << service.log();
    // The spaces on both sides make the name match as a field of its own and not as part of a
    // longer word.
    EXPECT_TRUE(processEventsUntil([&] { return peers.squid.accessLog().find(" sam ") != std::string::npos; }))
        << peers.squid.accessLog();
    // The number of questions is left open, since more than one request may meet the proxy; each
    // of them must name the same one.
    ASSERT_FALSE(shown.empty());
    for (const QString& line : shown)
        EXPECT_EQ(QString("127.0.0.1 : %1").arg(port), line);

    // What init set up besides.
    Application& app = clientApplication();
    Dlv& dlv = app.controller();
    const QString description = "Orvane 4.5 LIN [" + expectedBuildNumber() + "]";
    EXPECT_EQ(description, dlv.clientDescription());
    // The communicator has to identify itself with the very text the controller gives as its
    // description.
    EXPECT_EQ(description.toStdString(), dlv.sessionCommunicator().applicationId.c_str());
    // Only the beginning and the end of the style sheet are pinned down; what lies between may
    // change without breaking this test.
    EXPECT_TRUE(app.styleSheet().startsWith("QWidget\n{\n\tfont-size: 10px; font-family: \"DejaVu Sans\";\n}\n"));
    EXPECT_TRUE(app.styleSheet().endsWith("padding-right: -2px; \n}\n"));
    ASSERT_NE(nullptr, app.mainWindow());
    EXPECT_TRUE(app.mainWindow()->isVisible());
    EXPECT_TRUE(app.mainWindow()->windowFlags() & Qt::WindowStaysOnTopHint);
    // init() is expected to leave the working directory at the application's own directory,
    // wherever the test was started from.
    EXPECT_EQ(QDir(QCoreApplication::applicationDirPath()).absolutePath(), QDir::currentPath());
}

// presenterSide picks the listener and port picks squid's authentication scheme; ntlm states what
// to expect, namely a visible domain field and the scheme named in the service's log.
struct ListenerProxyCase {
    const char* name;
    bool presenterSide;
    SquidPeer::Port port;
    bool ntlm;
};

void PrintTo(const ListenerProxyCase& c, std::ostream* os)
{
    *os << c.name;
}

struct ServiceBehindSquid {
    ServiceFixture service;
    SquidPeer squid;
};

class ListenerProxyCredentials : public PeerSuite<ServiceBehindSquid>,
                                 public testing::WithParamInterface<ListenerProxyCase> {};

// A session communicator reporting to a controller listener meets squid asking for credentials:
// the listener's slot asks the user through the controller's dialog, and the answer lands in the
// communicator's configuration and gets the retry query through squid to the service.
TEST_P(ListenerProxyCredentials, asksTheUserThroughTheControllerAndTheAnswerGetsThrough)
{
    const ListenerProxyCase& c = GetParam();
    ServiceFixture& service = s_peers->service;
    SquidPeer& squid = s_peers->squid;
    const int port = squid.port(c.port);
    ASSERT_NE(0, port) << "squid did not start";
    // The peers are reached through s_peers and not created here, so the service is reset before
    // this case sets its account.
    service.reset();
    service.set("account:" + std::string(toHexUnicode(QString::fromUtf8(kUser)).c_str()), kDigest);

    ProviderEventListener presenterListener;
    ViewerEventListener viewerListener;
    CapturingLog log;
    SessionCommunicator comm;
    if (c.presenterSide)
        comm.setCallbackListener(&presenterListener);
    else
        comm.setCallbackListener(&viewerListener);
    comm.logger = &log;
    comm.applicationId = "orvane-test";
    comm.addServerUrl(("http://127.0.0.1:" + std::to_string(service.port("web")) + "/directory").c_str());
    comm.currentConfiguration.set(PROXY_HTTP_WEB, "127.0.0.1", port, "", "", "");
    // Copied only after the proxy is set, so both configurations start out with the same proxy and
    // no credentials.
    comm.baseConfiguration = comm.currentConfiguration;
    comm.createSession(QString::fromUtf8(kUser), kDigest, "", "", false);
    comm.serverHost = "127.0.0.1";
    comm.serverPort = 4567;

    // The query runs on a worker, as the session thread's would: the GUI thread answers.
    std::atomic<bool> done{false};
    std::atomic<bool> threw{false};
    std::thread worker([&] {
        // An exception leaving a thread's function would end the whole process. It is caught and
        // noted instead, and done is set either way so the wait below can end.
        try {
            comm.prepareServerAddress(1);
        } catch (...) {
            threw = true;
        }
        done = true;
    });
    std::vector<QString> shown;
    std::vector<bool> domainShown;
    const bool answered = answerDialogs(
        [&](ProxyAuthenticationRequestDialog* dialog) {
            shown.push_back(proxyLine(dialog));
            // Recorded before the answer is confirmed, because the field is no longer visible once
            // the dialog has closed.
            domainShown.push_back(dialog->m_editDomain->isVisible());
            if (shown.size() == 1)
                saveGrab(dialog, std::string("listener-proxy-") + c.name);
            dialog->m_editProxyUsername->setText(QString::fromStdString(squid.user()));
            dialog->m_editProxyPassword->setText(QString::fromStdString(squid.password()));
            // Set in every case, even where the field is hidden. For Basic and Digest the
            // configuration's domain must still come out empty, which is checked below.
            dialog->m_editDomain->setText("ORVDOM");
            clickOk(dialog);
        },
        [&] { return done.load(); }, 30000);
    // Joined before the first ASSERT, since a failing one returns from the test and destroying a
    // thread that is still joinable terminates the process. After it the worker's results can be
    // read freely.
    worker.join();
    ASSERT_TRUE(answered);
    EXPECT_FALSE(threw) << log.text();
    // A single question means the first answer was accepted and the user was not asked again.
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(QString("127.0.0.1 : %1").arg(port), shown[0]);
    EXPECT_EQ(c.ntlm, domainShown[0]);
    EXPECT_EQ(squid.user(), comm.currentConfiguration.user.c_str());
    EXPECT_EQ(squid.password(), comm.currentConfiguration.password.c_str());
    EXPECT_EQ(c.ntlm ? "ORVDOM" : "", std::string(comm.currentConfiguration.domain.c_str()));
    // For presenterBasic the line ends in "proxy_authentication=Basic or Digest q". viewerDigest
    // expects the same text, because the query does not tell these two schemes apart; the NTLM
    // cases have their own.
    EXPECT_TRUE(service.waitForLog("web: retry retry_number=1 failed_server=127.0.0.1:4567 proxy_info=127.0.0.1:"
                                   + std::to_string(port) + " 4 proxy_authentication="
                                   + (c.ntlm ? "NTLM q" : "Basic or Digest q") + "\n"))
        << service.log();
    // The log is captured at the communicator, and the proxy password must not appear anywhere in
    // it.
    EXPECT_EQ(log.text().find(squid.password()), std::string::npos) << log.text();
}

// NTLM runs with both listeners, as the scheme that needs the domain; Basic is covered on the
// presenter side and Digest on the viewer side.
INSTANTIATE_TEST_SUITE_P(
    Squid, ListenerProxyCredentials,
    testing::Values(ListenerProxyCase{"presenterBasic", true, SquidPeer::BASIC, false},
                    ListenerProxyCase{"presenterNtlm", true, SquidPeer::NTLM, true},
                    ListenerProxyCase{"viewerDigest", false, SquidPeer::DIGEST, false},
                    ListenerProxyCase{"viewerNtlm", false, SquidPeer::NTLM, true}),
    [](const testing::TestParamInfo<ListenerProxyCase>& info) { return std::string(info.param.name); });

} // namespace
