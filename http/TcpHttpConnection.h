// One local connection accepted by the tunnel: it reads the CONNECT request, waits while the
// tunnel service opens the target, then relays. Owned and used by the tunnel thread only; every
// socket call polls without waiting, so one slow peer never holds up the others.
//
// Failures close this connection alone (state CLOSED, one line on standard output) and, once the
// service knows its id, queue a closed-record for it. Bytes for the local peer that its socket does
// not take at once wait here: above WAITING_HIGH the connection sends the service no record, so the
// service holds its bytes back; beyond WAITING_MAX it is closed rather than holding more.
#pragma once

#include "HttpReq.h"
#include "TcpHttpChunk.h"

#include "base/Array.h"
#include "base/Socket.h"
#include "base/String.h"

#include <cstdint>

class TcpHttpConnection {
public:
    enum State {
        READING_REQUEST = 1,
        OPENING = 2,
        RELAYING = 3,
        CLOSED = 4,
    };

    // Most bytes read from the local socket per cycle, and per read of the request.
    static constexpr int RECEIVE_SIZE = 102400;
    static constexpr int REQUEST_READ_SIZE = 600;
    static constexpr int WAITING_HIGH = 1 << 20;
    static constexpr int WAITING_MAX = 8 << 20;
    // How long bytes of a tunnel that the service closed may wait for the local peer.
    static constexpr int DRAIN_MS = 30000;
    // Longest target host name.
    static constexpr int MAX_HOST = 255;

    // Takes over the accepted descriptor; records go to queue (not owned).
    TcpHttpConnection(int descriptor, Array<TcpHttpChunk*>* queue);
    ~TcpHttpConnection();

    // One cycle: reads the request, or writes waiting bytes and then relays.
    void step();
    void checkForRequest();
    void doRelay();
    // Bytes from the service for the local peer, after any that still wait.
    void send(const char* data, int length);

    // The service opened the tunnel: answers 200 and queues the bytes that followed the request.
    void opened(int32_t id);
    // The service did not open it: answers status with "Cannot Connect" and closes.
    void refused(int status);
    // The service closed the tunnel: what waits for the local peer still goes out, then it closes.
    void closedByService();
    // The cycle that carried this connection's bytes failed: closes it, and tells the service.
    void abort();

    int32_t id() const { return m_id; }
    const String& host() const { return m_host; }
    uint16_t port() const { return m_port; }
    int state() const { return m_state; }
    // Relaying and still heard by the service.
    bool isRelaying() const { return m_state == RELAYING && !m_closedByService; }
    int waiting() const { return m_waiting.size() - m_sentFront; }

    // One line on standard output.
    static void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // A target that may go into the open request's query unescaped.
    static bool parseTarget(const String& uri, String& host, uint16_t& port);

private:
    TcpHttpConnection(const TcpHttpConnection&) = delete;
    TcpHttpConnection& operator=(const TcpHttpConnection&) = delete;

    // Writes what the socket takes now; false when the connection failed.
    bool flush();
    // Closes the socket; with tell, the service hears of it through a closed-record.
    void fail(const char* message, bool tell);
    void queueRecord(int kind, const char* data, int length);
    // Adds bytes behind those that wait for the local peer.
    void keep(const char* data, int length);
    void answer(int status, const char* reason);

    int32_t m_id;
    String m_host;
    uint16_t m_port;
    ByteArray m_receiveBuffer;
    Array<TcpHttpChunk*>* m_queue;
    Socket m_socket;
    HttpReq m_request;
    int m_state;
    // Bytes that came behind the request, relayed first.
    ByteArray m_early;
    // Bytes for the local peer; the first m_sentFront of them went out already. The front is
    // dropped only once it outweighs the rest, so a slow peer costs linear time, not quadratic.
    ByteArray m_waiting;
    int m_sentFront;
    bool m_closedByService;
    int64_t m_drainDeadline;
};
