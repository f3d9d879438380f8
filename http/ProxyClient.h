// Connects a Socket to a target host and port, directly or through a proxy (HTTP CONNECT, SOCKS4
// and SOCKS4a, SOCKS5, the TCP-over-HTTP tunnel, or these in turn), so that the caller then speaks
// its own protocol over the socket. Answers an HTTP proxy's 407 with Basic, Digest or NTLM.
//
// Used by the one thread of its owner at a time; no lock. Listener notifications run on that
// thread. A connect either returns with the socket connected or throws:
// - ProxyException: the proxy could not be reached or used, refused, or rejected the credentials;
//   another proxy configuration may work;
// - HostException: the proxy works but did not reach the target;
// - a ProxyAuthenticationRequiredException variant: credentials are needed and user is empty;
//   the caller asks the user (user, password and, for NTLM, domain) and connects again;
// - the socket exceptions, unchanged, on the direct path, and the socket and thread exceptions of
//   creating the tunnel at the first type-4 connect.
// Type 4 connects with type 1 to the tunnel's listener on 127.0.0.1, whose thread runs on its own.
// errorText then says why, without any credential. After a failure the socket may be half set
// up; callers close it before the next attempt.
#pragma once

#include "DigestAuthentication.h"

#include "base/Exception.h"
#include "base/Socket.h"
#include "base/String.h"

#include <cstdint>

class HttpResponse;
class TcpHttpProxyN;

// The proxy type numbers of the whole system.
enum ProxyType : uint8_t {
    PROXY_DIRECT = 0,
    // An HTTP proxy used with CONNECT (shown as "HTTPS").
    PROXY_HTTPS = 1,
    PROXY_SOCKS4 = 2,
    PROXY_SOCKS5 = 3,
    // A web proxy that passes only HTTP requests (shown as "HTTP"): the HTTP client speaks to it
    // itself; ProxyClient carries other connections through the TCP-over-HTTP tunnel.
    PROXY_HTTP_WEB = 4,
    // 1, 3 and 2 in turn, then 4 when a tunnel URL is known.
    PROXY_AUTOMATIC = 5,
};

class ProxyClient {
public:
    class ProxyException : public Exception {};
    class HostException : public Exception {};
    class ProxyAuthenticationRequiredException : public ProxyException {};
    class ProxyBasicAuthenticationRequiredException : public ProxyAuthenticationRequiredException {};
    class ProxyDigestAuthenticationRequiredException : public ProxyAuthenticationRequiredException {};
    class ProxyNTLMAuthenticationRequiredException : public ProxyAuthenticationRequiredException {};
    class ProxyUnknownAuthenticationRequiredException : public ProxyAuthenticationRequiredException {};
    class ProxyAuthenticationFailedException : public ProxyException {};

    class EventListener {
    public:
        virtual ~EventListener() {}
        virtual void onConnectingToProxy() = 0;
        virtual void onProxyConnected() = 0;
        virtual void onConnectingToHost() = 0;
        virtual void onHostConnected() = 0;
    };
    class NullEventListener : public EventListener {
    public:
        void onConnectingToProxy() override {}
        void onProxyConnected() override {}
        void onConnectingToHost() override {}
        void onHostConnected() override {}
    };
    static NullEventListener s_nullEventListener;

    // Longest user name, password or target name that a SOCKS length byte can carry.
    static constexpr int MAX_SOCKS_FIELD = 255;
    // Most of a 407 body read to keep the connection for the answer; a longer one costs a new connection.
    static constexpr int MAX_SKIPPED_BODY = 65536;

    ProxyClient();
    ~ProxyClient();

    void connect(Socket& socket, const char* targetHost, int targetPort, const char* proxyHost, int proxyPort,
                 int type);
    // "host port type user password domain", separated by ':', blanks or tabs; true when the
    // type and port are not 0 and the host is not empty.
    bool parseSettings(const char* text, int defaultType);
    // The name of a SOCKS4 or SOCKS5 reply code.
    static const char* replyCodeName(int code);

    // Proxy authentication schemes, numbered as the HTTP client counts the scheme it tried.
    enum Scheme { SCHEME_NONE = 0, SCHEME_BASIC = 1, SCHEME_DIGEST = 2, SCHEME_NTLM = 3 };
    // The scheme to answer a 407 with: NTLM, else Digest, else Basic, whatever the order of the
    // "Proxy-Authenticate" headers, so that a password goes in the clear only when nothing else is
    // offered; challenge gets the value of the first header of that scheme.
    static Scheme chooseScheme(const HttpResponse& reply, String& challenge);
    // "Basic " and the Base64 of user, ":" and password.
    static String basicValue(const char* user, const char* password);
    // "NTLM " and the type-1 message for the domain text (the domain, else the user).
    static String ntlmNegotiateValue(const char* user, const char* domain);
    // "NTLM " and the type-3 message answering the challenge header ("NTLM <Base64>"); false, with
    // out untouched, for a header without a message. A domain field that points outside the
    // message counts as an empty domain.
    static bool ntlmAuthenticateValue(const String& challenge, const char* user, const char* password, String& out);

    // Answers the 407 reply to a CONNECT on socket; returns once the proxy accepted the CONNECT.
    // Chooses NTLM, then Digest, then Basic among the schemes the proxy offers.
    void authenticate(Socket& socket, HttpResponse& reply);
    // Basic and NTLM open a new connection to the proxy; Digest answers on the one that carried
    // the 407 when the proxy keeps it open.
    void authenticateBasic(Socket& socket);
    void authenticateDigest(Socket& socket, HttpResponse& reply);
    void authenticateNTLM(Socket& socket);

    // The fields; owners set user, password, domain, tunnelUrl and timeout before connecting.
    uint8_t type;
    String proxyHost;
    uint16_t proxyPort;
    String user;
    String password;
    String domain;
    // The Proxy-Authorization value that last succeeded, sent with the next CONNECT to the same
    // proxy host and port only; owners may empty it.
    String authorization;
    String targetHost;
    uint16_t targetPort;
    String errorText;
    EventListener* listener;
    // Milliseconds for one connect; negative: no limit.
    int timeout;
    int64_t deadline;
    // The TCP-over-HTTP tunnel of type 4: owned, created and started at the first type-4 connect,
    // reused by later ones, stopped and deleted with this object.
    TcpHttpProxyN* tunnel;
    String tunnelUrl;

private:
    ProxyClient(const ProxyClient&) = delete;
    ProxyClient& operator=(const ProxyClient&) = delete;

    void connectDirect(Socket& socket);
    void connectHttps(Socket& socket);
    void connectSocks4(Socket& socket);
    void connectSocks5(Socket& socket);
    void connectTunnel(Socket& socket);
    void connectAutomatic(Socket& socket);

    void negotiateSocks5(Socket& socket);
    void requestSocks5(Socket& socket);
    void requestSocks4(Socket& socket);

    // Milliseconds until the deadline: -1 without a limit, 0 once it has passed.
    int timeLeft() const;
    // Creates the descriptor if there is none and connects it within the time left.
    void connectStep(Socket& socket, const char* host, int port);
    // Closes the socket and connects a new descriptor to the proxy.
    void reconnectToProxy(Socket& socket);
    void send(Socket& socket, const char* data, int length);
    // One byte within the time left; TimeoutException when none came.
    uint8_t readByte(Socket& socket);
    // The CONNECT request; an empty value sends the stored authorization when it belongs to this
    // proxy. keepAlive adds "Proxy-Connection: Keep-Alive", which the NTLM handshake needs.
    void sendConnect(Socket& socket, const String& authorizationValue, bool keepAlive = false);
    void readReplyHead(Socket& socket, HttpResponse& reply);
    // Reads a 407 body so that the connection can carry the answer; false when the connection is
    // not fit for it (closed, or a body that is too long or without a length).
    bool skipBody(Socket& socket, HttpResponse& reply);
    // The value to send with a CONNECT to the current proxy without a new challenge.
    String storedAuthorization();
    void storeAuthorization(const String& value);
    void failSocks(const char* timeoutText, const char* otherText, bool host, const SocketException& e);

    // Where authorization was accepted: it goes to no other proxy.
    String m_authorizationHost;
    uint16_t m_authorizationPort;
    // The accepted Digest challenge, answered anew (nc counting up) with later CONNECTs.
    DigestAuthentication m_digest;
    bool m_digestStored;
};
