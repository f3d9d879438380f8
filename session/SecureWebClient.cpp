/*
 * Posts a body over HTTP, encrypted with AES when the service hands out a random key. post fetches
 * that key, mixes it with the key text into the cipher key, sends a length word followed by the
 * encrypted blocks, and has decryptReply undo the same framing on the answer. postXml puts XML
 * text on top of this. The cipher, the random key and both encrypted buffers are members reused by
 * each post, so one object handles one post at a time.
 */
#include "SecureWebClient.h"

#include "base/Base64.h"
#include "base/MD5.h"
#include "base/XMLItem.h"
#include "http/FormFields.h"
#include "http/ProxyClient.h"

#include <cstring>

namespace {

const int LENGTH_WORD = 4;
const int BLOCK = 16;

// Appends the 16-byte MD5 of bytes, a colon and the key text to out; deriveKey relies on the
// appending to join two halves.
void digestHalf(const char* bytes, int count, const String& keyText, ByteArray& out)
{
    MD5 md5;
    md5.update((const unsigned char*)bytes, count);
    md5.update(":", 1);
    md5.update(keyText.c_str(), keyText.length());
    md5.finalize();
    int at = out.size();
    out.setSize(at + 16);
    std::memcpy(out.data() + at, md5.getDigest(), 16);
}

// Key material is not left behind in freed memory.
void wipe(ByteArray& bytes)
{
    // Clears the capacity rather than the size, because bytes of earlier, longer contents can lie
    // beyond the current end.
    if (bytes.data())
        std::memset(bytes.data(), 0, (size_t)bytes.capacity());
    bytes.removeAll();
}

} // namespace

SecureWebClient::SecureWebClient()
{
    m_http.setTimeout(DEFAULT_TIMEOUT);
}

SecureWebClient::SecureWebClient(const char* url, const char* uid, const char* keyText) : SecureWebClient()
{
    m_url = url;
    m_uid = uid;
    m_keyText = keyText;
}

SecureWebClient::~SecureWebClient()
{
    if (m_keyText.data())
        std::memset(m_keyText.data(), 0, (size_t)m_keyText.length());
    wipe(m_randomKey);
}

void SecureWebClient::setProxy(const char* host, int port, int type, const char* user, const char* password,
                               const char* domain)
{
    m_http.setProxy(host, port, type, user, password, domain);
}

void SecureWebClient::setProxyAddress(const SocketAddress& address, int type, const char* user,
                                      const char* password, const char* domain)
{
    m_http.setProxy(address, type, user, password, domain);
}

bool SecureWebClient::setProxySettings(const char* text, int defaultType)
{
    // A local client serves only as the parser, so text it rejects leaves the proxy of m_http
    // unchanged.
    ProxyClient parser;
    if (!parser.parseSettings(text, defaultType))
        return false;
    m_http.setProxy(parser.proxyHost.c_str(), parser.proxyPort, parser.type, parser.user.c_str(),
                    parser.password.c_str(), parser.domain.c_str());
    return true;
}

void SecureWebClient::deriveKey(const ByteArray& randomKey, const String& keyText, ByteArray& key)
{
    key.setSize(0);
    // A full-length random key is digested in two halves of 16 bytes, giving a 32-byte cipher key.
    // One of up to 16 bytes gives a 16-byte key, and other lengths throw. post accepts only the
    // full length.
    if (randomKey.size() == RANDOM_KEY_LENGTH) {
        digestHalf(randomKey.data(), 16, keyText, key);
        digestHalf(randomKey.data() + 16, 16, keyText, key);
    } else if (randomKey.size() <= 16) {
        digestHalf(randomKey.data(), randomKey.size(), keyText, key);
    } else {
        throw Exception();
    }
}

void SecureWebClient::fetchRandomKey()
{
    FormFields fields;
    fields["cmd"] = "GET_RANDOM_KEY";
    fields["uid"] = m_uid;
    ByteArray text;
    m_http.get(m_url.c_str(), fields, text);
    Base64::decode(String(text.data(), text.size()).c_str(), m_randomKey);
}

void SecureWebClient::post(const ByteArray& body, ByteArray& reply)
{
    reply.setSize(0);
    // Cookies must be on before the key request, so that one set by its reply can go back with the
    // POST.
    m_http.setCookiesEnabled(true);
    fetchRandomKey();

    if (m_randomKey.isEmpty()) {
        // A service that hands out no key would otherwise receive the account's digest in clear.
        if (!m_keyText.isEmpty())
            throw DowngradeException();
        m_http.post(m_url.c_str(), body, reply);
        return;
    }
    if (m_randomKey.size() != RANDOM_KEY_LENGTH)
        throw Exception();

    ByteArray key;
    deriveKey(m_randomKey, m_keyText, key);
    m_cipher.makeKey(key.data(), nullptr, key.size(), BLOCK);
    m_cipher.mode = AES::MODE_ECB;
    wipe(key);

    ByteArray encrypted;
    m_cipher.encrypt(body.data(), body.size(), encrypted);
    // The length of the plain body travels in front, big-endian, so that the receiver can cut off
    // the block padding: 20 bytes are announced as 00 00 00 14.
    uint32_t length = (uint32_t)body.size();
    m_encryptedRequest.setSize(LENGTH_WORD + encrypted.size());
    char* out = m_encryptedRequest.data();
    out[0] = (char)(length >> 24);
    out[1] = (char)(length >> 16);
    out[2] = (char)(length >> 8);
    out[3] = (char)length;
    if (!encrypted.isEmpty())
        std::memcpy(out + LENGTH_WORD, encrypted.data(), (size_t)encrypted.size());

    // The header stays on this POST only: the key request and a plain POST go without it.
    m_http.setHeader("Content-Type", "application/octet-stream");
    try {
        m_http.post(m_url.c_str(), m_encryptedRequest, m_encryptedReply);
    } catch (...) {
        // m_http outlives the exception, so the header is cleared on this path too before the
        // error goes on.
        m_http.setHeader("Content-Type", "");
        throw;
    }
    m_http.setHeader("Content-Type", "");
    decryptReply(reply);
}

void SecureWebClient::decryptReply(ByteArray& reply)
{
    // The length word and the blocks come from the peer: check both before reading.
    int size = m_encryptedReply.size();
    // A reply of 36 bytes passes with two blocks; one of 40 leaves 36, which is no multiple of 16,
    // and is rejected. The length word alone passes as zero blocks.
    if (size < LENGTH_WORD || (size - LENGTH_WORD) % BLOCK != 0)
        throw HttpClient::BadResponseException();
    const unsigned char* in = (const unsigned char*)m_encryptedReply.data();
    uint32_t length = ((uint32_t)in[0] << 24) | ((uint32_t)in[1] << 16) | ((uint32_t)in[2] << 8) | in[3];
    if (length > (uint32_t)(size - LENGTH_WORD))
        throw HttpClient::BadResponseException();
    // Uses the key that post has just put into m_cipher, so this may run only after it.
    m_cipher.decrypt(m_encryptedReply.data() + LENGTH_WORD, size - LENGTH_WORD, reply);
    // Drops the padding: a length of 20 with two blocks keeps 20 of the 32 bytes.
    reply.setSize((int)length);
}

void SecureWebClient::postXml(const XMLItem& request, XMLItem& reply)
{
    // Cleared first, so that an exception from post leaves an empty reply and not an earlier one.
    reply.clear();
    String text = request.toText(0, true);
    ByteArray body;
    body.setRange(0, text.c_str(), text.length());
    ByteArray answer;
    post(body, answer);
    // The answer bytes carry no terminator; the String made from them supplies the one parse
    // needs.
    reply.parse(String(answer.data(), answer.size()).c_str());
}
