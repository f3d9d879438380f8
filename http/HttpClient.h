// The system's HTTP/1.1 client: one request at a time over one TCP connection, kept open between
// requests while the server allows it. Stores and sends cookies, follows redirects (at most
// MAX_REDIRECTS, "http://" only) and bounds every exchange, connect and send included, by a
// deadline. A request either fills a caller's byte Array (buffer mode) or hands back a stream of
// the body (stream mode), which stays valid until the next request. Bodies framed by
// Content-Length, by the chunked coding or by the close of the connection are delivered without
// their framing.
//
// Used by one thread at a time; no locks. Every request operation returns after a 200 answer and
// throws otherwise:
// - TimeoutException when the deadline passes (the connection is closed);
// - AuthenticationRequiredException for 401, RedirectNotFollowedException for a 3xx it does not
//   follow, TooManyRedirectsException past the bound, BadResponseException for any other status;
// - HttpException, IOException or another Exception when the answer is malformed or cut short;
// - BodyTooLargeException for a buffer-mode body over MAX_BUFFERED_BODY;
// - the socket exceptions of connecting and sending.
// Proxy credentials only ever go to a web proxy, never to an origin server.
#pragma once

#include "CookieJar.h"
#include "FormFields.h"
#include "HttpHeaders.h"
#include "HttpInputStream.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "ProxyClient.h"

#include "base/Array.h"
#include "base/BufferedInputStream.h"
#include "base/Exception.h"
#include "base/Socket.h"
#include "base/SocketInputStream.h"
#include "base/String.h"

#include <cstdint>

class SocketAddress;

class HttpClient {
public:
    class BadResponseException : public Exception {};
    class AuthenticationRequiredException : public BadResponseException {};
    // A 3xx answer without a usable "http://" Location.
    class RedirectNotFollowedException : public BadResponseException {};
    class TooManyRedirectsException : public BadResponseException {};
    // Thrown by the proxy authentication steps once the request carries a new
    // "Proxy-Authorization"; caught by the request loop, which sends the request again.
    class ReprocessRequestProxyAuthentication : public Exception {};

    // A buffer-mode body longer than MAX_BUFFERED_BODY bytes (the connection is closed).
    class BodyTooLargeException : public Exception {};

    static constexpr int MAX_REDIRECTS = 10;
    // Every buffered answer is parsed whole (XML, a picture); larger bodies go through a stream.
    static constexpr int MAX_BUFFERED_BODY = 16 << 20;
    // The proxy type that the client speaks to itself, with absolute-form request lines.
    static constexpr int PROXY_WEB = 4;

    HttpClient();
    ~HttpClient();

    // Stream mode: the body stream of the 200 answer.
    HttpInputStream& get(const char* url);
    HttpInputStream& get(const char* url, const FormFields& fields);
    HttpInputStream& post(const char* url, const FormFields& fields);
    HttpInputStream& post(const char* url, const ByteArray& body);
    // Buffer mode: out holds exactly the body of the 200 answer.
    void get(const char* url, ByteArray& out);
    void get(const char* url, const FormFields& fields, ByteArray& out);
    void post(const char* url, const FormFields& fields, ByteArray& out);
    void post(const char* url, const ByteArray& body, ByteArray& out);

    // A change of any value forgets the remembered proxy authorization and closes the connection.
    void setProxy(const char* host, int port, int type, const char* user, const char* password,
                  const char* domain);
    void setProxy(const SocketAddress& address, int type, const char* user, const char* password,
                  const char* domain);
    // Sets or, with an empty value, removes a header sent with every later request.
    void setHeader(const char* name, const char* value);
    void close();

    // Seconds; negative for no deadline.
    void setTimeout(int seconds) { m_timeout = seconds; }
    int getTimeout() const { return m_timeout; }
    void setKeepAlive(bool keepAlive) { m_keepAlive = keepAlive; }
    bool getKeepAlive() const { return m_keepAlive; }
    void setCookiesEnabled(bool enabled) { m_cookiesEnabled = enabled; }
    bool getCookiesEnabled() const { return m_cookiesEnabled; }

    const CookieJar& cookieJar() const { return m_cookies; }
    const HttpRequest& request() const { return m_request; }
    const HttpResponse& response() const { return m_response; }

private:
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void prepare(const char* method, const char* url, bool streamMode, ByteArray* out);
    void preparePost(const char* body, int length, bool form);
    void run();
    // One exchange; true when the answer ends the request, false when it is to be sent again.
    bool exchange();
    void send();
    void sendRequestBytes();
    void connect();
    // Where the seams to the proxy client sit: connections of the types other than direct and
    // the web proxy, and 407 answers.
    void connectThroughProxy(const String& host, int port, int timeLeft);
    // Answers a 407: puts a new Proxy-Authorization value on the request and throws
    // ReprocessRequestProxyAuthentication, or throws ProxyClient's exceptions; returns only at the
    // end of the nested NTLM type-1 exchange.
    void authenticateProxy();
    void authenticateBasic();
    void authenticateDigest(const String& challenge);
    void authenticateNtlm();
    // The Digest answer of the kept challenge for the request's method and path with query.
    String digestValue();
    void attachStreams();
    void readAnswer();
    void readBody(ByteArray& out);
    void followRedirect();
    void storeCookies();
    void applyCookies();
    // Milliseconds until the deadline, 0 once it has passed, -1 without one.
    int timeLeft() const;
    // Whether the connection leads to a web proxy, the only peer that may see proxy credentials.
    bool viaWebProxy() const;
    void closeConnection();

    int m_timeout;
    int64_t m_deadline;
    Socket m_connection;

    // The proxy configuration.
    int m_proxyType;
    String m_proxyHost;
    int m_proxyPort;
    String m_proxyUser;
    String m_proxyPassword;
    String m_proxyDomain;

    // Opens every connection but those to a web proxy.
    ProxyClient m_proxyClient;
    String m_proxyAuthorization;
    int m_proxySchemeTried;
    // The web proxy's Digest challenge, answered anew for each request while the proxy accepts it.
    DigestAuthentication m_digest;
    bool m_digestRemembered;
    // Inside the NTLM type-1 exchange, whose 407 answer ends the nested request loop.
    bool m_ntlmNested;
    bool m_keepAlive;
    String m_connectedHost;
    int m_connectedPort;
    ByteArray* m_output;
    ByteArray m_requestBytes;
    HttpRequest m_request;
    HttpResponse m_response;
    HttpHeaders m_extraHeaders;
    bool m_cookiesEnabled;
    CookieJar m_cookies;
    SocketInputStream m_socketStream;
    BufferedInputStream m_bufferedStream;
    HttpInputStream m_bodyStream;
    bool m_streamMode;
    int m_redirects;
    // Body of an answer that is not handed to the caller in stream mode.
    ByteArray m_discarded;
};
