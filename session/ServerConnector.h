// Opens the CONTROL and SCREEN connections of a session to its session server, directly, through
// a proxy or through the HTTP tunnel, and runs the join handshake on each:
//   client '#' (one byte, before any frame)
//   client join request      type 5, XML session_key (8-bit text), session_id, reconnecting; no AES
//   server challenge         XML status, reason_code, reason, random_key (Base64); no type byte
//   client identification    type 1 in clear, the rest AES under MD5(R ":" S) and never compressed
//   server answer            XML status, reason_code, reason, params/party_id,
//                            session_encryption_key (Base64), AES under the handshake key
// S is the session password as hex-Unicode text. With no session password anyone who sees the clear
// random_key can compute the key: the protocol protects such sessions from nobody on the path.
//
// Used by the session communicator thread only; a connect blocks it for at most connectTime
// seconds (plus one blocking send of '#'). The inputs are public fields set before each connect;
// after success the caller takes controlSocket and screenSocket (setting them to 0 here) with
// controlKey and screenKey. Failures: JoinFailedException (the server refused, or its handshake
// was malformed: reason code -1), ProxyClient::ProxyException and HostException, TimeoutException
// and other exceptions of the Exception tree. No key, password or session key is ever logged.
#pragma once

#include "XPacketZipAes.h"

#include "base/Array.h"
#include "base/Log.h"
#include "base/Socket.h"
#include "base/String.h"
#include "base/XMLItem.h"
#include "http/ProxyClient.h"

#include <QString>

#include <cstdint>

class ServerConnector {
public:
    class JoinFailedException : public Exception {
    public:
        JoinFailedException(int code, const String& text) : reasonCode(code), reason(text) {}
        int reasonCode;
        String reason;
    };

    enum Channel { CHANNEL_CONTROL = 0, CHANNEL_SCREEN = 1 };
    static constexpr uint8_t JOIN_REQUEST = 5;
    static constexpr uint8_t IDENTIFICATION = 1;
    static constexpr int DEFAULT_CONNECT_TIME = 40;

    ServerConnector();
    ~ServerConnector();

    // Connects what is asked: both channels unless reconnecting. true, or an exception.
    bool connect(const char* host, int port, int sessionNumber, bool reconnect, bool connectControl,
                 bool connectScreen);
    void connectToServer(int channel);
    void handshake(int channel);
    void closeSockets();
    void closeSocket(Socket& socket);

    // The key of one handshake from the challenge's random key R and the session password: MD5 of
    // R (up to 16 bytes), ":" and the hex-Unicode password; for a 32-byte R the same of each half,
    // 32 bytes. false for the lengths that form no key (17 to 31, above 32).
    static bool handshakeKey(const ByteArray& randomKey, const QString& password, ByteArray& out);

    // "CONNECTOR: " and the formatted text, when a log is set and on.
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    int partyId;
    QString sessionKey;
    QString sessionPassword;
    QString screenName;
    bool invisible;
    String applicationId;
    ByteArray controlKey;
    ByteArray screenKey;
    String serverHost;
    int serverPort;
    int sessionId;
    bool reconnecting;
    // Seconds for connecting every channel asked for, under one deadline.
    int connectTime;
    int64_t deadline;
    int proxyType;
    String proxyHost;
    int proxyPort;
    String proxyUser;
    String proxyPassword;
    String proxyDomain;
    // Where the HTTP tunnel's service is (the directory reply's tcp_http_url, or the setting).
    String tunnelUrl;
    ProxyClient proxyClient;
    Socket controlSocket;
    Socket screenSocket;
    XPacketZipAes codec;
    ByteArray message;
    Log* logger;
    int lastReasonCode;
    String lastReason;

private:
    ServerConnector(const ServerConnector&) = delete;
    ServerConnector& operator=(const ServerConnector&) = delete;

    // Milliseconds left for the attempt under way.
    int timeLeft() const;
    void sendMessage(uint8_t type, const XMLItem& tree);
    void readReply(XMLItem& tree);
    // Closes both sockets, keeps the reason and throws.
    [[noreturn]] void refuse(int code, const String& reason);

    // The end of the attempt under way: a direct try leaves time for the tunnel.
    int64_t m_attemptDeadline;
    // The proxy type of the attempt under way, sent in the identification.
    int m_typeInUse;
};
