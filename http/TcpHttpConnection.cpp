/*
 * Carries one local socket from its CONNECT request to its end, moved on by step() once per cycle.
 * checkForRequest() collects the request and leaves the target in m_host and m_port; the tunnel
 * then replies through opened() or refused(). While relaying, doRelay() turns socket reads into
 * queued records, and send() puts the service's bytes into m_waiting, which flush() empties as far
 * as the socket allows. Errors end in fail(), which sets the last state, CLOSED.
 */
#include "TcpHttpConnection.h"

#include "base/SocketSystem.h"
#include "base/System.h"

#include <cstdarg>
#include <cstdio>

namespace {

const char REQUEST_FAILED[] = "WARNING> SocketException in checkForRequest(), stop the tunnel.";
const char RELAY_FAILED[] = "WARNING> SocketException in doRelay, stop the tunnel.";
const char SEND_FAILED[] = "WARNING> SocketException in send(), stop the tunnel.";
const char TOO_MUCH_WAITING[] = "WARNING>Too many bytes wait for the local peer, stop the tunnel.";
const char DRAIN_EXPIRED[] = "WARNING>The local peer took no bytes in time, stop the tunnel.";

bool isHostByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
           || c == '_';
}

} // namespace

TcpHttpConnection::TcpHttpConnection(int descriptor, Array<TcpHttpChunk*>* queue)
    : m_id(0), m_port(0), m_queue(queue), m_state(READING_REQUEST), m_sentFront(0), m_closedByService(false),
      m_drainDeadline(0)
{
    // doRelay() writes straight into data(), so the buffer needs its full size before the first
    // read.
    m_receiveBuffer.setSize(RECEIVE_SIZE);
    m_socket.setDescriptor(descriptor);
    m_socket.setTimeout(0);
}

TcpHttpConnection::~TcpHttpConnection()
{
    m_socket.close();
}

void TcpHttpConnection::report(const char* format, ...)
{
    String line;
    va_list args;
    va_start(args, format);
    line.format(format, args);
    va_end(args);
    // Some callers end their format with a newline and some do not; one is added only where it is
    // missing.
    if (!line.endsWith("\n"))
        line.append('\n');
    std::fwrite(line.data(), 1, (size_t)line.length(), stdout);
    std::fflush(stdout);
}

// For "host:443" the colon is at 4, three digits follow, and value grows 4, 44, 443. host and port
// are written only on success.
bool TcpHttpConnection::parseTarget(const String& uri, String& host, uint16_t& port)
{
    // The host goes into the open request's URL as it is: only what a host name may hold passes.
    int colon = uri.indexOf(":");
    if (colon <= 0 || colon > MAX_HOST)
        return false;
    for (int i = 0; i < colon; ++i) {
        if (!isHostByte(uri[i]))
            return false;
    }
    // At most five digits keep value at 99999 or less, so it cannot overflow before the range
    // check.
    int digits = uri.length() - colon - 1;
    if (digits < 1 || digits > 5)
        return false;
    int value = 0;
    for (int i = colon + 1; i < uri.length(); ++i) {
        if (uri[i] < '0' || uri[i] > '9')
            return false;
        value = value * 10 + (uri[i] - '0');
    }
    if (value < 1 || value > 65535)
        return false;
    host = uri.left(colon);
    port = (uint16_t)value;
    return true;
}

void TcpHttpConnection::step()
{
    if (m_state == READING_REQUEST) {
        checkForRequest();
        return;
    }
    // Waiting bytes go first. When flush() returns false, fail() has already closed the
    // connection.
    if (m_state != RELAYING || !flush())
        return;
    if (m_closedByService) {
        if (waiting() == 0) {
            m_socket.close();
            m_state = CLOSED;
        } else if (System::currentTimeMillis() > m_drainDeadline) {
            fail(DRAIN_EXPIRED, false);
        }
    } else if (waiting() <= WAITING_HIGH) {
        doRelay();
    }
}

void TcpHttpConnection::checkForRequest()
{
    char buffer[REQUEST_READ_SIZE];
    int got = 0;
    int used = 0;
    try {
        got = SocketSystem::receive(m_socket.getDescriptor(), buffer, REQUEST_READ_SIZE, m_socket.getTimeout());
        while (used < got && !m_request.isComplete())
            used += m_request.feed(buffer + used, got - used);
    } catch (Exception&) {
        fail(REQUEST_FAILED, false);
        return;
    }
    // The request may arrive in pieces over several cycles; m_request keeps what it was fed so
    // far.
    if (!m_request.isComplete())
        return;
    if (m_request.method() != "CONNECT" || !parseTarget(m_request.uri(), m_host, m_port)) {
        fail(REQUEST_FAILED, false);
        return;
    }
    // A client may send its first bytes right behind the request.
    m_early.append(buffer + used, got - used);
    m_state = OPENING;
}

void TcpHttpConnection::doRelay()
{
    int got;
    try {
        got = SocketSystem::receive(m_socket.getDescriptor(), m_receiveBuffer.data(), RECEIVE_SIZE,
                                    m_socket.getTimeout());
    } catch (SocketException&) {
        fail(RELAY_FAILED, true);
        return;
    }
    queueRecord(TcpHttpChunk::DATA, m_receiveBuffer.data(), got);
}

void TcpHttpConnection::send(const char* data, int length)
{
    if (m_state != RELAYING || length <= 0)
        return;
    // Widened because length may be near the int limit, where adding the waiting bytes would
    // overflow. A closed-record is due only while the service has not closed the tunnel itself.
    if ((long long)waiting() + length > WAITING_MAX) {
        fail(TOO_MUCH_WAITING, !m_closedByService);
        return;
    }
    keep(data, length);
    flush();
}

void TcpHttpConnection::keep(const char* data, int length)
{
    m_waiting.reserveForAppend(length);
    m_waiting.append(data, length);
}

bool TcpHttpConnection::flush()
{
    if (waiting() == 0)
        return true;
    try {
        int sent = SocketSystem::send(m_socket.getDescriptor(), m_waiting.data() + m_sentFront, waiting(), 0);
        if (sent > 0)
            m_sentFront += sent;
        // With 100 bytes and 40 sent, the front of 40 is below the remaining 60 and nothing moves;
        // after 20 more, 60 outweighs 40 and those 40 bytes move to the start.
        if (m_sentFront == m_waiting.size()) {
            m_waiting.setSize(0);
            m_sentFront = 0;
        } else if (m_sentFront >= waiting()) {
            m_waiting.removeAt(0, m_sentFront);
            m_sentFront = 0;
        }
        return true;
    } catch (SocketException&) {
        fail(SEND_FAILED, !m_closedByService);
        return false;
    }
}

void TcpHttpConnection::opened(int32_t id)
{
    // The id and the state must be set before answer(): if its send fails, fail() queues a
    // closed-record only in RELAYING, and under this id.
    m_id = id;
    m_state = RELAYING;
    answer(200, "OK");
    // answer() may have closed the connection. Queuing the early bytes here puts them ahead of
    // anything doRelay() reads later, so the stream stays in order.
    if (m_state == RELAYING && !m_early.isEmpty()) {
        queueRecord(TcpHttpChunk::DATA, m_early.data(), m_early.size());
        m_early.removeAll();
    }
}

void TcpHttpConnection::refused(int status)
{
    answer(status, "Cannot Connect");
    m_socket.close();
    m_state = CLOSED;
}

void TcpHttpConnection::closedByService()
{
    if (m_state != RELAYING)
        return;
    m_closedByService = true;
    m_drainDeadline = System::currentTimeMillis() + DRAIN_MS;
    if (waiting() == 0) {
        m_socket.close();
        m_state = CLOSED;
    }
}

void TcpHttpConnection::abort()
{
    // A connection that is only draining is left alone: the service has sent its last bytes for
    // it, so a lost reply leaves no gap.
    if (isRelaying())
        fail(nullptr, true);
}

void TcpHttpConnection::answer(int status, const char* reason)
{
    String line;
    line.sprintf("HTTP/1.1 %d %s\r\n\r\n", status, reason);
    keep(line.data(), line.length());
    flush();
}

void TcpHttpConnection::fail(const char* message, bool tell)
{
    if (message)
        report("%s", message);
    m_socket.close();
    // Tested before m_state turns CLOSED; outside RELAYING there is no open tunnel to report.
    if (tell && m_state == RELAYING)
        queueRecord(TcpHttpChunk::CLOSED, nullptr, 0);
    m_state = CLOSED;
    m_waiting.removeAll();
    m_sentFront = 0;
}

void TcpHttpConnection::queueRecord(int kind, const char* data, int length)
{
    // The tunnel deletes the chunk, either after copying it into a relay body or in its
    // destructor.
    m_queue->add(new TcpHttpChunk(kind, m_id, data, length));
}
