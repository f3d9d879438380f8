#include "HttpClient.h"

#include "base/SocketAddress.h"
#include "base/SocketSystem.h"
#include "base/System.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>

namespace {

// Neither a peer's Content-Length nor a single read makes us allocate more than this ahead.
const int MAX_RESERVE = 1 << 20;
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

HttpClient::HttpClient()
    : m_timeout(60), m_deadline(0), m_proxyType(0), m_proxyPort(0), m_proxySchemeTried(0),
      m_keepAlive(true), m_connectedPort(0), m_output(nullptr), m_cookiesEnabled(false),
      m_streamMode(false), m_redirects(0)
{
}

HttpClient::~HttpClient()
{
    close();
}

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
    if (type == m_proxyType && same(m_proxyHost, host) && port == m_proxyPort && same(m_proxyUser, user)
        && same(m_proxyPassword, password) && same(m_proxyDomain, domain))
        return;
    m_proxyType = type;
    m_proxyHost = host;
    m_proxyPort = port;
    m_proxyUser = user;
    m_proxyPassword = password;
    m_proxyDomain = domain;
    m_proxyAuthorization.clear();
    close();
}

void HttpClient::setProxy(const SocketAddress& address, int type, const char* user, const char* password,
                          const char* domain)
{
    setProxy(address.getHostAddress().c_str(), ntohs(address.raw().sin_port), type, user, password, domain);
}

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
    if (d != 0 && d != -1)
        SocketSystem::close(d);
    m_connection.setDescriptor(0);
}

void HttpClient::closeConnection()
{
    close();
}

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
    if (!m_proxyAuthorization.isEmpty()) {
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
    m_deadline = System::currentTimeMillis() + (int64_t)m_timeout * 1000;
}

void HttpClient::preparePost(const char* body, int length, bool form)
{
    if (form)
        m_request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    m_request.setBody(body, length);
}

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
        m_proxyAuthorization = m_request.headers().get("Proxy-Authorization").text();
        return true;
    }
    if (status >= 301 && status <= 303) {
        followRedirect();
        return false;
    }
    if (status == 401)
        throw AuthenticationRequiredException();
    if (status == 407) {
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
        bool reusable = !dead
                        && (viaWebProxy()
                            || (m_request.host() == m_connectedHost && m_request.port() == m_connectedPort));
        if (!reusable)
            closeConnection();
    }
    if (m_connection.getDescriptor() == 0)
        connect();
    attachStreams();
    if (!viaWebProxy()) {
        while (m_request.headers().remove("Proxy-Authorization")) {
        }
    }
    m_request.toBytes(m_requestBytes);
    try {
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
        if (m_proxyType == 0 || m_proxyType == PROXY_WEB) {
            // With the proxy client in place, failures on the way to a web proxy are reported as
            // its ProxyException; until then they pass as the socket layer raises them.
            SocketAddress address(host.c_str(), port);
            SocketSystem::connect(m_connection.getDescriptor(), address, timeLeft());
        } else {
            connectThroughProxy(host, port, timeLeft());
        }
    } catch (...) {
        closeConnection();
        throw;
    }
    m_connectedHost = host;
    m_connectedPort = port;
}

void HttpClient::connectThroughProxy(const String&, int, int)
{
    // ProxyClient::connect opens these connections; until it is there, no request leaves
    // around the proxy the owner configured.
    throw ConnectException(EPROTONOSUPPORT);
}

void HttpClient::authenticateProxy()
{
    // The Basic, Digest and NTLM answers to a web proxy's challenge go here; until then a 407
    // is a status without a rule.
    throw BadResponseException();
}

void HttpClient::attachStreams()
{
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
        if ((status >= 100 && status < 200) || status == 204 || status == 304)
            length = 0;
        else if (!chunked && m_response.hasContentLength())
            length = m_response.contentLength();
    } catch (...) {
        closeConnection();
        throw;
    }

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
    m_bodyStream.setConnection(keep, &m_connection);

    storeCookies();
    if (m_streamMode && m_response.statusCode() == 200)
        return;
    readBody(m_streamMode ? m_discarded : *m_output);
    if (!keep)
        closeConnection();
}

void HttpClient::readBody(ByteArray& out)
{
    int length = m_bodyStream.remaining();
    out.setSize(0);
    if (length > 0)
        out.reserve(length < MAX_RESERVE ? length : MAX_RESERVE);
    try {
        for (;;) {
            int ask = READ_BLOCK;
            if (length > 0) {
                int missing = length - out.size();
                ask = missing < MAX_RESERVE ? missing : MAX_RESERVE;
            }
            if (out.capacity() - out.size() < ask) {
                long long wanted = 2LL * ((long long)out.size() + ask);
                out.setCapacity(wanted > INT_MAX ? out.size() + ask : (int)wanted);
            }
            int size = out.size();
            out.setSize(size + ask);
            int got = m_bodyStream.read(out.data() + size, ask, timeLeft());
            out.setSize(size + (got > 0 ? got : 0));
            if (got < 0)
                break;
        }
    } catch (TimeoutException&) {
        closeConnection();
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
    if (++m_redirects > MAX_REDIRECTS)
        throw TooManyRedirectsException();
    m_request.setUrl(absolute.c_str());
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
    String host = m_request.host();
    const HttpHeaders& headers = m_response.headers();
    for (int i = headers.indexOf("set-cookie", 0); i >= 0; i = headers.indexOf("set-cookie", i + 1))
        m_cookies.store(headers.at(i).text().c_str(), host.c_str(), m_request.port());
}

void HttpClient::applyCookies()
{
    m_request.headers().remove("Cookie");
    if (!m_cookiesEnabled)
        return;
    String text = m_cookies.headerFor(m_request.url().c_str());
    if (!text.isEmpty())
        m_request.headers()["Cookie"] = text;
}
