// Sends one XML request to the service's web front end and returns its reply, both bodies
// encrypted under a key agreed afresh for every request: a plain GET with "cmd" =
// "GET_RANDOM_KEY" and "uid" brings 32 random bytes R in Base64 (and a cookie that ties the POST
// to them); K = MD5(R[0:16] ":" key text) || MD5(R[16:32] ":" key text) keys AES-256 in ECB. The
// POST body and its reply are
//     u32 BE   length of the plain body
//     n bytes  the plain body in AES blocks, the last one zero-padded (n = 0 for an empty body)
// R travels in clear: whoever sees the traffic and knows the key text reads the bodies, and
// without a key text (the join) anyone who sees it does, so the join is obfuscated, not protected.
//
// An empty key reply means the service speaks in clear: the body goes out as it is and the
// reply is taken as it is, but only while no key text is set; with one (the account's password
// digest, carried with the request) post refuses with DowngradeException before sending.
//
// One owner uses an instance from one thread; nothing is shared. Every exchange is bounded by
// the time-out (seconds, DEFAULT_TIMEOUT unless set), so a service that accepts and never
// answers cannot hold the owner's thread. Failures: the HTTP and proxy clients' exceptions pass
// through unchanged; a random key of a length other than 0 or 32 throws Exception before
// anything is posted; a reply under 4 bytes, not whole blocks, or whose length word exceeds the
// decrypted data throws HttpClient::BadResponseException. The key text and the keys never reach
// a log.
#pragma once

#include "base/AES.h"
#include "base/Array.h"
#include "base/String.h"
#include "http/HttpClient.h"

class SocketAddress;
class XMLItem;

class SecureWebClient {
public:
    // A key text is set but the service answered the key request without a key.
    class DowngradeException : public Exception {};

    static constexpr int RANDOM_KEY_LENGTH = 32;
    static constexpr int DEFAULT_TIMEOUT = 60;

    SecureWebClient();
    SecureWebClient(const char* url, const char* uid, const char* keyText);
    virtual ~SecureWebClient();

    void setUrl(const char* url) { m_url = url; }
    void setUid(const char* uid) { m_uid = uid; }
    void setKeyText(const char* keyText) { m_keyText = keyText; }
    const String& url() const { return m_url; }
    const String& uid() const { return m_uid; }

    void setProxy(const char* host, int port, int type, const char* user, const char* password, const char* domain);
    void setProxyAddress(const SocketAddress& address, int type, const char* user, const char* password,
                         const char* domain);
    // The proxy client's setting text; false, with the proxy unchanged, when it names none.
    bool setProxySettings(const char* text, int defaultType);
    void setKeepAlive(bool keepAlive) { m_http.setKeepAlive(keepAlive); }
    void setTimeout(int seconds) { m_http.setTimeout(seconds); }
    int timeout() const { return m_http.getTimeout(); }

    // reply: the plain reply body.
    void post(const ByteArray& body, ByteArray& reply);
    // Writes the request in the indented form; the reply element is cleared first, even when
    // post then fails, and keeps whatever the parser leaves of a reply that does not parse.
    void postXml(const XMLItem& request, XMLItem& reply);

    // The AES key of a random key: two digests for 32 bytes; one digest of the whole key for at
    // most 16 bytes (post never gives one).
    static void deriveKey(const ByteArray& randomKey, const String& keyText, ByteArray& key);

private:
    SecureWebClient(const SecureWebClient&) = delete;
    SecureWebClient& operator=(const SecureWebClient&) = delete;

    void fetchRandomKey();
    void decryptReply(ByteArray& reply);

    String m_url;
    String m_uid;
    String m_keyText;
    HttpClient m_http;
    AES m_cipher;
    ByteArray m_randomKey;
    ByteArray m_encryptedRequest;
    ByteArray m_encryptedReply;
};
