/*
 * Runs the tunnel's cycle: run() accepts local connections, then step() takes new settings, moves
 * each connection on, opens targets, posts the queued records as one body and hands the reply's
 * records back. Connections add to m_queue during a cycle and relayQueue() empties it. Both kinds
 * of POST share m_http and m_reply, so a reply must be used up before the next post(). A failed
 * relay closes the relaying connections through failCycle(), and removeClosed() deletes them at
 * the end of the step.
 */
#include "TcpHttpProxyN.h"

#include "base/SocketSystem.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/socket.h>

#include <cstdlib>

namespace {

uint32_t readBigEndian(const char* p)
{
    // Plain char may be signed, and a byte of 0x80 or more would then spoil the higher bits. The
    // bytes 0, 0, 1, 2 give 258.
    const unsigned char* u = (const unsigned char*)p;
    return ((uint32_t)u[0] << 24) | ((uint32_t)u[1] << 16) | ((uint32_t)u[2] << 8) | u[3];
}

void appendBigEndian(ByteArray& out, uint32_t value)
{
    char bytes[4] = {(char)(value >> 24), (char)(value >> 16), (char)(value >> 8), (char)value};
    out.append(bytes, 4);
}

// A missing host, a port out of range and a failed look-up all give the empty address, which makes
// takeSettings() leave the HTTP client's proxy alone.
SocketAddress resolveProxy(const char* host, int port)
{
    if (!host || !*host || port <= 0 || port > 65535)
        return SocketAddress();
    try {
        return SocketAddress(host, port);
    } catch (Exception&) {
        return SocketAddress();
    }
}

bool sameAddress(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_family == b.sin_family && a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

} // namespace

TcpHttpProxyN::TcpHttpProxyN(int requestTimeout)
    : m_running(true), m_localHost("127.0.0.1"), m_localPort(0), m_stagedVersion(0), m_version(0)
{
    // Every relaying connection queues a record each cycle.
    m_connections.setGrowBy(10);
    m_queue.setGrowBy(100);
    m_http.setTimeout(requestTimeout);
    m_http.setKeepAlive(true);
    m_http.setHeader("Pragma", "no-cache");
    m_http.setHeader("Content-Type", "application/octet-stream");
    try {
        listen();
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the listener is
        // closed here.
        m_listenSocket.close();
        throw;
    }
}

TcpHttpProxyN::~TcpHttpProxyN()
{
    m_running.store(false);
    // Cuts the cycle's sleep short; a POST in progress still runs to its end.
    interrupt();
    // The thread must have ended before the lines below: it uses the listener, the client, the
    // connections and the queue without a lock.
    stop(true);
    m_listenSocket.close();
    m_http.close();
    for (int i = 0; i < m_connections.size(); ++i)
        delete m_connections[i];
    for (int i = 0; i < m_queue.size(); ++i)
        delete m_queue[i];
}

void TcpHttpProxyN::listen()
{
    m_listenSocket.create();
    // m_localPort is 0, so the system picks a free port; getSockName() has to follow the bind to
    // learn which one.
    SocketSystem::bind(m_listenSocket.getDescriptor(), SocketAddress(m_localHost.c_str(), m_localPort));
    SocketSystem::listen(m_listenSocket.getDescriptor(), BACKLOG);
    m_listenSocket.setTimeout(0);
    m_localAddress = SocketSystem::getSockName(m_listenSocket.getDescriptor());
}

int TcpHttpProxyN::getLocalPort() const
{
    return ntohs(m_localAddress.raw().sin_port);
}

// Replaces the proxy address alone; the user, password, domain and URL staged earlier stay.
void TcpHttpProxyN::setProxy(const char* host, int port)
{
    SocketAddress address = resolveProxy(host, port);
    ScopedLock<Lock> hold(m_settingsLock);
    m_staged.proxyAddress = address;
    ++m_stagedVersion;
}

void TcpHttpProxyN::configure(const char* proxyHost, int proxyPort, const char* user, const char* password,
                              const char* domain, const char* tunnelUrl)
{
    // Resolved before taking the lock: a slow name look-up must not hold up the tunnel thread.
    SocketAddress address = resolveProxy(proxyHost, proxyPort);
    ScopedLock<Lock> hold(m_settingsLock);
    m_staged.proxyAddress = address;
    m_staged.user = user;
    m_staged.password = password;
    m_staged.domain = domain;
    m_staged.tunnelUrl = tunnelUrl;
    ++m_stagedVersion;
}

void TcpHttpProxyN::takeSettings()
{
    {
        ScopedLock<Lock> hold(m_settingsLock);
        // Several changes between two cycles arrive as one copy, the latest.
        if (m_stagedVersion == m_version)
            return;
        m_settings = m_staged;
        m_version = m_stagedVersion;
    }
    if (m_settings.proxyAddress.raw().sin_port != 0)
        m_http.setProxy(m_settings.proxyAddress, HttpClient::PROXY_WEB, m_settings.user.c_str(),
                        m_settings.password.c_str(), m_settings.domain.c_str());
}

void TcpHttpProxyN::run()
{
    while (m_running.load() && !isStopRequested()) {
        acceptConnections();
        step();
        // A pause between rounds, not a period: the time the POSTs take comes on top.
        Thread::sleep(CYCLE_MS);
    }
}

void TcpHttpProxyN::acceptConnections()
{
    for (;;) {
        Socket accepted;
        SocketAddress peer;
        if (!m_listenSocket.accept(accepted, peer))
            return;
        if (!isOwnConnection(accepted.getDescriptor())) {
            accepted.close();
            TcpHttpConnection::report("WARNING>Refused a local connection from outside this process.");
            continue;
        }
        m_connections.add(new TcpHttpConnection(accepted.getDescriptor(), &m_queue));
    }
}

// Looks for the client's end among this process's descriptors. With the peer on port 40000 and the
// listener on 50000, some descriptor must have local port 40000 and remote port 50000. Failures,
// such as /proc not opening, count as not own.
bool TcpHttpProxyN::isOwnConnection(int descriptor) const
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (getpeername(descriptor, (sockaddr*)&peer, &length) != 0 || length != sizeof peer)
        return false;
    DIR* directory = opendir("/proc/self/fd");
    if (!directory)
        return false;
    bool own = false;
    while (dirent* entry = readdir(directory)) {
        char* end = nullptr;
        long d = std::strtol(entry->d_name, &end, 10);
        // Skips the names "." and "..", the accepted socket itself and the directory being read.
        if (end == entry->d_name || *end != 0 || d == descriptor || d == dirfd(directory))
            continue;
        sockaddr_in local{};
        length = sizeof local;
        // Descriptors that are not sockets fail here, and IPv6 sockets return a longer address;
        // both are passed over.
        if (getsockname((int)d, (sockaddr*)&local, &length) != 0 || length != sizeof local
            || !sameAddress(local, peer))
            continue;
        // The local address alone proves too little, since TCP allows it to be used towards
        // several remotes; the far end must be the listener.
        sockaddr_in remote{};
        length = sizeof remote;
        if (getpeername((int)d, (sockaddr*)&remote, &length) == 0 && length == sizeof remote
            && sameAddress(remote, m_localAddress.raw())) {
            own = true;
            break;
        }
    }
    closedir(directory);
    return own;
}

void TcpHttpProxyN::step()
{
    takeSettings();
    // Closed-records may outlive their connections; they still go out.
    if (m_connections.isEmpty() && m_queue.isEmpty()) {
        m_http.close();
        return;
    }
    for (int i = 0; i < m_connections.size(); ++i) {
        TcpHttpConnection* connection = m_connections[i];
        connection->step();
        // The open request goes out in the cycle that completed the CONNECT, so early bytes still
        // join this cycle's relay. The POST blocks, and the other connections wait for it.
        if (connection->state() == TcpHttpConnection::OPENING)
            processWaitingAck(*connection);
    }
    relayQueue();
    removeClosed();
}

// Host "box" and port 443 add "?host=box&port=443"; an empty host and port 0 leave the URL as it
// is.
String TcpHttpProxyN::buildUrl(const String& tunnelUrl, const String& host, int port)
{
    String url(tunnelUrl);
    if (!host.isEmpty()) {
        url.append("?host=<host>");
        url.replace("<host>", host.c_str());
    }
    if (port != 0) {
        url.append("&port=<port>");
        url.replace("<port>", String::fromInt(port).c_str());
    }
    return url;
}

int TcpHttpProxyN::post(const char* url, int kind)
{
    m_reply.setSize(0);
    try {
        m_http.post(url, kind == 0 ? m_openBody : m_relayBody, m_reply);
        return 200;
    } catch (HttpClient::BadResponseException&) {
        // Thrown only once this exchange's answer has been read.
        m_reply.setSize(0);
        int status = m_http.response().statusCode();
        // A bad response can still carry status 200; returning 0 keeps callers from taking it for
        // success.
        return status == 200 ? 0 : status;
    } catch (Exception&) {
        // The client's status and body still belong to an earlier exchange.
        m_reply.setSize(0);
        return 0;
    }
}

void TcpHttpProxyN::processWaitingAck(TcpHttpConnection& connection)
{
    String url = buildUrl(m_settings.tunnelUrl, connection.host(), connection.port());
    int status = post(url.c_str(), 0);
    if (status != 200) {
        connection.refused(status != 0 ? status : NO_REPLY_STATUS);
        TcpHttpConnection::report("WARNING>Bad response in processWaitingAck, stop the tunnel.");
        return;
    }
    String id(m_reply.data(), m_reply.size());
    connection.opened(id.toInt32());
    TcpHttpConnection::report("INFO>Created tunnel successfully.");
}

// Five data bytes for tunnel 7 become 14: kind 1, id 0 0 0 7, length 0 0 0 5, then the data.
void TcpHttpProxyN::appendRecord(const TcpHttpChunk& chunk)
{
    char kind = (char)chunk.kind;
    m_relayBody.append(&kind, 1);
    appendBigEndian(m_relayBody, (uint32_t)chunk.id);
    appendBigEndian(m_relayBody, (uint32_t)chunk.data.size());
    m_relayBody.append(chunk.data.data(), chunk.data.size());
}

void TcpHttpProxyN::relayQueue()
{
    m_relayBody.setSize(0);
    // One growth for the whole body, however many records it carries.
    long long total = 0;
    // Records of 100 and 0 bytes need 118, as each adds its nine-byte head.
    for (int i = 0; i < m_queue.size(); ++i)
        total += RECORD_HEAD + m_queue[i]->data.size();
    if (total <= 0x7fffffff)
        m_relayBody.reserve((int)total);
    for (int i = 0; i < m_queue.size(); ++i) {
        appendRecord(*m_queue[i]);
        delete m_queue[i];
    }
    // Emptied before the POST, so closed-records added by failures below wait for the next cycle.
    // Nothing is kept for a retry.
    m_queue.setSize(0);

    int status = post(m_settings.tunnelUrl.c_str(), 1);
    if (status != 200) {
        TcpHttpConnection::report("WARNING>Bad response (%d) in RelayQueue.\n", status);
        failCycle();
        return;
    }
    // Checked as a whole before anything is delivered, so the loop below needs no bounds checks
    // and its int cast of length cannot go negative.
    if (!replyIsWellFormed()) {
        TcpHttpConnection::report("WARNING>Malformed reply in RelayQueue.");
        failCycle();
        return;
    }
    const char* reply = m_reply.data();
    for (int at = 0; at < m_reply.size();) {
        int kind = (unsigned char)reply[at];
        int32_t id = (int32_t)readBigEndian(reply + at + 1);
        int length = (int)readBigEndian(reply + at + 5);
        at += RECORD_HEAD;
        TcpHttpConnection* connection = findConnection(id);
        if (connection) {
            if (kind == TcpHttpChunk::CLOSED)
                TcpHttpConnection::report("WARNING>Server reported that Tunnel %d is closed.\n", id);
            // A closing record may carry the last data, so that is handed over before the drain
            // begins. If send() fails, closedByService() finds the state CLOSED and returns.
            connection->send(reply + at, length);
            if (kind == TcpHttpChunk::CLOSED)
                connection->closedByService();
        }
        // Records for an unknown id are stepped over by their length.
        at += length;
    }
}

// An empty reply passes. In 20 bytes, a record of length 5 ends at 14, and the 6 left cannot hold
// a head, so the reply is refused.
bool TcpHttpProxyN::replyIsWellFormed() const
{
    const char* reply = m_reply.data();
    int size = m_reply.size();
    for (int at = 0; at < size;) {
        if (size - at < RECORD_HEAD)
            return false;
        uint32_t length = readBigEndian(reply + at + 5);
        at += RECORD_HEAD;
        if (length > (uint32_t)(size - at))
            return false;
        at += (int)length;
    }
    return true;
}

// The closed-records that abort() queues go out with the next relay, after the connections
// themselves are deleted.
void TcpHttpProxyN::failCycle()
{
    // The lost reply may have carried bytes of any relaying connection; going on would leave a gap.
    for (int i = 0; i < m_connections.size(); ++i)
        m_connections[i]->abort();
}

TcpHttpConnection* TcpHttpProxyN::findConnection(int32_t id)
{
    for (int i = 0; i < m_connections.size(); ++i) {
        // m_id is 0 until the tunnel opens, so the id alone could match a connection still reading
        // its request.
        if (m_connections[i]->id() == id && m_connections[i]->isRelaying())
            return m_connections[i];
    }
    return nullptr;
}

void TcpHttpProxyN::removeClosed()
{
    for (int i = 0; i < m_connections.size();) {
        if (m_connections[i]->state() != TcpHttpConnection::CLOSED) {
            ++i;
            continue;
        }
        delete m_connections[i];
        // The last entry fills the gap, and i stays so that it is checked too. With four entries
        // and entry 1 closed, entry 3 moves to 1 and the size becomes 3.
        int last = m_connections.size() - 1;
        m_connections[i] = m_connections[last];
        m_connections.setSize(last);
    }
}
