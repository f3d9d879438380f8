// The session-server directory query of the communicator: the request, the walk over the
// directory URLs and connection configurations, and the reply. Runs on the communicator thread.
#include "SessionCommunicator.h"

#include "SecureWebClient.h"

#include "base/XMLItem.h"
#include "http/HttpClient.h"
#include "http/ProxyClient.h"

#include <cstring>

namespace {



} // namespace

// Index -1 stands before the first entry, so the next nextServerUrl takes entry 0. The current URL
// is emptied too, which makes clearCreatedSession return without sending anything.
void SessionCommunicator::clearServerUrls()
{
    m_serverUrls.removeAll();
    m_serverUrlIndex = -1;
    currentServerUrl.clear();
}

// The order of adding is the order of trying. The index stays where it is, so a URL can be added
// without disturbing the walk.
void SessionCommunicator::addServerUrl(const char* url)
{
    m_serverUrls.add(String(url));
}

// Steps through the list without wrapping, and an empty currentServerUrl is the sign that it is
// used up. With two URLs the index goes from -1 to 0, then 1, then 2, where the text stays empty.
// Callers must test for that before they use the URL.
void SessionCommunicator::nextServerUrl()
{
    currentServerUrl.clear();
    ++m_serverUrlIndex;
    if (m_serverUrlIndex >= 0 && m_serverUrlIndex < m_serverUrls.size())
        currentServerUrl = m_serverUrls[m_serverUrlIndex];
}

void SessionCommunicator::proxyLog(const char* url)
{
    const ProxyInfo& proxy = currentConfiguration;
    // The password is shown only as "***" when one is set and "-" when none is, so the log tells
    // the two cases apart without its text.
    log("Trying %s proxy: %s:%d %d [%s:%s/%s]", url, proxy.host.c_str(), proxy.port, proxy.type, proxy.user.c_str(),
        proxy.password.isEmpty() ? "-" : "***", proxy.domain.c_str());
}

// Called anew before every try, because a failed one may have changed the configuration, its
// credentials or the URL, while the client object stays the same through the whole query.
void SessionCommunicator::aimWebClient(SecureWebClient& client)
{
    const ProxyInfo& proxy = currentConfiguration;
    client.setProxy(proxy.host.c_str(), proxy.port, proxy.type, proxy.user.c_str(), proxy.password.c_str(),
                    proxy.domain.c_str());
    client.setUrl(currentServerUrl.c_str());
    client.setTimeout(webTimeout);
}

// Asks the directory to drop the session sessionId, over the URL and configuration that the query
// used last. It is a best effort: a failure is logged and goes no further, so the caller can carry
// on closing. SUCCESS in the log means only that the exchange did not throw; the reply is not
// read.
void SessionCommunicator::clearCreatedSession()
{
    if (currentServerUrl.isEmpty())
        return;
    try {
        SecureWebClient client;
        client.setUid(toHexUnicode(m_user).c_str());
        client.setKeyText(toCString(m_passwordDigest).c_str());
        aimWebClient(client);
        XMLItem request, reply;
        request.addChild("cmd", "CLEAR_SESSION");
        request.addChild("protocol_version", "4.0");
        request.addChild("application_id", applicationId.c_str());
        request.addChild("session_id", String::fromInt(sessionId).c_str());
        proxyLog(currentServerUrl.c_str());
        client.postXml(request, reply);
        log("clearCreatedSession(): SUCCESS");
    } catch (Exception&) {
        log("clearCreatedSession(): FAILED");
    }
}

// Builds the request once per query. A positive retry turns the command into GET_ANOTHER_SERVER,
// but the state still decides whether the fields of a create are included.
void SessionCommunicator::fillRequest(XMLItem& request, int retry)
{
    bool create = m_state.load() == CS_CREATING;
    request.addChild("cmd", retry > 0 ? "GET_ANOTHER_SERVER" : create ? "CREATE_SESSION" : "JOIN_SESSION");
    request.addChild("protocol_version", "4.0");
    request.addChild("application_id", applicationId.c_str());
    if (create)
        request.addChild("username", toHexUnicode(m_user).c_str());
    request.addChild("session_key", toHexUnicode(sessionKey).c_str());
    if (create) {
        request.addChild("session_password", toHexUnicode(m_sessionPassword).c_str());
        request.addChild("strict_key", m_strictKey ? "yes" : "no");
        request.addChild("show_participants", showParticipants ? "1" : "0");
        request.addChild("screen_name", toHexUnicode(screenName).c_str());
        request.addChild("group", toHexUnicode(m_group).c_str());
        int width = 0, height = 0;
        // screenSize must be set before a create, since calling an empty std::function throws
        // std::bad_function_call. A size it leaves alone is sent as 0.
        screenSize(width, height);
        request.addChild("screen_width", String::fromInt(width).c_str());
        request.addChild("screen_height", String::fromInt(height).c_str());
    }
    const ProxyInfo& proxy = currentConfiguration;
    // The domain is tested first because NTLM credentials carry a user name as well; testing the
    // user first would label them Basic or Digest.
    m_proxyAuthentication = !proxy.domain.isEmpty() ? "NTLM"
                            : !proxy.user.isEmpty() ? "Basic or Digest"
                                                    : "no authentication";
    if (retry > 0) {
        request.addChild("retry_number", String::fromInt(retry).c_str());
        // serverHost and serverPort still hold the server of the earlier reply here, because
        // readReply replaces them only after this request has been answered.
        request.addChild("failed_server", String().sprintf("%s:%d", serverHost.c_str(), serverPort).c_str());
        request.addChild("proxy_info",
                 String().sprintf("%s:%d %d", proxy.host.c_str(), proxy.port, proxy.type).c_str());
        // Its text is written again before every try.
        request.addChild("proxy_authentication", "");
    }
}

// Takes over what the reply carries. An absent session id or key and empty limits leave the
// earlier values standing, whereas host and port are always overwritten, so the caller has to
// check them afterwards.
void SessionCommunicator::readReply(const XMLItem& reply)
{
    int id = numberOrZero(reply.child("session_id").text);
    if (id != 0)
        sessionId = id;
    const String& key = reply.child("session_key").text;
    if (!key.isEmpty())
        sessionKey = QString::fromLatin1(key.c_str());
    struct Limit {
        const char* name;
        int* value;
    } limits[] = {{"max_session_time", &maxSessionTime},
                  {"max_session_idle_time", &maxIdleTime},
                  {"max_reconnect_time", &maxReconnectTime},
                  {"session_establishment_timeout", &establishmentTimeout}};
    for (const Limit& limit : limits) {
        const String& text = reply.child(limit.name).text;
        // The test is on the text, not on the number: a limit sent as "0" is stored as 0, while an
        // empty one keeps the old value.
        if (!text.isEmpty())
            *limit.value = text.toInt();
    }
    const XMLItem& info = reply.child("server_info");
    serverHost = info.child("host").text;
    serverPort = numberOrZero(info.child("port").text);
}

// Moves to the next URL and keeps the current proxy configuration. The failure text is used for
// the log only. When the list is used up this throws DirectoryExhaustedException, unlike
// testWebConnection, which reports the failed test and cancels.
void SessionCommunicator::tryNextServerUrl(const char* failure)
{
    nextServerUrl();
    if (currentServerUrl.isEmpty()) {
        log("PrepareServerAddress(): %s: no server URL left", failure);
        throw DirectoryExhaustedException();
    }
    log("PrepareServerAddress(): %s: New Server URL is: %s", failure, currentServerUrl.c_str());
}

void SessionCommunicator::tryAnotherConfiguration()
{
    log("prepareServerAddress(): Exception");
    // An HTTPS proxy gets a second try as a web proxy with the same host, port and URL. The
    // changed type makes the next failure take the other branch, so this cannot repeat endlessly.
    if (currentConfiguration.type == PROXY_HTTPS) {
        log("prepareServerAddress(): We have tryed a GET through a HTTPS proxy and it failed. Try this proxy as a "
            "Web Proxy (HTTP)");
        currentConfiguration.type = PROXY_HTTP_WEB;
    } else {
        testWebConnection();
    }
}

// Has the listener fill in the credentials and stores them in currentConfiguration, from where
// aimWebClient passes them on in the next turn of the query loop. If the proxy refuses them, the
// loop comes back here and asks again, until they are accepted or the user declines.
void SessionCommunicator::askProxyCredentials(bool ntlm)
{
    ProxyInfo& proxy = currentConfiguration;
    const char* scheme = ntlm ? "NTLM" : "Basic or Digest";
    m_proxyAuthentication = String(scheme) + " q";
    log("Proxy requires authentication: %s", scheme);
    const int capacity = CallbackListener::CREDENTIAL_CAPACITY;
    // The zeroed buffers make a missing listener, or one that writes nothing, read as an empty
    // user name and so as a refusal.
    char user[CallbackListener::CREDENTIAL_BUFFER_SIZE] = {0};
    char password[CallbackListener::CREDENTIAL_BUFFER_SIZE] = {0};
    char domain[CallbackListener::CREDENTIAL_BUFFER_SIZE] = {0};
    if (m_listener && ntlm)
        m_listener.load()->onProxyNtlmAuthenticationRequired(proxy.host.c_str(), proxy.port, proxy.type, user, capacity,
                                                      password, capacity, domain, capacity);
    else if (m_listener)
        m_listener.load()->onProxyAuthenticationRequired(proxy.host.c_str(), proxy.port, proxy.type, user, capacity,
                                                  password, capacity);
    // A listener that overran nothing but forgot the zero still ends inside the buffer.
    user[capacity] = password[capacity] = domain[capacity] = 0;
    proxy.user = user;
    proxy.password = password;
    // The domain is set for NTLM only, as fillRequest takes any non-empty domain as a sign of
    // NTLM.
    if (ntlm)
        proxy.domain = domain;
    // Wipes the stack copy once the configuration has taken the password. explicit_bzero is used
    // because a plain memset of a buffer that is not read again may be optimised away.
    explicit_bzero(password, sizeof password);
    if (ntlm)
        log("Proxy credentials supplied: user %s domain %s", proxy.user.c_str(), proxy.domain.c_str());
    else
        log("Proxy credentials supplied: user %s", proxy.user.c_str());
    if (proxy.user.isEmpty())
        throw CancelConnectProcessException();
}

// Polls once per turn of 300 ms, scaled, and has no time limit of its own. A leave moves the state
// away from CS_JOINING, so it is noticed within about one turn.
void SessionCommunicator::waitForSessionPassword()
{
    if (m_listener)
        m_listener.load()->onSessionPasswordRequired();
    while (!passwordSupplied.load()) {
        if (m_state.load() != CS_JOINING || isStopRequested()) {
            log("Session Password was not supplied.");
            throw CancelConnectProcessException();
        }
        Thread::sleep((uint64_t)scaled(TURN_MILLIS));
    }
}

void SessionCommunicator::supplySessionPassword(const QString& password)
{
    // The password is a plain QString, and the atomic store after it is what publishes it to the
    // polling thread. With the two lines swapped, the join could go on with the old text.
    m_sessionPassword = password;
    passwordSupplied.store(true);
}

// Walks the routes until the directory answers, then judges the answer. Each failure in the loop
// either changes the route or the credentials and tries again, or ends the query with an
// exception.
void SessionCommunicator::prepareServerAddress(int retry)
{
    m_configurationAttempts = 0;
    checkCancelConnect();
    // Each query starts again from the first URL, even when an earlier one ended further down the
    // list.
    m_serverUrlIndex = -1;
    nextServerUrl();
    if (currentServerUrl.isEmpty()) {
        log("Empty server URL. Stop session creation.");
        throw CancelConnectProcessException();
    }
    log("Get Session Server address retry: %d from %s", retry, currentServerUrl.c_str());
    // This one reading decides between create and join for the rest of the method, so a leave in
    // between cannot switch the branch taken after the reply.
    int state = m_state.load();
    if (state != CS_CREATING && state != CS_JOINING) {
        // A leave that landed since the check above stays a leave: its turn reports the cancel.
        checkCancelConnect();
        log("prepareServerAddress(): Invalid state: %d", state);
        // The exchange succeeds only if the state is still the one read above; a state written by
        // the controller meanwhile is kept.
        m_state.compare_exchange_strong(state, CS_IDLE);
        return;
    }
    SecureWebClient client;
    XMLItem request, reply;
    fillRequest(request, retry);
    if (state == CS_CREATING) {
        client.setUid(toHexUnicode(m_user).c_str());
        client.setKeyText(toCString(m_passwordDigest).c_str());
    }
    for (;;) {
        checkCancelConnect();
        // fillRequest adds this child only for a retry, so the lookup needs the same condition.
        // The text may have changed since the last try, when the proxy asked for credentials.
        if (retry > 0)
            request.children[request.findChild("proxy_authentication")]->text = m_proxyAuthentication;
        proxyLog(currentServerUrl.c_str());
        aimWebClient(client);
        try {
            client.postXml(request, reply);
            // A reply without an err_code is reported as start error 6 and ends the query; no
            // other URL is tried.
            if (reply.findChild("err_code") < 0) {
                if (m_listener)
                    m_listener.load()->onStartError(6);
                throw DistributedServersException();
            }
            if (m_listener)
                m_listener.load()->onTestingConnectionCompleted();
            break;
        } catch (UnknownHostException&) {
            checkCancelConnect();
            const ProxyInfo& proxy = currentConfiguration;
            // A name that did not resolve on a proxy route is the proxy's own: the other
            // configurations may still reach this URL.
            if (proxy.type != PROXY_DIRECT && !proxy.host.isEmpty()) {
                log("PrepareServerAddress(): UnknownHostException: proxy %s", proxy.host.c_str());
                tryAnotherConfiguration();
            } else {
                tryNextServerUrl("UnknownHostException");
            }
        } catch (HttpClient::BadResponseException&) {
            checkCancelConnect();
            tryNextServerUrl("BadResponseException");
        } catch (ProxyClient::ProxyUnknownAuthenticationRequiredException&) {
            log("Proxy requires Unknown authentication");
            const ProxyInfo& proxy = currentConfiguration;
            if (m_listener)
                m_listener.load()->onProxyUnknownAuthentication(proxy.host.c_str(), proxy.port, proxy.type);
            throw CancelConnectProcessException();
        } catch (ProxyClient::ProxyNTLMAuthenticationRequiredException&) {
            checkCancelConnect();
            askProxyCredentials(true);
        } catch (ProxyClient::ProxyAuthenticationRequiredException&) {
            checkCancelConnect();
            askProxyCredentials(false);
        } catch (DistributedServersException&) {
            // Passes on the exception thrown inside the try block above. It derives from
            // Exception, so without this handler the general one below would treat it as a failed
            // route and go on trying.
            throw;
        } catch (Exception&) {
            // A leave while the request hung ends the query here, not after another route.
            checkCancelConnect();
            tryAnotherConfiguration();
        }
    }

    // Only -1 means success. 4 is a reserved session, which the caller asks for again later, and
    // every other code, 0 included, goes to onStartError and ends the query.
    int code = reply.child("err_code").text.toInt();
    if (code == 4) {
        String session = reply.child("session").toText(-1, true);
        if (m_listener)
            m_listener.load()->onSessionReserved(session.c_str());
        log("Session is reserved. Waiting for the presenter.");
        throw CancelJoinException();
    }
    if (code != -1) {
        log("Distributed servers error: %d %s", code, reply.child("reason").text.c_str());
        if (m_listener)
            m_listener.load()->onStartError(code);
        throw DistributedServersException();
    }
    readReply(reply);
    if (serverHost.isEmpty() || serverPort == 0) {
        log("Server information is incorrect: %s:%d", serverHost.c_str(), serverPort);
        throw CancelConnectProcessException();
    }
    const String& url = reply.child("server_info").child("tcp_http_url").text;
    // A reply without a tunnel URL leaves the one set earlier in place.
    if (!url.isEmpty())
        tunnelUrl = url;
    log("Server Info: %s:%d %s", serverHost.c_str(), serverPort, tunnelUrl.c_str());
    if (state == CS_JOINING) {
        bool protectedSession = reply.child("password_protected").toBool();
        log("Session Server Info: %s:%d %s %s", serverHost.c_str(), serverPort,
            protectedSession ? "password protected" : "", tunnelUrl.c_str());
        if (protectedSession) {
            // A password already given with the join is used without asking; whether it is right
            // is not checked here.
            if (m_sessionPassword.isEmpty())
                waitForSessionPassword();
            log("prepareServerAddress(): the user supplied the session password");
        }
    }
    // The password wait ends as soon as the flag is up, without another look at the state, so a
    // leave that came at the same moment is caught here before the caller connects.
    checkCancelConnect();
}

// Tries the configurations of connectionTest for one URL, then starts over with the next URL. The
// attempt count runs on across URLs: with two configurations, attempts 1 and 2 use them and
// attempt 3 moves to the second URL with the base configuration.
void SessionCommunicator::testWebConnection()
{
    ++m_configurationAttempts;
    log("testWebConnection(): Get the next connection configuration. Attempt: %d", m_configurationAttempts);
    if (m_listener)
        m_listener.load()->onTestingConnection(m_configurationAttempts);
    log("testWebConnection(): Server URL is: %s", currentServerUrl.c_str());
    connectionTest.setServerUrl(currentServerUrl.c_str());
    connectionTest.setLog(logger);
    if (const ProxyInfo* next = connectionTest.nextConfiguration()) {
        // A copy, so the later changes of type and credentials do not touch the entry held by
        // connectionTest.
        currentConfiguration = *next;
        log("testWebConnection(): Next configuration: type %d %s:%d user %s domain %s", next->type, next->host.c_str(),
            next->port, next->user.c_str(), next->domain.c_str());
        return;
    }
    log("testWebConnection(): All proxy configurations tried. Will try another server URL.");
    connectionTest.clear();
    currentConfiguration = baseConfiguration;
    nextServerUrl();
    if (currentServerUrl.isEmpty()) {
        log("testWebConnection(): There are no more server URLs, we have to cancel connect process.");
        if (m_listener)
            m_listener.load()->onTestingConnectionFailed();
        throw CancelConnectProcessException();
    }
    log("testWebConnection(): New Server URL is: %s", currentServerUrl.c_str());
}
