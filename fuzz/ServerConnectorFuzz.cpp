// The session server's side of the join handshake as ServerConnector reads it: the challenge and
// the answer frames of the CONTROL and then the SCREEN connection. The input is the server's
// script (FuzzProxy.h): per connection the challenge, "@@NEXT@@", the answer, and "@@CLOSE@@"
// before the next connection. The harness reaches the server through an HTTPS proxy of the script
// whose 200 reply it adds itself, and the '#' the client sends first gets no reply.
// Checked: a join either succeeds with a 16- or 32-byte key on each channel it holds, or fails
// with both sockets closed; the password and the session key never reach the log.
#include "FuzzCheck.h"
#include "FuzzLog.h"
#include "FuzzProxy.h"

#include "base/Exception.h"
#include "session/ServerConnector.h"

#include <cstdint>
#include <string>

namespace {

const char SESSION_KEY[] = "417253096";
const char PASSWORD[] = "p\xc3\xa4ss w0rd";
const char PROXY_ESTABLISHED[] = "HTTP/1.1 200 Connection established\r\n\r\n@@NEXT@@@@NEXT@@";

bool usableKey(const ByteArray& key)
{
    return key.size() == 16 || key.size() == 32;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input((const char*)data, size);
    std::string script;
    for (const std::string& connection : split(input, "@@CLOSE@@"))
        script += (script.empty() ? "" : "@@CLOSE@@") + std::string(PROXY_ESTABLISHED) + connection;
    fuzzProxyScript(script);

    FuzzKeptLog log;
    ServerConnector connector;
    connector.sessionKey = SESSION_KEY;
    connector.sessionPassword = QString::fromUtf8(PASSWORD);
    connector.screenName = QStringLiteral("Fuzz");
    connector.applicationId = "orvane-fuzz";
    connector.connectTime = 2;
    connector.proxyType = PROXY_HTTPS;
    connector.proxyHost = "127.0.0.1";
    connector.proxyPort = PROXY_PORT;
    connector.logger = &log;
    bool joined = false;
    try {
        joined = connector.connect("127.0.0.2", 5555, 4711, false, true, true);
    } catch (const ServerConnector::JoinFailedException&) {
        FUZZ_CHECK(connector.controlSocket.getDescriptor() == 0);
        FUZZ_CHECK(connector.screenSocket.getDescriptor() == 0);
    } catch (const Exception&) {
    }
    if (joined) {
        FUZZ_CHECK(usableKey(connector.controlKey));
        FUZZ_CHECK(usableKey(connector.screenKey));
    }
    connector.closeSockets();
    fuzzProxyCloseAll();

    FUZZ_CHECK(log.text.find(PASSWORD) == std::string::npos);
    FUZZ_CHECK(log.text.find(SESSION_KEY) == std::string::npos);
    return 0;
}
