// One Digest challenge of a proxy (RFC 2617) and the answers to it, for the CONNECT requests of
// ProxyClient and the HTTP client's own requests through a web proxy. Every answer counts nc up
// and carries a fresh client nonce from the system's random source, so a kept challenge can be
// answered again on a later request. Used by the one thread of its owner; no lock.
#pragma once

#include "base/Exception.h"
#include "base/String.h"

#include <cstdint>

class DigestAuthentication {
public:
    DigestAuthentication();

    // Takes the challenge from a Proxy-Authenticate value such as
    // Digest realm="r", nonce="n", qop="auth,auth-int": the scheme word is skipped, quoted values
    // keep their commas and lose their backslash escapes, names compare ignoring case, unknown
    // parameters and parts without "=" are ignored. nc starts again.
    void setChallenge(const char* value);
    // Whether the challenge names no algorithm, MD5 or MD5-sess: the only ones an answer exists for.
    bool isSupported() const;
    // The Proxy-Authorization value for method and uri, "Digest username=..."; counts nc up.
    // alwaysOpaque writes opaque="" when the challenge had none (the CONNECT form).
    // A qop other than auth and auth-int gets an empty response. Call only when isSupported().
    String answer(const char* user, const char* password, const char* method, const char* uri, bool alwaysOpaque);

    const String& realm() const { return m_realm; }
    const String& nonce() const { return m_nonce; }
    const String& opaque() const { return m_opaque; }
    // "auth" when offered, else "auth-int" when offered, else what the challenge said (lower case).
    const String& qop() const { return m_qop; }
    // Upper case; empty when the challenge named none.
    const String& algorithm() const { return m_algorithm; }
    uint32_t nonceCount() const { return m_nonceCount; }

    // 32 lower-case hexadecimal digits from the system's random source; MemoryException aside,
    // a source that cannot be read throws Exception rather than answer with a guessable nonce.
    static String clientNonce();
    // The MD5 digest of text as 32 lower-case hexadecimal digits.
    static String md5Hex(const String& text);

private:
    String m_realm;
    String m_nonce;
    String m_opaque;
    String m_qop;
    String m_algorithm;
    uint32_t m_nonceCount;
};
