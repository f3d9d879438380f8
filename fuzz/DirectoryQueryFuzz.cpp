// The session-server directory's replies as the communicator's query reads them: the encrypted
// web-service client's key reply and encrypted (or clear) reply, through a web proxy of the
// script (FuzzProxy.h), then the reply element, walking the other directory URLs and
// configurations on failures. Byte 0: create (the account's digest keys the exchange) or join,
// and the retry number; the rest is the proxy's script.
// Checked: the query ends with a usable server address, or with one of the communicator's
// documented failures; a reserved session and a directory error reach the listener; the digest
// and the passwords never reach the wire or the log; a create never talks in clear.
#include "FuzzCheck.h"
#include "FuzzLog.h"
#include "FuzzProxy.h"

#include "base/Exception.h"
#include "session/SecureWebClient.h"
#include "session/SessionCommunicator.h"
#include "tests/session/RecordingListener.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

struct SessionCommunicatorFuzzAccess {
    static void aim(SessionCommunicator& communicator, int state, const char* digest)
    {
        communicator.m_state = state;
        communicator.m_passwordDigest = QString::fromLatin1(digest);
        communicator.m_user = QStringLiteral("fuzz");
        communicator.m_sessionPassword = QStringLiteral("session pw");
    }
    static int state(SessionCommunicator& communicator) { return communicator.m_state.load(); }
};

namespace {

const char DIGEST[] = "5f4dcc3b5aa765d61d8327deb882cf99";

// The bodies of the requests our client sent, by their Content-Length.
std::vector<std::string> requestBodies(const std::string& sent)
{
    std::vector<std::string> bodies;
    const std::string field = "\r\nContent-Length: ";
    for (size_t at = 0; at < sent.size();) {
        const size_t end = sent.find("\r\n\r\n", at);
        if (end == std::string::npos)
            break;
        const std::string head = sent.substr(at, end - at);
        at = end + 4;
        const size_t length = head.find(field);
        if (length == std::string::npos)
            continue;
        const size_t n = std::strtoul(head.c_str() + length + field.size(), nullptr, 10);
        bodies.push_back(sent.substr(at, n));
        at += std::min(n, sent.size() - at);
    }
    return bodies;
}

bool called(const RecordingListener& listener, const char* name)
{
    return !listener.last(name).empty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool create = (data[0] & 1) != 0;
    const int retry = (data[0] >> 1) & 1;
    const std::string script((const char*)data + 1, size - 1);
    fuzzProxyScript(script);
    fuzzProxySent().clear();

    FuzzKeptLog log;
    RecordingListener listener;
    SessionCommunicator communicator;
    communicator.logger = &log;
    communicator.setCallbackListener(&listener);
    communicator.applicationId = "orvane-fuzz";
    communicator.webTimeout = 2;
    communicator.sessionKey = QStringLiteral("417253096");
    communicator.currentConfiguration.set(PROXY_HTTP_WEB, "127.0.0.1", PROXY_PORT, "", "", "");
    communicator.baseConfiguration = communicator.currentConfiguration;
    communicator.addServerUrl("http://127.0.0.9/dir/index.php");
    communicator.addServerUrl("http://127.0.0.10/dir/index.php");
    const int state = create ? CS_CREATING : CS_JOINING;
    SessionCommunicatorFuzzAccess::aim(communicator, state, DIGEST);

    bool ready = false;
    try {
        communicator.prepareServerAddress(retry);
        ready = true;
    } catch (const SessionCommunicator::CancelJoinException&) {
        FUZZ_CHECK(called(listener, "onSessionReserved"));
    } catch (const SessionCommunicator::DistributedServersException&) {
        FUZZ_CHECK(called(listener, "onStartError"));
    } catch (const SessionCommunicator::CancelConnectProcessException&) {
    } catch (const SessionCommunicator::DirectoryExhaustedException&) {
    }
    if (ready) {
        FUZZ_CHECK(!communicator.serverHost.isEmpty() && communicator.serverPort != 0);
        FUZZ_CHECK(called(listener, "onTestingConnectionCompleted"));
    }
    FUZZ_CHECK(SessionCommunicatorFuzzAccess::state(communicator) == state);
    fuzzProxyCloseAll();

    const std::string& sent = fuzzProxySent();
    // Cookies, redirects and reply texts come back in requests and log lines: a secret counts as
    // leaked only when the script did not carry it itself.
    auto leaked = [&](const std::string& where, const char* secret) {
        return where.find(secret) != std::string::npos && script.find(secret) == std::string::npos;
    };
    FUZZ_CHECK(!leaked(sent, DIGEST));
    FUZZ_CHECK(!leaked(log.text, DIGEST));
    FUZZ_CHECK(!leaked(log.text, "session pw"));
    // The create's body names the account; it goes out only encrypted. Only bodies count: a
    // request's head echoes the script's cookies.
    if (create)
        for (const std::string& body : requestBodies(sent))
            FUZZ_CHECK(body.find("<cmd>") == std::string::npos);
    return 0;
}
