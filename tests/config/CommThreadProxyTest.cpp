/*
 * Checks how the request thread gets past a Squid proxy that demands a login. Each case puts one
 * proxy configuration into the list, scripts the host's answer to the credentials dialog, starts
 * the thread and pumps a single reply. Afterwards it compares the dialog request with the case and
 * searches both ini files and the log for the password. List and answer have to be ready before
 * the thread starts, since it asks for them while it works.
 */
#include "config/CommThread.h"
#include "config/ConfigurationManager.h"
#include "config/ConnectionConfigurationList.h"
#include "config/SettingsKeys.h"

#include "base/MD5.h"
#include "tests/base/TemporaryDirectory.h"
#include "tests/config/CommHost.h"
#include "tests/config/FileChecks.h"
#include "tests/config/PrivateKey.h"
#include "tests/http/ProxyPeers.h"
#include "tests/session/ServiceFixture.h"

#include <gtest/gtest.h>

using namespace SettingsKeys;

namespace {

struct Peers {
    SquidPeer squid;
};

struct CredentialCase {
    const char* name;
    SquidPeer::Port port;
    // Whether the configuration reaches the thread unassigned, which takes the connection test.
    bool viaConnectionTest;
    // Answer the dialog with squid's user (else decline).
    bool answer;
    // Whether the user name and password may be written to the stored list.
    bool saveAccountInfo;
    int result;
    // What the recorded dialog request has after the proxy type: " with domain" when a domain was
    // asked for too.
    const char* dialog;
};

class CommThreadProxyTest : public PeerSuite<Peers>,
                            public testing::WithParamInterface<CredentialCase>,
                            public CommRig {
protected:
    void SetUp() override
    {
        ASSERT_NE(0, s_peers->squid.port(SquidPeer::BASIC)) << "squid did not start";
        thread.setTimeout(10);
    }
};

TEST_P(CommThreadProxyTest, asksForProxyCredentialsAndKeepsThemOnlyAsAllowed)
{
    const CredentialCase& c = GetParam();
    store.setSaveAccountInfo(c.saveAccountInfo);
    ProxyInfo proxy;
    // Filling in the fields alone leaves the configuration unassigned and so leads to the
    // connection test; the call to set below makes it an assigned one that is used directly.
    proxy.setFields(1, "127.0.0.1", s_peers->squid.port(c.port), "", "", "");
    if (!c.viaConnectionTest)
        proxy.set(1, "127.0.0.1", s_peers->squid.port(c.port), "", "", "");
    list.add(&proxy);
    if (c.answer) {
        host.credentialUser = QString::fromStdString(s_peers->squid.user());
        host.credentialPassword = QString::fromStdString(s_peers->squid.password());
        host.credentialDomain = "CORP";
    }
    // With the main window hidden, a failure opens no connection failure dialog.
    host.mainWindowVisible = false;
    thread.listReservations();
    thread.start();
    EXPECT_EQ(c.result, host.pump(thread));
    ASSERT_FALSE(host.credentialRequests.empty());
    EXPECT_EQ("127.0.0.1:" + std::to_string(s_peers->squid.port(c.port)) + " type 1" + c.dialog,
              host.credentialRequests[0]);
    std::string file = readAll(dir.path() + "/connections.ini");
    std::string ini = readAll(dir.path() + "/config.ini");
    const std::string& password = s_peers->squid.password();
    // The password must not stand readable in either file, even in the cases that allow it to be
    // saved.
    EXPECT_EQ(std::string::npos, file.find(password));
    EXPECT_EQ(std::string::npos, ini.find(password));
    if (c.result == WS_RESULT_SUCCESS) {
        // The list in memory has the user name in every successful case; only the file depends on
        // the setting.
        EXPECT_EQ(std::string(s_peers->squid.user()), list.at(0)->user.c_str());
        std::string first = file.substr(0, file.find("\r\n"));
        // The configuration that worked is on the first line. Both fields are empty there exactly
        // when saving is not allowed.
        EXPECT_EQ(c.saveAccountInfo, first.find("username=;password=;") == std::string::npos) << file;
    }
    for (const std::string& line : host.takeLog())
        EXPECT_EQ(std::string::npos, line.find(password)) << line;
}

// Only the NTLM port makes the dialog ask for a domain. Declining also ends differently: with 4
// for basic and with -1 for NTLM, whether or not the connection test came first.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommThreadProxyTest,
    testing::Values(CredentialCase{"basicDeclined", SquidPeer::BASIC, false, false, true, 4, ""},
                    CredentialCase{"basicGiven", SquidPeer::BASIC, false, true, true, 0, ""},
                    CredentialCase{"basicGivenNotKept", SquidPeer::BASIC, false, true, false, 0, ""},
                    CredentialCase{"ntlmDeclined", SquidPeer::NTLM, false, false, true, -1, " with domain"},
                    CredentialCase{"ntlmDeclinedInTheTest", SquidPeer::NTLM, true, false, true, -1, " with domain"},
                    CredentialCase{"ntlmGivenInTheTest", SquidPeer::NTLM, true, true, true, 0, " with domain"}),
    [](const testing::TestParamInfo<CredentialCase>& info) { return info.param.name; });

} // namespace
