// Exit of the running controller while a session is joined and a web-service request is held
// open by a service that never answers.
#include "ClientApplication.h"
#include "ListenerTestTools.h"

#include "controller/Application.h"
#include "controller/Dlv.h"

#include "config/SettingsKeys.h"
#include "tests/harness/GuiTest.h"
#include "tests/session/ServiceFixture.h"

#include <gtest/gtest.h>


#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

using namespace SettingsKeys;

namespace {

// Takes connections and never says a word.
class SilentService {
public:
    SilentService()
    {
        m_socket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || bind(m_socket, (sockaddr*)&address, sizeof address) != 0 || listen(m_socket, 8) != 0
            || getsockname(m_socket, (sockaddr*)&address, &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentService()
    {
        for (int fd : m_accepted)
            close(fd);
        if (m_socket >= 0)
            close(m_socket);
    }
    int port() const { return m_port; }
    // How many connections came so far.
    int connections()
    {
        for (int fd; (fd = accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            m_accepted.push_back(fd);
        return (int)m_accepted.size();
    }

private:
    int m_socket = -1;
    int m_port = 0;
    std::vector<int> m_accepted;
};

TEST(DlvExit, whileJoinedWithAWebRequestHeldOpenClosesBothChannelsAndEndsTheLoopAfterTheExitThread)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    SilentService silent;
    ASSERT_NE(0, silent.port());
    const std::string key = "314159265";
    service.request("/session?key=" + key + "&password=&route=yes&id=77");

    Application& app = clientApplication();
    Dlv& dlv = app.controller();
    ConfigurationManager& store = dlv.configurationManager();
    const QString held = QString("http://127.0.0.1:%1").arg(silent.port());
    store.setTopLevelString(ADDRESS_OF_WEB_DB, held + "/ws");
    store.setTopLevelString(ADDRESS_OF_WEB_DB2, held + "/ws");
    store.setTopLevelString(ADDRESS_OF_UPDATES, held);
    store.writeBool(CREATE_CONN_LOG, true);
    // The one wait of the web-service thread that its stop cannot cut short.
    dlv.commThread().setTimeout(3);
    app.init();

    // The viewer listener init installed turns the join into the controller's event.
    EventTap tap;
    SessionCommunicator& session = dlv.sessionCommunicator();
    session.addServerUrl(("http://127.0.0.1:" + std::to_string(service.port("web")) + "/directory").c_str());
    dlv.viewerCommunicator().attachSession(&session);
    session.joinSession(QString::fromStdString(key), "", "Zoe");
    ASSERT_TRUE(processEventsUntil([&] { return session.state() == CS_RELAY; })) << service.log();
    ASSERT_TRUE(processEventsUntil([&] { return silent.connections() > 0; })) << "no web request held";
    EXPECT_TRUE(tap.takeType(EVENT_VIEWER_JOIN_SUCCESS));
    const int party = session.partyId.load();
    ASSERT_NE(0, party);
    EXPECT_NE(std::string::npos, service.log().find("application_id=" + dlv.clientDescription().toStdString()))
        << service.log();

    bool exitThreadDoneAtQuit = false;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] {
        exitThreadDoneAtQuit = dlv.appExitThread().isFinished();
    });
    bool bounded = true;
    const int code = runUntilExit([&] { dlv.exitApplication(); }, bounded);
    EXPECT_TRUE(bounded) << "the loop did not end";
    EXPECT_EQ(0, code);
    EXPECT_TRUE(exitThreadDoneAtQuit);
    EXPECT_TRUE(dlv.isExiting());
    const std::string tag = " of " + std::to_string(party);
    EXPECT_TRUE(service.waitForLog("lost control" + tag)) << service.log();
    EXPECT_TRUE(service.waitForLog("lost screen" + tag)) << service.log();

    // The viewer's relays were still on when their threads stopped: unlinking the window (as its
    // destructor does) must not wait for threads that are gone.
    dlv.viewerCommunicator().setViewerView(nullptr);
    EXPECT_EQ(RelayChannelThread::IDLE, dlv.viewerCommunicator().screenChannel().state());
}

} // namespace
