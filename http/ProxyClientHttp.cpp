// The HTTP CONNECT path of ProxyClient and its answers to a proxy's 407.
#include "ProxyClient.h"

#include "HttpResponse.h"
#include "NTLMAuthChallenge.h"
#include "NTLMAuthRequest.h"
#include "NTLMAuthResponse.h"

#include "base/Base64.h"
#include "base/SocketInputStream.h"
#include "base/SocketSystem.h"

namespace {

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// Bytes that would end the request line early or add lines of their own.
bool isSafeTarget(const String& host)
{
    for (int i = 0; i < host.length(); ++i) {
        // Without the cast a byte such as 0xC3 would be negative where char is signed, and would
        // be refused as a control character.
        unsigned char c = (unsigned char)host[i];
        if (c <= 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

// Only value is lowered, so word must be in lower case already. What follows the word is not
// looked at.
bool startsWithWord(const String& value, const char* word)
{
    String lower(value);
    lower.toLower();
    return lower.startsWith(word);
}

// The value of the first "Proxy-Authenticate" header whose scheme word is scheme (lower case).
bool firstChallenge(const HttpResponse& reply, const char* scheme, String& challenge)
{
    const HttpHeaders& headers = reply.headers();
    for (int i = headers.indexOf("Proxy-Authenticate", 0); i >= 0; i = headers.indexOf("Proxy-Authenticate", i + 1)) {
        if (startsWithWord(headers.at(i).text(), scheme)) {
            challenge = headers.at(i).text();
            return true;
        }
    }
    challenge.clear();
    return false;
}

bool headerSays(const HttpResponse& reply, const char* name, const char* word)
{
    String value(reply.headers().get(name).text());
    value.trim();
    return equalsIgnoreCase(value.c_str(), word);
}

} // namespace

// Connecting, sending and reading are wrapped separately so that errorText names the stage that
// failed. authenticate runs outside these blocks because its exception subtypes must reach the
// caller, who learns from them that credentials are needed. Any status other than 407 or 2xx means
// that the proxy answered but did not open the target, hence HostException.
void ProxyClient::connectHttps(Socket& socket)
{
    if (!isSafeTarget(targetHost)) {
        errorText = "Failed: The target host name holds blanks or control characters.";
        throw HostException();
    }
    try {
        listener->onConnectingToProxy();
        connectStep(socket, proxyHost.c_str(), proxyPort);
        listener->onProxyConnected();
    } catch (ProxyException&) {
        throw ProxyException();
    } catch (Exception&) {
        errorText = "Cannot connect HTTPS Proxy";
        throw ProxyException();
    }
    try {
        listener->onConnectingToHost();
        sendConnect(socket, String());
    } catch (ProxyException&) {
        throw ProxyException();
    } catch (Exception&) {
        errorText = "Exception while sending HTTPS Proxy request";
        throw ProxyException();
    }
    HttpResponse reply;
    try {
        readReplyHead(socket, reply);
    } catch (ProxyException&) {
        throw ProxyException();
    } catch (Exception&) {
        errorText = "Exception while reading HTTPS Proxy response";
        throw ProxyException();
    }
    int status = reply.statusCode();
    if (status == 407) {
        authenticate(socket, reply);
    } else if (!isSuccess(status)) {
        errorText.sprintf("Bad HTTP Proxy response code: %d", status);
        throw HostException();
    }
    listener->onHostConnected();
}

void ProxyClient::sendConnect(Socket& socket, const String& authorizationValue, bool keepAlive)
{
    // storedAuthorization can move the Digest counter, so it is called once per request and only
    // when the caller brings no value of its own.
    String value = authorizationValue.isEmpty() ? storedAuthorization() : authorizationValue;
    String request;
    request.sprintf("CONNECT %s:%d HTTP/1.0\r\n", targetHost.c_str(), (int)targetPort);
    if (!value.isEmpty()) {
        request.append("Proxy-Authorization: ");
        request.append(value);
        request.append("\r\n");
    }
    if (keepAlive)
        request.append("Proxy-Connection: Keep-Alive\r\n");
    request.append("\r\n");
    send(socket, request.data(), request.length());
}

void ProxyClient::readReplyHead(Socket& socket, HttpResponse& reply)
{
    // authenticateNTLM reads two replies into the same object, so the first one has to be wiped.
    reply.reset();
    reply.setTimeout(timeLeft());
    // Straight from the socket, whose lines stop at their LF, so that nothing after the head (the
    // tunnelled bytes) is taken from it.
    SocketInputStream in(socket);
    in.setTimeout(200);
    in.setMaxLineSize(HttpMessage::MAX_HEAD_SIZE);
    reply.readHead(in);
}

bool ProxyClient::skipBody(Socket& socket, HttpResponse& reply)
{
    if (headerSays(reply, "Connection", "close") || headerSays(reply, "Proxy-Connection", "close"))
        return false;
    // An HTTP/1.1 connection stays open unless a header says otherwise; for other versions one
    // must ask for it.
    if (reply.version() != "HTTP/1.1" && !headerSays(reply, "Connection", "keep-alive")
        && !headerSays(reply, "Proxy-Connection", "keep-alive"))
        return false;
    // Without a length the body ends with the connection.
    if (reply.hasTransferCoding() || !reply.hasContentLength())
        return false;
    int length = reply.contentLength();
    if (length < 0 || length > MAX_SKIPPED_BODY)
        return false;
    char buffer[4096];
    try {
        while (length > 0) {
            // Asks for no more than is left of the body: a length of 10000 is requested as 4096,
            // 4096 and 1808 bytes when each read is filled. A shorter read just adds a round.
            int got = SocketSystem::receive(socket.getDescriptor(), buffer,
                                            length < (int)sizeof buffer ? length : (int)sizeof buffer, timeLeft());
            if (got <= 0)
                return false;
            length -= got;
        }
        // Readable now means closed, or bytes that belong to no answer.
        return !SocketSystem::waitReadable(socket.getDescriptor(), 0);
    } catch (SocketException&) {
        return false;
    }
}

// Not a plain getter: for Digest it makes a new answer from the stored challenge and overwrites
// authorization with it.
String ProxyClient::storedAuthorization()
{
    if (authorization.isEmpty() || proxyHost != m_authorizationHost || proxyPort != m_authorizationPort)
        return String();
    // An NTLM answer belongs to the connection of its handshake; on a new one squid takes it for
    // no credentials at all and offers nothing, where without it the handshake simply runs again.
    if (authorization.startsWith("NTLM "))
        return String();
    // A Digest value sent twice would repeat its nc, which a proxy takes for a replay.
    if (m_digestStored && authorization.startsWith("Digest "))
        authorization = m_digest.answer(user.c_str(), password.c_str(), "CONNECT", "/", true);
    return authorization;
}

// Called only after the proxy accepted the value. Host and port are recorded with it for the
// comparison in storedAuthorization. An NTLM value is kept too, but is not sent again.
void ProxyClient::storeAuthorization(const String& value)
{
    authorization = value;
    m_authorizationHost = proxyHost;
    m_authorizationPort = proxyPort;
    m_digestStored = value.startsWith("Digest ");
}

// The outer loop goes over the schemes and searches all headers for each, so rank beats header
// order: with Basic listed before Digest, the ntlm pass finds nothing and the digest pass returns.
// On SCHEME_NONE challenge is empty, cleared by the last search.
ProxyClient::Scheme ProxyClient::chooseScheme(const HttpResponse& reply, String& challenge)
{
    const struct {
        const char* word;
        Scheme scheme;
    } preference[] = {{"ntlm", SCHEME_NTLM}, {"digest", SCHEME_DIGEST}, {"basic", SCHEME_BASIC}};
    for (const auto& wanted : preference) {
        if (firstChallenge(reply, wanted.word, challenge))
            return wanted.scheme;
    }
    return SCHEME_NONE;
}

// User "a" and password "b" are joined to "a:b" and give "Basic YTpi".
String ProxyClient::basicValue(const char* userText, const char* passwordText)
{
    String credentials(userText);
    credentials.append(':');
    credentials.append(passwordText);
    String encoded;
    Base64::encode(credentials.c_str(), encoded);
    return "Basic " + encoded;
}

String ProxyClient::ntlmNegotiateValue(const char* userText, const char* domainText)
{
    // A null or empty domain falls back to the user; this one text fills both arguments of build.
    String domainOrUser(domainText && *domainText ? domainText : userText);
    NTLMAuthRequest request;
    request.build(domainOrUser.c_str(), domainOrUser.c_str());
    return "NTLM " + request.toBase64();
}

bool ProxyClient::ntlmAuthenticateValue(const String& challengeHeader, const char* userText, const char* passwordText,
                                        String& out)
{
    Array<String> parts;
    challengeHeader.split(' ', parts, true);
    String message;
    // Part 0 is the scheme word, and empty parts are passed over. A bare "NTLM" header leaves
    // message empty, and the caller gets false.
    for (int i = 1; i < parts.size() && message.isEmpty(); ++i)
        message = parts[i];
    if (message.isEmpty())
        return false;
    NTLMAuthChallenge challenge;
    challenge.fromBase64(message.c_str());
    // squid's ntlm_fake_auth, for one, leaves the domain offset unset: libntlm would read wherever
    // it points, so such a field counts as no domain.
    if (!challenge.domainFieldFits())
        challenge.clearDomainField();
    NTLMAuthResponse response;
    response.build(challenge, userText, passwordText);
    out = "NTLM " + response.toBase64();
    return true;
}

// Returns normally only after a 2xx reply, so connectHttps can report the host as connected right
// away. When the chosen scheme fails, no other one is tried.
void ProxyClient::authenticate(Socket& socket, HttpResponse& reply)
{
    String challenge;
    switch (chooseScheme(reply, challenge)) {
    case SCHEME_NTLM:
        authenticateNTLM(socket);
        break;
    case SCHEME_DIGEST:
        authenticateDigest(socket, reply);
        break;
    case SCHEME_BASIC:
        authenticateBasic(socket);
        break;
    default:
        throw ProxyUnknownAuthenticationRequiredException();
    }
}

void ProxyClient::authenticateBasic(Socket& socket)
{
    // Tested before the reconnect, so that no connection is opened for credentials that are not
    // there.
    if (user.isEmpty())
        throw ProxyBasicAuthenticationRequiredException();
    // A new connection spares reading the body of the 407, which would otherwise be taken for the
    // start of the next reply.
    reconnectToProxy(socket);
    String value = basicValue(user.c_str(), password.c_str());
    sendConnect(socket, value);
    HttpResponse reply;
    readReplyHead(socket, reply);
    // A second 407 ends here too: the credentials were given and refused, so the caller gets a
    // plain ProxyException instead of a request for them.
    if (!isSuccess(reply.statusCode())) {
        errorText.sprintf("Basic HTTP Proxy Authentication response code: %d", reply.statusCode());
        throw ProxyException();
    }
    storeAuthorization(value);
}

void ProxyClient::authenticateDigest(Socket& socket, HttpResponse& challengeReply)
{
    String challenge;
    firstChallenge(challengeReply, "digest", challenge);
    // Comes first because isSupported and answer work on the challenge stored here. Support is
    // tested before user, so that the caller is not asked for credentials that could not be used.
    m_digest.setChallenge(challenge.c_str());
    if (!m_digest.isSupported()) {
        // No answer exists for it; an empty one would only be refused.
        errorText = "Digest HTTP Proxy Authentication: unsupported algorithm";
        throw ProxyException();
    }
    if (user.isEmpty())
        throw ProxyDigestAuthenticationRequiredException();
    if (!skipBody(socket, challengeReply))
        reconnectToProxy(socket);
    String value = m_digest.answer(user.c_str(), password.c_str(), "CONNECT", "/", true);
    sendConnect(socket, value);
    HttpResponse reply;
    readReplyHead(socket, reply);
    if (!isSuccess(reply.statusCode())) {
        errorText.sprintf("Digest HTTP Proxy Authentication response code: %d", reply.statusCode());
        throw ProxyException();
    }
    storeAuthorization(value);
}

// Sends two CONNECTs on one new connection: the first carries the type-1 message, the second the
// type-3 answer to the challenge in between. The first reply must therefore be a 407 with an NTLM
// header; any other status, even a success, ends the handshake as failed.
void ProxyClient::authenticateNTLM(Socket& socket)
{
    if (user.isEmpty())
        throw ProxyNTLMAuthenticationRequiredException();
    reconnectToProxy(socket);
    // squid opens an NTLM handshake only on a connection it may keep.
    sendConnect(socket, ntlmNegotiateValue(user.c_str(), domain.c_str()), true);
    HttpResponse reply;
    readReplyHead(socket, reply);
    String challenge;
    if (reply.statusCode() != 407 || !firstChallenge(reply, "ntlm", challenge))
        throw ProxyAuthenticationFailedException();
    // A false from skipBody is final here, while Digest can simply reconnect. The body has to be
    // gone before the second CONNECT, or readReplyHead would read it as the head of the next
    // reply.
    String value;
    // The handshake belongs to this connection: the answer must go on it.
    if (!ntlmAuthenticateValue(challenge, user.c_str(), password.c_str(), value) || !skipBody(socket, reply))
        throw ProxyAuthenticationFailedException();
    sendConnect(socket, value, true);
    readReplyHead(socket, reply);
    if (!isSuccess(reply.statusCode())) {
        errorText.sprintf("NTLM HTTP Proxy Authentication code: %d", reply.statusCode());
        throw ProxyException();
    }
    storeAuthorization(value);
}
