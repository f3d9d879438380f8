/*
 * Runs HTTP requests one after another over a connection kept between them, directly or through a
 * proxy. The get and post forms build m_request with prepare, then run repeats exchange, which
 * sends, reads the answer and decides by its status to stop, follow a redirect, repeat with proxy
 * credentials or throw. The body is either left on the socket for the caller to read through
 * m_bodyStream or collected in the caller's array. The connection, the cookies and the last
 * accepted proxy authorization outlive a request.
 */
#include "HttpClient.h"

#include "base/SocketAddress.h"
#include "base/SocketSystem.h"
#include "base/System.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>

namespace {

// Neither a peer's Content-Length nor a single read makes us allocate more than this ahead.
const int MAX_RESERVE = 1 << 20;
// The amount asked for per read when no positive body length is known.
const int READ_BLOCK = 10000;

bool same(const String& stored, const char* given)
{
    return stored == String(given);
}

// "scheme:" at the start of a Location; empty when it starts otherwise.
String leadingScheme(const String& location)
{
    int i = 0;
    while (i < location.length()) {
        char c = location[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!(letter || (i > 0 && other)))
            break;
        ++i;
    }
    if (i == 0 || i >= location.length() || location[i] != ':')
        return String();
    return location.left(i);
}

} // namespace

// m_timeout is in seconds; m_deadline is an absolute time in milliseconds that prepare derives
// from it.
HttpClient::HttpClient()
    : m_timeout(60), m_deadline(0), m_proxyType(0), m_proxyPort(0), m_proxySchemeTried(0), m_digestRemembered(false),
      m_ntlmNested(false), m_keepAlive(true), m_connectedPort(0), m_output(nullptr), m_cookiesEnabled(false),
      m_streamMode(false), m_redirects(0)
{
}

HttpClient::~HttpClient()
{
    close();
}

// The stream is a member, so the next request takes it over. A body left partly unread costs the
// connection, which send then closes.
HttpInputStream& HttpClient::get(const char* url)
{
    prepare("GET", url, true, nullptr);
    run();
    return m_bodyStream;
}

HttpInputStream& HttpClient::get(const char* url, const FormFields& fields)
{
    String full(url);
    full.append('?');
    full.append(fields.toQueryString());
    return get(full.c_str());
}

HttpInputStream& HttpClient::post(const char* url, const FormFields& fields)
{
    String body = fields.toQueryString();
    prepare("POST", url, true, nullptr);
    // prepare resets the request, so the body can only be set after it.
    preparePost(body.data(), body.length(), true);
    run();
    return m_bodyStream;
}

HttpInputStream& HttpClient::post(const char* url, const ByteArray& body)
{
    prepare("POST", url, true, nullptr);
    preparePost(body.data(), body.size(), false);
    run();
    return m_bodyStream;
}

void HttpClient::get(const char* url, ByteArray& out)
{
    prepare("GET", url, false, &out);
    run();
}

void HttpClient::get(const char* url, const FormFields& fields, ByteArray& out)
{
    String full(url);
    full.append('?');
    full.append(fields.toQueryString());
    get(full.c_str(), out);
}

void HttpClient::post(const char* url, const FormFields& fields, ByteArray& out)
{
    String body = fields.toQueryString();
    prepare("POST", url, false, &out);
    preparePost(body.data(), body.length(), true);
    run();
}

void HttpClient::post(const char* url, const ByteArray& body, ByteArray& out)
{
    prepare("POST", url, false, &out);
    preparePost(body.data(), body.size(), false);
    run();
}

void HttpClient::setProxy(const char* host, int port, int type, const char* user, const char* password,
                          const char* domain)
{
    // Unchanged settings return early, which keeps the open connection and the remembered
    // authorization.
    if (type == m_proxyType && same(m_proxyHost, host) && port == m_proxyPort && same(m_proxyUser, user)
        && same(m_proxyPassword, password) && same(m_proxyDomain, domain))
        return;
    m_proxyType = type;
    m_proxyHost = host;
    m_proxyPort = port;
    m_proxyUser = user;
    m_proxyPassword = password;
    m_proxyDomain = domain;
    // The authorization and the connection were made with the old settings and must not serve the
    // new ones.
    m_proxyAuthorization.clear();
    m_proxyClient.authorization.clear();
    close();
}

void HttpClient::setProxy(const SocketAddress& address, int type, const char* user, const char* password,
                          const char* domain)
{
    // The raw address holds its port in network byte order.
    setProxy(address.getHostAddress().c_str(), ntohs(address.raw().sin_port), type, user, password, domain);
}

// An empty value removes the header. Changes count from the next request, because prepare copies
// these headers into it.
void HttpClient::setHeader(const char* name, const char* value)
{
    if (!name || !*name)
        return;
    if (!value || !*value)
        m_extraHeaders.remove(name);
    else
        m_extraHeaders[name] = value;
}

void HttpClient::close()
{
    int d = m_connection.getDescriptor();
    // 0 and -1 both stand for no socket, so closing twice does nothing the second time.
    if (d != 0 && d != -1)
        SocketSystem::close(d);
    m_connection.setDescriptor(0);
}

void HttpClient::closeConnection()
{
    close();
}

// -1 when the timeout is negative and so means no limit, 0 once the deadline has passed. A timeout
// of 3000000 seconds is 3000000000 ms, more than an int holds, hence the cap.
int HttpClient::timeLeft() const
{
    if (m_timeout < 0)
        return -1;
    int64_t left = m_deadline - System::currentTimeMillis();
    if (left <= 0)
        return 0;
    return left > INT_MAX ? INT_MAX : (int)left;
}

bool HttpClient::viaWebProxy() const
{
    return m_proxyType == PROXY_WEB && !m_proxyHost.isEmpty() && m_proxyPort != 0;
}

// The order matters: the method and URL must be set before digestValue hashes them and before
// applyCookies looks up the cookies, and the caller's own headers follow the cookies.
void HttpClient::prepare(const char* method, const char* url, bool streamMode, ByteArray* out)
{
    m_request.reset();
    m_proxySchemeTried = 0;
    m_streamMode = streamMode;
    m_output = out;
    m_redirects = 0;
    m_request.setMethod(method);
    m_request.setUrl(url);
    m_request.setVersion("HTTP/1.1");
    m_request.setAbsoluteForm(m_proxyType == PROXY_WEB);
    // The authorization kept from the last 200 answer is used up here and cleared; exchange stores
    // it again when this request succeeds too.
    if (!m_proxyAuthorization.isEmpty()) {
        // A Digest answer is made anew for this request's method and path with the next nc; an
        // NTLM answer belongs to its handshake's connection, which stays authenticated without it.
        if (m_proxyAuthorization.startsWith("Digest ") && m_digestRemembered)
            m_request.headers()["Proxy-Authorization"] = digestValue();
        else if (!m_proxyAuthorization.startsWith("NTLM "))
            m_request.headers()["Proxy-Authorization"] = m_proxyAuthorization;
        m_proxyAuthorization.clear();
    }
    applyCookies();
    for (int i = 0; i < m_extraHeaders.size(); ++i)
        m_request.setHeader(m_extraHeaders.at(i).name().c_str(), m_extraHeaders.at(i).text().c_str());
    if (m_keepAlive) {
        m_request.headers()["Connection"] = "Keep-Alive";
        if (m_proxyType == PROXY_WEB)
            m_request.headers()["Proxy-Connection"] = "Keep-Alive";
    }
    // Widened before multiplying, as an int product would overflow from 2147484 seconds on.
    m_deadline = System::currentTimeMillis() + (int64_t)m_timeout * 1000;
}

void HttpClient::preparePost(const char* body, int length, bool form)
{
    if (form)
        m_request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    m_request.setBody(body, length);
}

// Each round of exchange is one request and its answer. The loop ends when exchange returns true
// or an exception leaves it.
void HttpClient::run()
{
    while (!exchange()) {
    }
}

bool HttpClient::exchange()
{
    send();
    readAnswer();
    int status = m_response.statusCode();
    if (status == 200) {
        // Taken from the request as it was sent, so only credentials that led to a 200 are kept
        // for the next one.
        m_proxyAuthorization = m_request.headers().get("Proxy-Authorization").text();
        m_digestRemembered = m_proxyAuthorization.startsWith("Digest ");
        return true;
    }
    // 307 and 308 are not followed; they end in BadResponseException below.
    if (status >= 301 && status <= 303) {
        followRedirect();
        return false;
    }
    if (status == 401)
        throw AuthenticationRequiredException();
    if (status == 407) {
        // The scheme methods ask for another round by throwing. A plain return comes only from the
        // nested NTLM exchange, where true ends the inner run and leaves the challenge in
        // m_response.
        try {
            authenticateProxy();
        } catch (ReprocessRequestProxyAuthentication&) {
            return false;
        }
        return true;
    }
    throw BadResponseException();
}

void HttpClient::send()
{
    if (m_connection.getDescriptor() != 0) {
        bool dead;
        try {
            // Data waiting, or the peer's close, both make a connection unusable.
            dead = SocketSystem::waitReadable(m_connection.getDescriptor(), 0);
        } catch (SocketException&) {
            dead = true;
        }
        // What is left of a body the caller did not read to its end would be taken for the next answer.
        if (m_bodyStream.remaining() != 0)
            dead = true;
        // A connection to a web proxy serves any target; another one serves only the host and port
        // it was made for.
        bool reusable = !dead
                        && (viaWebProxy()
                            || (m_request.host() == m_connectedHost && m_request.port() == m_connectedPort));
        if (!reusable)
            closeConnection();
    }
    if (m_connection.getDescriptor() == 0)
        connect();
    // Done for a reused connection too, so that the body state of the last answer is gone before
    // the next is read.
    attachStreams();
    if (!viaWebProxy()) {
        // Without a web proxy this header would reach the target server. It is removed after
        // connecting, since connecting may change the proxy type, and remove is repeated until it
        // finds no more.
        while (m_request.headers().remove("Proxy-Authorization")) {
        }
    }
    m_request.toBytes(m_requestBytes);
    try {
        // A kept connection can break between the check above and this write, so a socket error
        // gets one new connection and one more try. A timeout is passed on at once, and so is a
        // failure of the second try.
        sendRequestBytes();
    } catch (TimeoutException&) {
        closeConnection();
        throw;
    } catch (SocketException&) {
        connect();
        attachStreams();
        sendRequestBytes();
    }
}

void HttpClient::sendRequestBytes()
{
    int length = m_requestBytes.size();
    int sent = SocketSystem::send(m_connection.getDescriptor(), m_requestBytes.data(), length, timeLeft());
    if (sent < length)
        throw TimeoutException(ETIMEDOUT);
}

void HttpClient::connect()
{
    closeConnection();
    // Forgotten first and set again only after success, so a failed attempt leaves no target that
    // send could take for a live connection.
    m_connectedHost.clear();
    m_connectedPort = 0;
    String host = m_request.host();
    int port = m_request.port();
    if (viaWebProxy()) {
        host = m_proxyHost;
        port = m_proxyPort;
    }
    try {
        m_connection.create();
        if (m_proxyType == PROXY_WEB) {
            try {
                SocketAddress address(host.c_str(), port);
                SocketSystem::connect(m_connection.getDescriptor(), address, timeLeft());
            } catch (SocketException&) {
                // Tells the caller that the proxy, not the target, could not be reached.
                throw ProxyClient::ProxyException();
            }
        } else {
            // Every type but PROXY_WEB comes here, also the initial 0, and leaves the connecting
            // to m_proxyClient.
            connectThroughProxy(host, port, timeLeft());
        }
    } catch (...) {
        closeConnection();
        throw;
    }
    // Through a web proxy these name the proxy, not the target.
    m_connectedHost = host;
    m_connectedPort = port;
}

void HttpClient::connectThroughProxy(const String& host, int port, int timeLeftMs)
{
    m_proxyClient.user = m_proxyUser;
    m_proxyClient.password = m_proxyPassword;
    m_proxyClient.domain = m_proxyDomain;
    m_proxyClient.timeout = timeLeftMs;
    m_proxyClient.connect(m_connection, host.c_str(), port, m_proxyHost.c_str(), m_proxyPort, m_proxyType);
    // The type that worked is kept, so that automatic mode does not probe again for every connection.
    m_proxyType = m_proxyClient.type;
    m_proxyHost = m_proxyClient.proxyHost;
    m_proxyPort = m_proxyClient.proxyPort;
}

void HttpClient::authenticateProxy()
{
    // Each 407 answer starts the time limit again, so the rounds of authentication do not share
    // one deadline.
    m_deadline = System::currentTimeMillis() + (int64_t)m_timeout * 1000;
    String challenge;
    switch (ProxyClient::chooseScheme(m_response, challenge)) {
    case ProxyClient::SCHEME_NTLM:
        authenticateNtlm();
        break;
    case ProxyClient::SCHEME_DIGEST:
        authenticateDigest(challenge);
        break;
    case ProxyClient::SCHEME_BASIC:
        authenticateBasic();
        break;
    default:
        throw ProxyClient::ProxyUnknownAuthenticationRequiredException();
    }
}

void HttpClient::authenticateBasic()
{
    // A second 407 after this scheme was tried means the credentials were refused; repeating them
    // would only loop. prepare clears the mark for the next request.
    if (m_proxySchemeTried == ProxyClient::SCHEME_BASIC || m_proxyUser.isEmpty())
        throw ProxyClient::ProxyBasicAuthenticationRequiredException();
    m_proxySchemeTried = ProxyClient::SCHEME_BASIC;
    m_request.headers()["Proxy-Authorization"] = ProxyClient::basicValue(m_proxyUser.c_str(), m_proxyPassword.c_str());
    throw ReprocessRequestProxyAuthentication();
}

void HttpClient::authenticateDigest(const String& challenge)
{
    if (m_proxySchemeTried == ProxyClient::SCHEME_DIGEST || m_proxyUser.isEmpty())
        throw ProxyClient::ProxyDigestAuthenticationRequiredException();
    m_proxySchemeTried = ProxyClient::SCHEME_DIGEST;
    m_digest.setChallenge(challenge.c_str());
    // The remembered answer belonged to an earlier challenge. exchange sets this again once an
    // answer to the new one has led to a 200.
    m_digestRemembered = false;
    if (!m_digest.isSupported()) {
        // No answer exists for it; an empty one would only be refused.
        m_proxyClient.errorText = "Digest HTTP Proxy Authentication: unsupported algorithm";
        throw ProxyClient::ProxyException();
    }
    m_request.headers()["Proxy-Authorization"] = digestValue();
    throw ReprocessRequestProxyAuthentication();
}

// The answer covers the method and path, so it must be made again whenever either changes.
String HttpClient::digestValue()
{
    return m_digest.answer(m_proxyUser.c_str(), m_proxyPassword.c_str(), m_request.method().c_str(),
                           m_request.path().c_str(), false);
}

void HttpClient::authenticateNtlm()
{
    if (m_proxySchemeTried == ProxyClient::SCHEME_NTLM) {
        // The answer to the type-1 request ends the nested exchange; one to the type-3 request
        // means the credentials were refused.
        if (m_ntlmNested)
            return;
        throw ProxyClient::ProxyNTLMAuthenticationRequiredException();
    }
    if (m_proxyUser.isEmpty())
        throw ProxyClient::ProxyNTLMAuthenticationRequiredException();
    m_proxySchemeTried = ProxyClient::SCHEME_NTLM;
    // NTLM authenticates the connection rather than the request, so all its steps must travel over
    // the same one.
    m_request.headers()["Proxy-Connection"] = "Keep-Alive";
    m_request.headers()["Connection"] = "Keep-Alive";
    m_request.headers()["Proxy-Authorization"] =
        ProxyClient::ntlmNegotiateValue(m_proxyUser.c_str(), m_proxyDomain.c_str());
    // The inner run sends the negotiate message. Its 407 comes back into this method, which
    // returns at the top because of this flag, and the inner run ends with the challenge in
    // m_response.
    m_ntlmNested = true;
    try {
        run();
    } catch (...) {
        // Cleared on failure as well, or a later refusal would be taken for the expected
        // challenge.
        m_ntlmNested = false;
        throw;
    }
    m_ntlmNested = false;
    String challenge;
    String value;
    if (m_response.statusCode() != 407 || ProxyClient::chooseScheme(m_response, challenge) != ProxyClient::SCHEME_NTLM
        || !ProxyClient::ntlmAuthenticateValue(challenge, m_proxyUser.c_str(), m_proxyPassword.c_str(), value))
        throw ProxyClient::ProxyAuthenticationFailedException();
    // The outer run sends this final message in its next round. m_proxySchemeTried stays set, so a
    // 407 to it counts as a refusal.
    m_request.headers()["Proxy-Authorization"] = value;
    throw ReprocessRequestProxyAuthentication();
}

void HttpClient::attachStreams()
{
    // The streams are layered: the socket feeds the buffered stream, which gives readHead its
    // input, and the body stream reads on from the same buffer, so body bytes that arrived with
    // the head are not lost.
    m_socketStream.setSocket(m_connection);
    m_socketStream.setTimeout(100);
    m_bufferedStream.setInputStream(&m_socketStream);
    m_bufferedStream.setMaxLineSize(1000);
    m_bodyStream.setSource(&m_bufferedStream);
    m_bodyStream.setRemaining(0);
    m_bodyStream.setTimeout(-1);
}

void HttpClient::readAnswer()
{
    m_response.reset();
    int left = timeLeft();
    m_bufferedStream.setTimeout(left);
    m_response.setTimeout(left);
    bool chunked = false;
    // -1 means that no length is known and the body runs to the end of the connection, unless it
    // is chunked.
    int length = -1;
    try {
        m_response.readHead(m_bufferedStream);
        int index = m_response.headers().indexOf("Transfer-Encoding", 0);
        if (index >= 0) {
            String coding(m_response.headers().at(index).text());
            coding.trim();
            // Only the chunked framing is undone; a body in any other coding is refused.
            if (!equalsIgnoreCase(coding.c_str(), "chunked") && !equalsIgnoreCase(coding.c_str(), "identity"))
                throw HttpException();
            chunked = equalsIgnoreCase(coding.c_str(), "chunked");
        }
        int status = m_response.statusCode();
        // Such answers have no body, whatever length they state; waiting for one would hang until
        // the deadline.
        if ((status >= 100 && status < 200) || status == 204 || status == 304)
            length = 0;
        else if (!chunked && m_response.hasContentLength())
            length = m_response.contentLength();
    } catch (...) {
        // After a failed head it is unknown where the next answer would start, so the connection
        // cannot be kept.
        closeConnection();
        throw;
    }

    // HTTP/1.1 keeps the connection unless told otherwise, other versions close it. The Connection
    // header overrides that, and from a web proxy Proxy-Connection has the last word: HTTP/1.0
    // with "keep-alive" is kept.
    bool keep = m_response.version() == "HTTP/1.1";
    String connection(m_response.headers().get("Connection").text());
    if (equalsIgnoreCase(connection.c_str(), "keep-alive"))
        keep = true;
    else if (equalsIgnoreCase(connection.c_str(), "close"))
        keep = false;
    if (m_proxyType == PROXY_WEB) {
        String proxyConnection(m_response.headers().get("Proxy-Connection").text());
        if (equalsIgnoreCase(proxyConnection.c_str(), "keep-alive"))
            keep = true;
        else if (equalsIgnoreCase(proxyConnection.c_str(), "close"))
            keep = false;
    }
    // A body that ends with the connection leaves nothing to reuse.
    if (length < 0 && !chunked)
        keep = false;

    if (chunked)
        m_bodyStream.setChunked();
    else
        m_bodyStream.setRemaining(length);
    // In stream mode a 200 returns below before this method's own close, so the stream is given
    // the decision along with the connection.
    m_bodyStream.setConnection(keep, &m_connection);

    // Before a redirect is followed, so that its cookies can go with the next request.
    storeCookies();
    if (m_streamMode && m_response.statusCode() == 200)
        return;
    // In stream mode the body of another status is read and dropped, which leaves a kept
    // connection at the start of the next answer. Otherwise it goes to the caller's array, which
    // thus also holds the body of a refused request.
    readBody(m_streamMode ? m_discarded : *m_output);
    if (!keep)
        closeConnection();
}

void HttpClient::readBody(ByteArray& out)
{
    int length = m_bodyStream.remaining();
    out.setSize(0);
    try {
        if (length > MAX_BUFFERED_BODY)
            throw BodyTooLargeException();
        // Memory follows the bytes that arrive, not the announced length: 5000000 reserves 1048576
        // at first.
        if (length > 0)
            out.reserve(length < MAX_RESERVE ? length : MAX_RESERVE);
        for (;;) {
            // A server that never stops sending must not outlive the deadline.
            if (m_timeout >= 0 && timeLeft() == 0)
                throw TimeoutException(ETIMEDOUT);
            int ask = READ_BLOCK;
            if (length > 0) {
                // Once everything has arrived this is 0, and the loop runs until read reports the
                // end with a negative result.
                int missing = length - out.size();
                ask = missing < MAX_RESERVE ? missing : MAX_RESERVE;
            }
            // One byte past the bound is enough to tell an oversized body.
            ask = std::min(ask, MAX_BUFFERED_BODY + 1 - out.size());
            out.reserveForAppend(ask);
            int size = out.size();
            // The array is grown to give read room and then cut back to what came. A result of 0
            // adds nothing and goes round again, past the deadline check.
            out.setSize(size + ask);
            int got = m_bodyStream.read(out.data() + size, ask, timeLeft());
            out.setSize(size + (got > 0 ? got : 0));
            if (out.size() > MAX_BUFFERED_BODY)
                throw BodyTooLargeException();
            if (got < 0)
                break;
        }
    } catch (TimeoutException&) {
        closeConnection();
        // Thrown anew, so the caller sees ETIMEDOUT whichever call ran out of time.
        throw TimeoutException(ETIMEDOUT);
    } catch (...) {
        closeConnection();
        throw;
    }
}

void HttpClient::followRedirect()
{
    String location(m_response.headers().get("Location").text());
    location.trim();
    if (location.isEmpty())
        throw RedirectNotFollowedException();
    String absolute;
    String scheme = leadingScheme(location);
    if (!scheme.isEmpty()) {
        if (!equalsIgnoreCase(scheme.c_str(), "http") || location.mid(scheme.length() + 1, 2) != "//")
            throw RedirectNotFollowedException();
        absolute = location;
    } else if (location.startsWith("//")) {
        absolute = "http:";
        absolute.append(location);
    } else {
        if (location[0] != '/') {
            String directory(m_request.path());
            // The query goes first because it may hold slashes: with "/a/b?x=/1" and location "c"
            // the path is cut to "/a/b", then to "/a/", giving "/a/c".
            int end = directory.indexOfAny("?#");
            if (end >= 0)
                directory.setLength(end);
            int slash = directory.lastIndexOf("/");
            if (slash >= 0)
                directory.setLength(slash + 1);
            location = directory + location;
        }
        absolute = "http://";
        absolute.append(m_request.host());
        if (m_request.port() != 80) {
            absolute.append(':');
            absolute.append(String::fromInt(m_request.port()));
        }
        absolute.append(location);
    }
    // Counted before the next request, so exactly MAX_REDIRECTS are followed and the one after
    // throws.
    if (++m_redirects > MAX_REDIRECTS)
        throw TooManyRedirectsException();
    m_request.setUrl(absolute.c_str());
    // The cookies are chosen again for the new URL. applyCookies also removes a Cookie header the
    // caller set, so that one is put back below.
    applyCookies();
    for (int i = 0; i < m_extraHeaders.size(); ++i) {
        if (m_extraHeaders.at(i).name() == "Cookie")
            m_request.setHeader("Cookie", m_extraHeaders.at(i).text().c_str());
    }
}

void HttpClient::storeCookies()
{
    if (!m_cookiesEnabled)
        return;
    // The request still names the host that sent this answer, as followRedirect changes the URL
    // only later.
    String host = m_request.host();
    const HttpHeaders& headers = m_response.headers();
    // An answer may carry several such headers, one cookie each; the search resumes behind the
    // last one found.
    for (int i = headers.indexOf("set-cookie", 0); i >= 0; i = headers.indexOf("set-cookie", i + 1))
        m_cookies.store(headers.at(i).text().c_str(), host.c_str(), m_request.port());
}

void HttpClient::applyCookies()
{
    // Removed even when cookies are off or none fit, so nothing chosen for the previous URL stays
    // in the request.
    m_request.headers().remove("Cookie");
    if (!m_cookiesEnabled)
        return;
    String text = m_cookies.headerFor(m_request.url().c_str());
    if (!text.isEmpty())
        m_request.headers()["Cookie"] = text;
}
