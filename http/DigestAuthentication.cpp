/*
 * Turns a proxy's Digest challenge into a header value that proves knowledge of the password
 * without sending it. setChallenge reads the parameters through ParameterReader and settles on one
 * qop; answer then hashes the kept fields with the request's method and uri, the nonce count and a
 * new client nonce. The last challenge and its count are the state shared between calls, so
 * setChallenge comes first, then isSupported, then one or more calls of answer.
 */
#include "DigestAuthentication.h"

#include "base/MD5.h"

#include <sys/random.h>

#include <cerrno>
#include <initializer_list>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The parameter list of a challenge, one name and value at a time.
class ParameterReader {
public:
    ParameterReader(const String& text, int from) : m_text(text), m_at(from) {}

    // Gives one pair per call and false at the end of the text. name may have been overwritten
    // even when the result is false, because parts without a value pass through it.
    bool next(String& name, String& value)
    {
        for (;;) {
            while (m_at < m_text.length() && (isBlank(m_text[m_at]) || m_text[m_at] == ','))
                ++m_at;
            if (m_at >= m_text.length())
                return false;
            int start = m_at;
            while (m_at < m_text.length() && m_text[m_at] != '=' && m_text[m_at] != ',')
                ++m_at;
            name = m_text.mid(start, m_at - start);
            name.trim();
            // The word ended at a comma or at the end of the text, so it has no value; the loop
            // goes on to the next part.
            if (m_at >= m_text.length() || m_text[m_at] == ',')
                continue;
            ++m_at;
            while (m_at < m_text.length() && isBlank(m_text[m_at]))
                ++m_at;
            value.clear();
            if (m_at < m_text.length() && m_text[m_at] == '"') {
                for (++m_at; m_at < m_text.length() && m_text[m_at] != '"'; ++m_at) {
                    // A backslash is dropped and the character after it taken as it is, even a
                    // quote. A backslash that is the last character has nothing to escape and is
                    // kept.
                    if (m_text[m_at] == '\\' && m_at + 1 < m_text.length())
                        ++m_at;
                    value.append(m_text[m_at]);
                }
                // Steps over the closing quote. When that quote is missing, m_at ends one past the
                // length, which the next call still takes as the end.
                ++m_at;
            } else {
                start = m_at;
                while (m_at < m_text.length() && m_text[m_at] != ',')
                    ++m_at;
                value = m_text.mid(start, m_at - start);
                value.trim();
            }
            return true;
        }
    }

private:
    // Held by reference, so the text given to the constructor must outlive the reader.
    const String& m_text;
    int m_at;
};

// Only name is lowered, so wanted must be given in lower case.
bool isNamed(const String& name, const char* wanted)
{
    String lower(name);
    lower.toLower();
    return lower == wanted;
}

// name="value" with the quote and backslash escaped, so that no value can end the quotes early.
void appendQuoted(String& out, const char* name, const String& value)
{
    out.append(name);
    out.append("=\"");
    for (int i = 0; i < value.length(); ++i) {
        if (value[i] == '"' || value[i] == '\\')
            out.append('\\');
        out.append(value[i]);
    }
    out.append('"');
}

// Empty parts keep their colon: "", "r", "" gives ":r:". The hashed texts depend on this, since a
// dropped field would shift the others.
String joined(std::initializer_list<const char*> parts)
{
    String out;
    bool first = true;
    for (const char* part : parts) {
        if (!first)
            out.append(':');
        out.append(part);
        first = false;
    }
    return out;
}

} // namespace

DigestAuthentication::DigestAuthentication() : m_nonceCount(0) {}

void DigestAuthentication::setChallenge(const char* value)
{
    String text(value);
    // Cleared first, so that a parameter the new challenge leaves out does not survive from the
    // old one.
    m_realm.clear();
    m_nonce.clear();
    m_opaque.clear();
    m_qop.clear();
    m_algorithm.clear();
    m_nonceCount = 0;
    // For "Digest realm=..." the blank is at 6 and reading starts at 7; without a blank it starts
    // at 0.
    int blank = text.indexOf(" ");
    ParameterReader reader(text, blank < 0 ? 0 : blank + 1);
    String name;
    String parameter;
    String qopList;
    // The first value of a repeated parameter counts; later ones are read and dropped.
    bool seen[5] = {false, false, false, false, false};
    String* targets[5] = {&m_realm, &m_nonce, &m_opaque, &qopList, &m_algorithm};
    const char* names[5] = {"realm", "nonce", "opaque", "qop", "algorithm"};
    while (reader.next(name, parameter)) {
        for (int i = 0; i < 5; ++i) {
            if (!seen[i] && isNamed(name, names[i])) {
                *targets[i] = parameter;
                seen[i] = true;
            }
        }
    }
    m_algorithm.toUpper();
    qopList.toLower();
    Array<String> options;
    qopList.split(',', options, true);
    // The outer loop runs over the preferences, not the offers, so "auth-int,auth" still gives
    // "auth".
    for (const char* preferred : {"auth", "auth-int"}) {
        for (int i = 0; i < options.size() && m_qop.isEmpty(); ++i) {
            if (options[i] == preferred)
                m_qop = preferred;
        }
    }
    if (m_qop.isEmpty())
        m_qop = qopList;
}

bool DigestAuthentication::isSupported() const
{
    return m_algorithm.isEmpty() || m_algorithm == "MD5" || m_algorithm == "MD5-SESS";
}

String DigestAuthentication::answer(const char* user, const char* password, const char* method, const char* uri,
                                    bool alwaysOpaque)
{
    // Counted before use, so the first answer to a challenge carries nc=00000001.
    ++m_nonceCount;
    String nc;
    nc.sprintf("%08x", m_nonceCount);
    String cnonce = clientNonce();
    String ha1 = md5Hex(joined({user ? user : "", m_realm.c_str(), password ? password : ""}));
    // The session form hashes the first digest again with both nonces, so here the client nonce
    // enters ha1 too.
    if (m_algorithm == "MD5-SESS")
        ha1 = md5Hex(joined({ha1.c_str(), m_nonce.c_str(), cnonce.c_str()}));
    String response;
    if (m_qop.isEmpty() || m_qop == "auth" || m_qop == "auth-int") {
        String a2 = joined({method, uri});
        if (m_qop == "auth-int")
            a2 = joined({a2.c_str(), md5Hex(String()).c_str()});
        String ha2 = md5Hex(a2);
        // Without a qop the response covers only the nonce between the two digests; with one it
        // also covers nc, cnonce and the qop itself.
        if (m_qop.isEmpty())
            response = md5Hex(joined({ha1.c_str(), m_nonce.c_str(), ha2.c_str()}));
        else
            response = md5Hex(
                joined({ha1.c_str(), m_nonce.c_str(), nc.c_str(), cnonce.c_str(), m_qop.c_str(), ha2.c_str()}));
    }

    String out("Digest ");
    appendQuoted(out, "username", String(user));
    out.append(", ");
    appendQuoted(out, "realm", m_realm);
    out.append(", ");
    appendQuoted(out, "nonce", m_nonce);
    out.append(", ");
    appendQuoted(out, "uri", String(uri));
    out.append(", ");
    appendQuoted(out, "qop", m_qop);
    // nc and cnonce must be the very texts hashed above, because the proxy recomputes the response
    // from what the header says.
    out.append(", nc=");
    out.append(nc);
    out.append(", ");
    appendQuoted(out, "cnonce", cnonce);
    out.append(", ");
    appendQuoted(out, "response", response);
    if (!m_algorithm.isEmpty()) {
        out.append(", ");
        appendQuoted(out, "algorithm", m_algorithm);
    }
    if (alwaysOpaque || !m_opaque.isEmpty()) {
        out.append(", ");
        appendQuoted(out, "opaque", m_opaque);
    }
    return out;
}

String DigestAuthentication::clientNonce()
{
    ByteArray random;
    random.setSize(16);
    int got = 0;
    // getrandom may deliver fewer bytes than asked, so the loop goes on until all 16 are there. A
    // call interrupted by a signal is repeated.
    while (got < random.size()) {
        ssize_t n = getrandom(random.data() + got, (size_t)(random.size() - got), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Exception();
        got += (int)n;
    }
    String out;
    String::hexFromBytes(random, out);
    return out;
}

String DigestAuthentication::md5Hex(const String& text)
{
    ByteArray digest;
    MD5::digest(text.c_str(), digest);
    String out;
    String::hexFromBytes(digest, out);
    return out;
}
