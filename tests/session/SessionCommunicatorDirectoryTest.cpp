// The directory query against the service fixture: every way out of it, the walk over server URLs
// and connection configurations, the retry fields, proxy credentials through real squid, the
// session limits, reserved and password-protected sessions, and what must never reach the log.
#include "CommunicatorParties.h"

#include "http/ProxyClient.h"
#include "tests/http/PeerProcess.h"
#include "tests/http/ScriptedProxy.h"

#include <cstring>
#include <sstream>
#include <thread>

namespace {

// A comma-separated list of directory URLs by name: main and mirror are the fixture's two sites,
// control answers /directory with 404, closed is a port nobody listens on, invalid and invalid2
// are names that never resolve.
std::vector<std::string> directoryUrls(ServiceFixture& fixture, const std::string& names)
{
    std::vector<std::string> urls;
    std::istringstream list(names);
    for (std::string name; std::getline(list, name, ',');) {
        if (name == "invalid" || name == "invalid2")
            urls.push_back("http://" + std::string(name == "invalid" ? "directory" : "mirror") + ".invalid/directory");
        else {
            int port = name == "closed" ? PeerProcess::freePort() : fixture.port(name == "main" ? "web" : name == "mirror" ? "web2" : name);
            urls.push_back("http://127.0.0.1:" + std::to_string(port) + "/directory");
        }
    }
    return urls;
}

void addSession(ServiceFixture& fixture, int id, const std::string& password = "")
{
    fixture.request("/session?key=" + std::string(kSessionKey) + "&password=" + password + "&id=" + std::to_string(id)
                    + "&route=yes");
}

// A party aimed at the named directory URLs, after the fixture got the session and the switch.
std::unique_ptr<Party> aimedParty(ServiceFixture& fixture, int sessionId, const std::string& urls,
                                  const char* switchName, const char* value)
{
    addSession(fixture, sessionId);
    if (*switchName)
        fixture.set(switchName, value);
    std::unique_ptr<Party> party(new Party(fixture.port("web")));
    party->comm.clearServerUrls();
    for (const std::string& url : directoryUrls(fixture, urls))
        party->comm.addServerUrl(url.c_str());
    return party;
}

// Both the current and the base configuration, as the controller hands them down.
void route(SessionCommunicator& comm, int type, const std::string& host, int port, const std::string& user = "",
           const std::string& password = "", const std::string& domain = "")
{
    comm.currentConfiguration.set(type, host.c_str(), port, user.c_str(), password.c_str(), domain.c_str());
    comm.baseConfiguration = comm.currentConfiguration;
}

std::vector<std::string> before(const std::vector<std::string>& texts, const std::string& last)
{
    std::vector<std::string> out;
    for (const std::string& text : texts) {
        if (text == last)
            break;
        out.push_back(text);
    }
    return out;
}


struct DirectoryCase {
    bool create;
    const char* urls;
    const char* switchName;
    const char* value;
    const char* call;
    const char* logLine;
    const char* name;
};

class SessionCommunicatorDirectory : public SessionCommunicatorSuite,
                                     public ::testing::WithParamInterface<DirectoryCase> {};

// Every way out of the directory query ends the connect with one callback and state 0.
TEST_P(SessionCommunicatorDirectory, failureEndsWithOneCallback)
{
    const DirectoryCase& c = GetParam();
    std::unique_ptr<Party> aimed = aimedParty(fixture(), 5, c.urls, c.switchName, c.value);
    Party& party = *aimed;
    if (c.create)
        party.create();
    else
        party.comm.joinSession(kSessionKey, "", "Zo");
    std::string call = c.call;
    ASSERT_TRUE(party.listener.waitFor(call.substr(0, call.find('(')))) << party.log.text();
    EXPECT_TRUE(party.waitState(CS_IDLE));
    std::vector<std::string> texts = party.listener.texts();
    EXPECT_EQ(texts.back(), call) << ::testing::PrintToString(texts);
    int terminal = 0;
    for (const char* name : {"onSessionCreated", "onSessionJoined", "onCreateFailed", "onJoinError",
                             "onConnectCancelled", "onStartError", "onJoinFailed"})
        terminal += party.listener.count(name);
    EXPECT_EQ(terminal, 1) << ::testing::PrintToString(texts);
    EXPECT_NE(party.log.text().find(c.logLine), std::string::npos) << party.log.text();
}

INSTANTIATE_TEST_SUITE_P(
    Fixture, SessionCommunicatorDirectory,
    ::testing::Values(
        DirectoryCase{true, "main", "directory_error", "5", "onStartError(5)", "Distributed servers error: 5 switched",
                      "createError"},
        DirectoryCase{false, "main", "directory_error", "5", "onStartError(5)", "Distributed servers error: 5",
                      "joinError"},
        DirectoryCase{false, "main", "directory_omit", "err_code", "onStartError(6)", "Get Session Server address",
                      "noErrorCode"},
        DirectoryCase{true, "main", "directory_port", "0", "onConnectCancelled()",
                      "Server information is incorrect: 127.0.0.1:0", "createPortZero"},
        DirectoryCase{false, "main", "directory_port", "0", "onConnectCancelled()",
                      "Server information is incorrect: 127.0.0.1:0", "joinPortZero"},
        DirectoryCase{false, "invalid,invalid2", "", "", "onJoinError()",
                      "UnknownHostException: no server URL left", "joinUnknownHosts"},
        DirectoryCase{true, "invalid,invalid2", "", "", "onCreateFailed()",
                      "UnknownHostException: no server URL left", "createUnknownHosts"},
        DirectoryCase{false, "control,mirror", "web_fault:mirror", "500", "onJoinError()",
                      "BadResponseException: no server URL left", "joinBadResponses"},
        DirectoryCase{true, "closed", "", "", "onConnectCancelled()",
                      "There are no more server URLs, we have to cancel connect process.", "createRoutesRunOut"},
        DirectoryCase{false, "", "", "", "onConnectCancelled()", "Empty server URL. Stop session creation.",
                      "emptyUrlList"}),
    [](const ::testing::TestParamInfo<DirectoryCase>& info) { return info.param.name; });

struct WalkCase {
    const char* urls;
    const char* switchName;
    const char* value;
    int type;
    const char* proxyHost; // "closed": 127.0.0.1 at a port nobody listens on
    std::vector<std::string> calls; // before onSessionJoined
    bool viaMirror;
    int webProxyRetries; // type-1 tries repeated as type 4
    const char* name;
};

class SessionCommunicatorWalk : public SessionCommunicatorSuite, public ::testing::WithParamInterface<WalkCase> {};

// The join finds its way through the URLs and configurations, and the channels take the
// configuration that worked.
TEST_P(SessionCommunicatorWalk, joinsThroughTheRouteLeft)
{
    const WalkCase& c = GetParam();
    std::unique_ptr<Party> aimed = aimedParty(fixture(), 6, c.urls, c.switchName, c.value);
    Party& party = *aimed;
    bool closed = std::string(c.proxyHost) == "closed";
    route(party.comm, c.type, closed ? "127.0.0.1" : c.proxyHost, closed ? PeerProcess::freePort() : 3128);
    party.comm.joinSession(kSessionKey, "", "Zo");
    ASSERT_TRUE(party.listener.waitFor("onSessionJoined")) << party.log.text();
    std::vector<std::string> expected = c.calls;
    expected.push_back("onTestingConnectionCompleted()");
    expected.push_back("onTestingConnectionCompleted()");
    EXPECT_EQ(before(party.listener.texts(), "onSessionJoined()"), expected) << party.log.text();
    EXPECT_EQ(party.comm.currentConfiguration.type, PROXY_DIRECT);
    std::string seen = fixture().log();
    EXPECT_EQ(seen.find("site=mirror") != std::string::npos, c.viaMirror) << seen;
    EXPECT_EQ(countOf(party.log.text(), "Try this proxy as a Web Proxy (HTTP)"), c.webProxyRetries);
}

INSTANTIATE_TEST_SUITE_P(
    Fixture, SessionCommunicatorWalk,
    ::testing::Values(
        WalkCase{"invalid,mirror", "", "", PROXY_DIRECT, "", {}, true, 0, "unknownHostMovesToTheNextUrl"},
        WalkCase{"main,mirror", "web_fault:main", "404", PROXY_DIRECT, "", {}, true, 0, "notFoundMovesToTheNextUrl"},
        WalkCase{"main,mirror", "web_fault:main", "500", PROXY_DIRECT, "", {}, true, 0, "serverErrorMovesToTheNextUrl"},
        WalkCase{"main,mirror", "", "", PROXY_HTTPS, "closed", {"onTestingConnection(1)"}, false, 1,
                 "httpsProxyIsTriedAsWebProxyThenDirect"},
        // Once the first URL has used up every configuration, the second starts from the base one.
        WalkCase{"closed,mirror",
                 "",
                 "",
                 PROXY_HTTPS,
                 "closed",
                 {"onTestingConnection(1)", "onTestingConnection(2)", "onTestingConnection(3)", "onTestingConnection(4)"},
                 true,
                 2,
                 "routesRunOutThenTheNextUrlStartsFromTheBase"},
        // A mistyped proxy name must not hide the direct route to the same URL.
        WalkCase{"main,mirror", "", "", PROXY_HTTPS, "proxy.invalid", {"onTestingConnection(1)"}, false, 1,
                 "unknownHttpsProxyName"},
        WalkCase{"main,mirror", "", "", PROXY_HTTP_WEB, "proxy.invalid", {"onTestingConnection(1)"}, false, 0,
                 "unknownWebProxyName"},
        WalkCase{"main,mirror", "", "", PROXY_SOCKS5, "proxy.invalid", {"onTestingConnection(1)"}, false, 0,
                 "unknownSocksProxyName"}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return info.param.name; });

struct LimitCase {
    std::vector<std::pair<std::string, std::string>> switches;
    int sessionTime;
    int idleTime;
    int reconnectTime;
    int establishmentTimeout;
    const char* name;
};

class SessionCommunicatorLimits : public SessionCommunicatorSuite, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(SessionCommunicatorLimits, createKeepsWhatTheReplyLeavesOut)
{
    const LimitCase& c = GetParam();
    for (const auto& [name, value] : c.switches)
        fixture().set(name, value);
    Party party(web(), "Ada");
    party.create();
    ASSERT_TRUE(party.listener.waitFor("onSessionCreated")) << party.log.text();
    for (const RecordingListener::Call& call : party.listener.calls()) {
        if (call.name == "onSessionCreated") {
            EXPECT_EQ(call.args[1], std::to_string(c.sessionTime));
            EXPECT_EQ(call.args[2], std::to_string(c.idleTime));
        }
    }
    EXPECT_EQ(party.comm.maxReconnectTime, c.reconnectTime);
    EXPECT_EQ(party.comm.establishmentTimeout, c.establishmentTimeout);
}

INSTANTIATE_TEST_SUITE_P(
    Fixture, SessionCommunicatorLimits,
    ::testing::Values(LimitCase{{{"directory_limit:max_session_time", "7200"},
                                 {"directory_limit:max_session_idle_time", "600"},
                                 {"directory_limit:max_reconnect_time", "200"},
                                 {"directory_limit:session_establishment_timeout", "25"}},
                                7200,
                                600,
                                200,
                                25,
                                "given"},
                      LimitCase{{{"directory_omit", "max_reconnect_time,session_establishment_timeout"}}, 3600, 900,
                                120, 40, "connectLimitsLeftOut"},
                      LimitCase{{{"directory_omit", "max_session_time,max_session_idle_time"}}, 0, 0, 120, 40,
                                "sessionLimitsLeftOut"}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

// A scheduled session is reserved until its presenter starts it; the viewer asks again after each
// wait and joins once it has been started.
TEST_F(SessionCommunicatorTest, aReservedSessionIsAskedAgainUntilItsPresenterStartsIt)
{
    addSession(fixture(), 12);
    fixture().set("reserved:" + std::string(kSessionKey), "yes");
    Party viewer(web());
    viewer.comm.joinSession(kSessionKey, "", "Zo");
    ASSERT_TRUE(viewer.listener.waitFor("onSessionReserved", 10000, 2)) << viewer.log.text();
    EXPECT_EQ(viewer.listener.calls()[1].text(),
              "onSessionReserved(<session session_key=\"417253096\" title=\"Plan\"/>)");
    EXPECT_EQ(viewer.comm.state(), CS_JOINING);
    Party presenter(web(), "Ada");
    presenter.comm.createSession(QString::fromUtf8(kUser), kDigest, kSessionKey, "", false);
    ASSERT_TRUE(presenter.listener.waitFor("onSessionCreated")) << presenter.log.text();
    ASSERT_TRUE(viewer.listener.waitFor("onSessionJoined")) << viewer.log.text();
    EXPECT_NE(viewer.log.text().find("Session is reserved. Waiting for the presenter."), std::string::npos);
    EXPECT_EQ(viewer.listener.count("onStartError") + viewer.listener.count("onJoinError"), 0);
}

TEST_F(SessionCommunicatorTest, leavingWhileReservedCancels)
{
    addSession(fixture(), 12);
    fixture().set("reserved:" + std::string(kSessionKey), "yes");
    Party party(web());
    party.comm.joinSession(kSessionKey, "", "Zo");
    ASSERT_TRUE(party.listener.waitFor("onSessionReserved"));
    party.comm.leaveSession();
    ASSERT_TRUE(party.listener.waitFor("onConnectCancelled"));
    EXPECT_TRUE(party.waitState(CS_IDLE));
    EXPECT_EQ(party.listener.count("onSessionJoined"), 0);
}

struct PasswordCase {
    const char* protectedText; // the directory's password_protected; empty: from the session
    const char* supplied;      // null: the user leaves instead
    const char* last;          // the call that ends the join, up to its first argument
    const char* name;
};

class SessionCommunicatorPassword : public SessionCommunicatorSuite,
                                    public ::testing::WithParamInterface<PasswordCase> {};

// A protected session joined without a password asks once and waits for the user.
TEST_P(SessionCommunicatorPassword, joinWaitsForThePasswordOnce)
{
    const PasswordCase& c = GetParam();
    // kSessionPassword, as the control endpoint takes it.
    addSession(fixture(), 21, "p%C3%A4ss%20w0rd");
    if (*c.protectedText)
        fixture().set("directory_protected", c.protectedText);
    Party party(web());
    party.comm.joinSession(kSessionKey, "", "Zo");
    ASSERT_TRUE(party.listener.waitFor("onSessionPasswordRequired")) << party.log.text();
    // Several turns of the poll pass before the user answers.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(party.comm.state(), CS_JOINING);
    if (c.supplied)
        party.comm.supplySessionPassword(QString::fromUtf8(c.supplied));
    else
        party.comm.leaveSession();
    std::string last = c.last;
    ASSERT_TRUE(party.listener.waitFor(last.substr(0, last.find('(')))) << party.log.text();
    // The one call that ended the join; announcements may follow a successful one.
    std::vector<std::string> ends;
    for (const std::string& text : party.listener.texts())
        for (const char* name : {"onSessionJoined(", "onJoinFailed(", "onConnectCancelled(", "onJoinError("})
            if (text.rfind(name, 0) == 0)
                ends.push_back(text);
    ASSERT_EQ(ends.size(), 1u) << ::testing::PrintToString(ends);
    EXPECT_EQ(ends[0].substr(0, last.size()), last);
    if (last == "onSessionJoined()")
        EXPECT_EQ(party.comm.state(), CS_RELAY);
    else
        EXPECT_TRUE(party.waitState(CS_IDLE));
    EXPECT_EQ(party.listener.count("onSessionPasswordRequired"), 1);
    std::string lines = party.log.text();
    EXPECT_NE(lines.find("password protected"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("Session Password was not supplied.") != std::string::npos, c.supplied == nullptr);
    EXPECT_EQ(lines.find("w0rd"), std::string::npos) << lines;
}

INSTANTIATE_TEST_SUITE_P(
    Fixture, SessionCommunicatorPassword,
    ::testing::Values(PasswordCase{"", kSessionPassword, "onSessionJoined()", "theRightPasswordJoins"},
                      PasswordCase{"TRUE", kSessionPassword, "onSessionJoined()", "protectedInAnyCase"},
                      PasswordCase{"", "guess", "onJoinFailed(107", "aWrongPasswordIsRefusedByTheServer"},
                      PasswordCase{"", nullptr, "onConnectCancelled()", "leavingWhileAskedCancels"}),
    [](const ::testing::TestParamInfo<PasswordCase>& info) { return info.param.name; });

class SessionCommunicatorHang : public SessionCommunicatorSuite, public ::testing::WithParamInterface<bool> {};

// A leave while the directory never answers ends the query at the web client's time-out, without
// asking for another route first.
TEST_P(SessionCommunicatorHang, leaveWhileTheDirectoryHangsCancels)
{
    bool create = GetParam();
    addSession(fixture(), 8);
    fixture().set("web_silent", "post");
    Party party(web(), "Ada");
    party.comm.webTimeout = 1;
    if (create)
        party.create();
    else
        party.comm.joinSession(kSessionKey, "", "Zo");
    ASSERT_TRUE(fixture().waitForLog("web: POST"));
    party.comm.leaveSession();
    ASSERT_TRUE(party.listener.waitFor("onConnectCancelled")) << party.log.text();
    EXPECT_TRUE(party.waitState(CS_IDLE));
    EXPECT_EQ(party.listener.texts(), std::vector<std::string>{"onConnectCancelled()"}) << party.log.text();
    if (create) {
        EXPECT_NE(party.log.text().find("clearCreatedSession(): FAILED"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixture, SessionCommunicatorHang, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "create" : "join"; });

// The session password goes only inside the encrypted create body: a service that offers the plain
// exchange never sees it, and no log line ever holds it.
TEST_F(SessionCommunicatorTest, theSessionPasswordTravelsOnlyEncryptedAndIsNeverLogged)
{
    const QString password = QString::fromUtf8("Wh1sper\xc3\xa9");
    const std::string hexPassword = toHexUnicode(password).c_str();
    {
        fixture().set("web_key_length", "0");
        Party party(web(), "Ada");
        party.comm.createSession(QString::fromUtf8(kUser), kDigest, "", password, false);
        ASSERT_TRUE(party.listener.waitFor("onConnectCancelled")) << party.log.text();
        EXPECT_EQ(before(party.listener.texts(), "onConnectCancelled()"),
                  (std::vector<std::string>{"onTestingConnection(1)", "onTestingConnection(2)",
                                            "onTestingConnection(3)", "onTestingConnectionFailed()"}));
        std::string seen = fixture().log();
        EXPECT_EQ(seen.find("web: POST"), std::string::npos) << seen;
        EXPECT_EQ(party.log.text().find(hexPassword), std::string::npos);
    }
    fixture().set("web_key_length", "");
    // The service masks session passwords in its log unless asked to keep them.
    fixture().set("log_passwords", "yes");
    Party party(web(), "Ada");
    party.comm.createSession(QString::fromUtf8(kUser), kDigest, "", password, false);
    ASSERT_TRUE(party.listener.waitFor("onSessionCreated")) << party.log.text();
    // The service read it from the body it decrypted.
    EXPECT_NE(fixture().log().find("session_password=\"" + hexPassword + "\""), std::string::npos);
    std::string lines = party.log.text();
    for (const std::string& secret : {std::string("Wh1sper"), hexPassword, std::string(kDigest)})
        EXPECT_EQ(lines.find(secret), std::string::npos) << secret << "\n" << lines;
}

// ---- Through proxies ----

struct ProxyPeersForDirectory {
    ServiceFixture service;
    SquidPeer squid;
};

class SessionCommunicatorProxySuite : public PeerSuite<ProxyPeersForDirectory> {
protected:
    void SetUp() override
    {
        ASSERT_NE(squid().port(SquidPeer::OPEN), 0) << "squid did not start";
        fixture().reset();
        fixture().set("account:" + std::string(toHexUnicode(QString::fromUtf8(kUser)).c_str()), kDigest);
    }
    static ServiceFixture& fixture() { return s_peers->service; }
    static SquidPeer& squid() { return s_peers->squid; }
};

// The 407 answer of a proxy that offers only a scheme the client does not speak.
void answerWithAnUnknownScheme(ScriptedConnection& connection)
{
    connection.readHead();
    connection.write("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Negotiate\r\n"
                     "Content-Length: 0\r\n\r\n");
}

struct CredentialCase {
    int port;      // a SquidPeer port; -1 direct; -2 a proxy that asks for an unknown scheme
    bool preset;   // the configuration carries the user (and for NTLM the domain) already
    bool answer;   // the listener answers the credential callback; else it declines
    bool ntlm;
    const char* authentication; // proxy_authentication of the retry; empty: no request reaches the service
    const char* asked;          // the credential callback, up to its arguments; empty: none
    const char* name;
};

class SessionCommunicatorCredentials : public SessionCommunicatorProxySuite,
                                       public ::testing::WithParamInterface<CredentialCase> {};

// One retry query of a create, run on the test's own thread, through squid as the web proxy.
TEST_P(SessionCommunicatorCredentials, retryQueryThroughTheProxy)
{
    const CredentialCase& c = GetParam();
    ScriptedProxy unknownScheme(answerWithAnUnknownScheme);
    int proxyPort = c.port == -2 ? unknownScheme.port() : c.port >= 0 ? squid().port((SquidPeer::Port)c.port) : 0;
    RecordingListener listener;
    CapturingLog log;
    SessionCommunicator comm;
    comm.setCallbackListener(&listener);
    comm.logger = &log;
    comm.applicationId = "orvane-test";
    comm.addServerUrl(("http://127.0.0.1:" + std::to_string(fixture().port("web")) + "/directory").c_str());
    const std::string domain = c.ntlm ? "ORVDOM" : "";
    if (proxyPort)
        route(comm, PROXY_HTTP_WEB, "127.0.0.1", proxyPort, c.preset ? squid().user() : "",
              c.preset ? squid().password() : "", c.preset ? domain : "");
    if (c.answer)
        listener.answerCredentials({squid().user(), squid().password(), domain});
    comm.createSession(QString::fromUtf8(kUser), kDigest, "", "", false);
    // The failed server of the previous answer.
    comm.serverHost = "127.0.0.1";
    comm.serverPort = 4567;

    bool succeeds = *c.authentication != 0;
    if (succeeds) {
        ASSERT_NO_THROW(comm.prepareServerAddress(1)) << log.text();
        std::string info = proxyPort ? "127.0.0.1:" + std::to_string(proxyPort) + " 4" : ":0 0";
        EXPECT_TRUE(fixture().waitForLog("web: retry retry_number=1 failed_server=127.0.0.1:4567 proxy_info=" + info
                                         + " proxy_authentication=" + c.authentication + "\n"))
            << fixture().log();
        EXPECT_EQ(comm.serverPort, fixture().port("session"));
    } else {
        EXPECT_THROW(comm.prepareServerAddress(1), SessionCommunicator::CancelConnectProcessException);
        EXPECT_EQ(fixture().log().find("web: retry"), std::string::npos);
    }
    std::vector<std::string> calls = listener.texts();
    if (*c.asked) {
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].substr(0, strlen(c.asked)), c.asked) << ::testing::PrintToString(calls);
        EXPECT_EQ(listener.count(calls[0].substr(0, calls[0].find('('))), 1);
    }
    EXPECT_EQ(listener.count("onTestingConnectionCompleted"), succeeds ? 1 : 0);
    if (c.answer) {
        // The credentials land in the configuration the channels will use.
        EXPECT_EQ(comm.currentConfiguration.user.c_str(), squid().user());
        EXPECT_EQ(comm.currentConfiguration.password.c_str(), squid().password());
        EXPECT_EQ(comm.currentConfiguration.domain.c_str(), domain);
        if (!c.preset) {
            EXPECT_NE(log.text().find("Proxy credentials supplied: user " + squid().user()
                                      + (c.ntlm ? " domain " + domain : "")),
                      std::string::npos)
                << log.text();
        }
    }
    EXPECT_EQ(log.text().find(squid().password()), std::string::npos) << log.text();
}

INSTANTIATE_TEST_SUITE_P(
    Squid, SessionCommunicatorCredentials,
    ::testing::Values(
        CredentialCase{-1, false, false, false, "no authentication", "", "direct"},
        CredentialCase{SquidPeer::BASIC, true, false, false, "Basic or Digest", "", "userAlreadySet"},
        CredentialCase{SquidPeer::NTLM, true, false, true, "NTLM", "", "userAndDomainAlreadySet"},
        CredentialCase{SquidPeer::BASIC, false, true, false, "Basic or Digest q",
                       "onProxyAuthenticationRequired(127.0.0.1,", "basicAsked"},
        CredentialCase{SquidPeer::DIGEST, false, true, false, "Basic or Digest q",
                       "onProxyAuthenticationRequired(127.0.0.1,", "digestAsked"},
        CredentialCase{SquidPeer::NTLM, false, true, true, "NTLM q", "onProxyNtlmAuthenticationRequired(127.0.0.1,",
                       "ntlmAsked"},
        CredentialCase{SquidPeer::BASIC, false, false, false, "", "onProxyAuthenticationRequired(127.0.0.1,",
                       "anEmptyUserNameCancels"},
        CredentialCase{SquidPeer::NTLM, false, false, true, "", "onProxyNtlmAuthenticationRequired(127.0.0.1,",
                       "anEmptyNtlmUserNameCancels"},
        CredentialCase{-2, false, false, false, "", "onProxyUnknownAuthentication(127.0.0.1,", "unknownSchemeCancels"}),
    [](const ::testing::TestParamInfo<CredentialCase>& info) { return info.param.name; });

// The credentials typed for the directory carry the channels through the same proxy.
TEST_F(SessionCommunicatorProxySuite, credentialsAskedForTheDirectoryCarryTheJoin)
{
    addSession(fixture(), 31);
    Party party(fixture().port("web"));
    route(party.comm, PROXY_HTTP_WEB, "127.0.0.1", squid().port(SquidPeer::BASIC));
    party.listener.answerCredentials({squid().user(), squid().password(), ""});
    party.comm.joinSession(kSessionKey, "", "Zo");
    ASSERT_TRUE(party.listener.waitFor("onSessionJoined")) << party.log.text();
    EXPECT_EQ(party.listener.count("onProxyAuthenticationRequired"), 1);
    party.comm.leaveSession();
    ASSERT_TRUE(party.listener.waitFor("onSessionLeft"));
    // squid logs a CONNECT when its tunnel ends.
    std::string connect = "CONNECT 127.0.0.1:" + std::to_string(fixture().port("session"));
    EXPECT_TRUE(waitUntil([&] { return squid().accessLog().find(connect) != std::string::npos; }))
        << squid().accessLog();
    EXPECT_EQ(party.log.text().find(squid().password()), std::string::npos);
}

} // namespace
