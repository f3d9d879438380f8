// The TCP-over-HTTP tunnel, for networks whose web proxy lets only HTTP requests out. A listener
// on 127.0.0.1 takes CONNECT requests as an HTTPS proxy would; every accepted connection is carried
// to a tunnel service through HTTP POSTs, which the HTTP client sends through the web proxy.
//
// Threads: the owner (ProxyClient, at its first type-4 connect) constructs, configures and starts
// it; the tunnel thread alone touches the connections, the queue, the bodies and the HTTP client.
// configure() and setProxy() may run on any thread at any time: they stage the settings under a
// lock, and the tunnel thread takes a copy at the start of each cycle, before it posts anything.
// The owner deletes it (deleteWhenDone is false); the destructor stops the thread and waits for it,
// which may take as long as a POST in progress.
//
// The listener serves only this process: a local connection whose other end is not a socket of
// this process is closed at once, unanswered.
//
// Failures: the constructor throws the socket exceptions of binding and listening. Later failures
// close only the connections they touch and print one line on standard output; a relay cycle that
// gets no good reply closes every relaying connection, so that no connection's stream goes on with
// a gap in it.
//
// Tunnel service protocol, every request a POST with "Pragma: no-cache" and
// "Content-Type: application/octet-stream":
// - open: tunnelUrl + "?host=" + host + "&port=" + port, empty body; 200 and the tunnel id in
//   decimal text;
// - relay: tunnelUrl, a body of records; 200 and a body of records.
// Record, both ways, integers big-endian:
//   kind    1 byte   to the service: 1 data, 0 the local side closed;
//                    from the service: 0 the tunnel closed (its data still counts), else data
//   id      4 bytes  tunnel id
//   length  4 bytes  bytes of data that follow
//   data    length bytes
// Every relaying connection sends a record each cycle, empty ones too, so that the service can
// answer with bytes for it.
#pragma once

#include "HttpClient.h"
#include "TcpHttpChunk.h"
#include "TcpHttpConnection.h"

#include "base/Array.h"
#include "base/Lock.h"
#include "base/Socket.h"
#include "base/SocketAddress.h"
#include "base/String.h"
#include "base/Thread.h"

#include <atomic>
#include <cstdint>

class TcpHttpProxyN : public Thread {
public:
    // Seconds the HTTP client allows each POST.
    static constexpr int REQUEST_TIMEOUT = 30;
    static constexpr int CYCLE_MS = 50;
    static constexpr int BACKLOG = 128;
    static constexpr int RECORD_HEAD = 9;
    // Status answered on the local socket when an open request got no reply at all.
    static constexpr int NO_REPLY_STATUS = 502;

    // Listens at once; throws the socket exceptions of binding and listening.
    explicit TcpHttpProxyN(int requestTimeout = REQUEST_TIMEOUT);
    ~TcpHttpProxyN() override;

    void run() override;
    bool deleteWhenDone() override { return false; }

    // The web proxy to post through; a name that does not resolve, or no host or port, leaves the
    // port 0, and the HTTP client keeps the web proxy it had.
    void setProxy(const char* host, int port);
    // Everything the owner hands over at a connect, taken over as one.
    void configure(const char* proxyHost, int proxyPort, const char* user, const char* password, const char* domain,
                   const char* tunnelUrl);
    // Fixed once constructed.
    const SocketAddress& getLocalAddress() const { return m_localAddress; }
    int getLocalPort() const;

    // One round of the tunnel thread; public so that tests can run the cycles themselves.
    void acceptConnections();
    void step();
    void processWaitingAck(TcpHttpConnection& connection);
    void relayQueue();
    void removeClosed();
    // The relaying connection of a tunnel id, or null.
    TcpHttpConnection* findConnection(int32_t id);
    // POSTs the open (kind 0) or relay (kind 1) body to url. The status of this exchange's
    // reply, 0 when none arrived; reply holds its body only after 200.
    int post(const char* url, int kind);
    static String buildUrl(const String& tunnelUrl, const String& host, int port);

    // Tunnel thread only, like the cycle operations.
    int connectionCount() const { return m_connections.size(); }

private:
    struct Settings {
        SocketAddress proxyAddress;
        String user;
        String password;
        String domain;
        String tunnelUrl;
    };

    void listen();
    void takeSettings();
    // Whether the other end of an accepted connection is a socket of this process.
    bool isOwnConnection(int descriptor) const;
    bool replyIsWellFormed() const;
    void appendRecord(const TcpHttpChunk& chunk);
    void failCycle();

    std::atomic<bool> m_running;
    String m_localHost;
    uint16_t m_localPort;

    Lock m_settingsLock;
    Settings m_staged;
    unsigned m_stagedVersion;
    // The tunnel thread's copy.
    Settings m_settings;
    unsigned m_version;

    Array<TcpHttpConnection*> m_connections;
    Array<TcpHttpChunk*> m_queue;
    ByteArray m_openBody;
    ByteArray m_relayBody;
    Socket m_listenSocket;
    SocketAddress m_localAddress;
    ByteArray m_reply;
    HttpClient m_http;
};
