/*
 * Converts bytes to Base64 text and back, for whole buffers or on the fly through streams. Both
 * ways end in encodeGroup and decodeGroup, which trade three bytes for four characters and keep no
 * state. The static overloads funnel into encodeInto and decodeInto, which settle empty input and
 * shared buffers before sizing the output. The streams gather one group in m_bytes or m_chars: the
 * writer passes it on when the next byte arrives or at flush, the reader fetches a new one when
 * the last is used up.
 */
#include "Base64.h"

#include <cstring>

const char Base64::s_encodeTable[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Indexed by 7-bit codes, so callers mask the character first. decodeGroup also masks the entry
// with 63, which turns the negative markers into ordinary 6-bit values instead of errors.
const int32_t Base64::s_decodeTable[128] = {
    -9, -9, -9, -9, -9, -9, -9, -9, -9, -5, -5, -9, -9, -5, -9, -9, // 0x00
    -9, -9, -9, -9, -9, -9, -9, -9, -9, -9, -9, -9, -9, -9, -9, -9, // 0x10
    -5, -9, -9, -9, -9, -9, -9, -9, -9, -9, -9, 62, -9, -9, -9, 63, // 0x20
    52, 53, 54, 55, 56, 57, 58, 59, 60, 61, -9, -9, -9, -1, -9, -9, // 0x30
    -9, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, // 0x40
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, -9, -9, -9, -9, -9, // 0x50
    -9, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, // 0x60
    41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, -9, -9, -9, -9, -9, // 0x70
};

namespace {

int textLength(const char* text)
{
    return text ? (int)std::strlen(text) : 0;
}

// Whether [p, p + n) lies inside the buffer of b bytes at begin: the output would overwrite its input.
bool inside(const void* p, const void* begin, int b)
{
    const char* c = static_cast<const char*>(p);
    const char* s = static_cast<const char*>(begin);
    // The end is inclusive, so a pointer just past the buffer counts as inside; that costs at most
    // a needless copy. Null on either side, as with an array that has no buffer yet, means no
    // overlap.
    return c && s && c >= s && c <= s + b;
}

void encodeBytes(const unsigned char* data, int count, char* out)
{
    // The last group takes the one or two bytes left over: 5 bytes go as 3 and 2 and give 8
    // characters.
    for (int i = 0; i < count; i += 3, out += 4)
        Base64::encodeGroup(data + i, count - i < 3 ? count - i : 3, out);
}

int decodeChars(const char* text, int length, unsigned char* out)
{
    int n = 0;
    for (int i = 0; i + 4 <= length; i += 4) {
        n += Base64::decodeGroup(text + i, out + n);
        // Padding ends the text even with more behind it: "QQ==QUJD" gives the single byte 65.
        if ((text[i + 3] & 0x7f) == '=')
            break;
    }
    return n;
}

// The outputs, String or byte Array, seen alike: room for n bytes, then the size cut to n.
char* sized(String& out, int n)
{
    out.clear();
    out.setLength(n);
    return out.data();
}

char* sized(ByteArray& out, int n)
{
    out.setSize(n);
    // Read the pointer only after setSize, which may have moved the array to a new buffer.
    return out.data();
}

void cut(String& out, int n)
{
    out.setLength(n);
}

void cut(ByteArray& out, int n)
{
    // Here n never exceeds the capacity when decoded bytes are cut, so setSize only lowers the
    // size and the bytes stay where they are.
    out.setSize(n);
}

template <class Out>
void encodeInto(const unsigned char* data, int count, Out& out)
{
    if (!data || count <= 0) {
        cut(out, 0);
        return;
    }
    // Resizing out could free the input, and four characters written for three bytes read would
    // overrun what is still unread. The input is therefore copied and the call repeated on the
    // copy.
    if (inside(data, out.data(), out.capacity())) {
        ByteArray copy;
        copy.append((const char*)data, count);
        encodeInto((const unsigned char*)copy.data(), count, out);
        return;
    }
    // The length is computed before out is touched, so an input too long to encode throws with out
    // unchanged.
    encodeBytes(data, count, sized(out, Base64::encodedLength(count)));
}

template <class Out>
void decodeInto(const char* text, int count, Out& out)
{
    if (!text || count < 4) {
        cut(out, 0);
        return;
    }
    if (inside(text, out.data(), out.capacity())) {
        ByteArray copy;
        copy.append(text, count);
        decodeInto(copy.data(), count, out);
        return;
    }
    // Room for count bytes is more than enough, since four characters give at most three.
    // "QUJDRA==" gets room for 8 and is cut to 4.
    unsigned char* bytes = (unsigned char*)sized(out, count);
    cut(out, decodeChars(text, count, bytes));
}

} // namespace

int Base64::encodedLength(int count)
{
    if (count <= 0)
        return 0;
    // Rounds up to whole groups in 64 bits, as the product can pass the int range: 4 bytes give 6
    // / 3 * 4 = 8. The largest count that fits is 1610612733.
    long long n = ((long long)count + 2) / 3 * 4;
    if (n > 0x7fffffff)
        throw MemoryException();
    return (int)n;
}

void Base64::encodeGroup(const unsigned char* bytes, int count, char* chars)
{
    // Absent bytes count as zero, so the unused low bits of the last real character are zero. The
    // byte 65 alone gives 16 and 16, hence "QQ==".
    unsigned b0 = bytes[0];
    unsigned b1 = count > 1 ? bytes[1] : 0;
    unsigned b2 = count > 2 ? bytes[2] : 0;
    chars[0] = s_encodeTable[b0 >> 2];
    chars[1] = s_encodeTable[((b0 & 3) << 4) | (b1 >> 4)];
    chars[2] = count > 1 ? s_encodeTable[((b1 & 15) << 2) | (b2 >> 6)] : '=';
    chars[3] = count > 2 ? s_encodeTable[b2 & 63] : '=';
}

int Base64::decodeGroup(const char* chars, unsigned char* bytes)
{
    int c[4];
    int s[4];
    for (int i = 0; i < 4; ++i) {
        // The mask keeps the index inside the 128 entries even where char is signed and the
        // character is above 127.
        c[i] = chars[i] & 0x7f;
        s[i] = s_decodeTable[c[i]] & 63;
    }
    // Joins four 6-bit values: "QUJD" is 16, 20, 9, 3 and gives 65, 66, 67. The casts drop the
    // bits that belong to the byte before.
    bytes[0] = (unsigned char)((s[0] << 2) | (s[1] >> 4));
    if (c[2] == '=')
        return 1;
    bytes[1] = (unsigned char)((s[1] << 4) | (s[2] >> 2));
    if (c[3] == '=')
        return 2;
    bytes[2] = (unsigned char)((s[2] << 6) | s[3]);
    return 3;
}

void Base64::encode(const unsigned char* data, int count, String& out)
{
    encodeInto(data, count, out);
}

void Base64::encode(const char* text, String& out)
{
    // Encodes up to the first NUL, and null text as empty; use the overloads with a count or an
    // array for data that may hold zero bytes.
    encodeInto((const unsigned char*)text, textLength(text), out);
}

void Base64::encode(const ByteArray& bytes, String& out)
{
    encodeInto((const unsigned char*)bytes.data(), bytes.size(), out);
}

void Base64::encode(const unsigned char* data, int count, ByteArray& out)
{
    encodeInto(data, count, out);
}

void Base64::encode(const char* text, ByteArray& out)
{
    encodeInto((const unsigned char*)text, textLength(text), out);
}

void Base64::encode(const ByteArray& bytes, ByteArray& out)
{
    encodeInto((const unsigned char*)bytes.data(), bytes.size(), out);
}

void Base64::decode(const char* text, String& out)
{
    decodeInto(text, textLength(text), out);
}

void Base64::decode(const ByteArray& text, String& out)
{
    decodeInto(text.data(), text.size(), out);
}

void Base64::decode(const char* text, int count, String& out)
{
    decodeInto(text, count, out);
}

void Base64::decode(const char* text, ByteArray& out)
{
    decodeInto(text, textLength(text), out);
}

void Base64::decode(const ByteArray& text, ByteArray& out)
{
    decodeInto(text.data(), text.size(), out);
}

Base64::OutputStream::OutputStream() : OutputStream(nullptr, false) {}

Base64::OutputStream::OutputStream(::OutputStream* target, bool encode)
    : m_target(target), m_encode(encode), m_pending(0)
{
}

Base64::OutputStream::~OutputStream()
{
    try {
        // The target is not owned and must outlive this object, because a pending group is written
        // to it here.
        flush();
    } catch (...) {
        // A destructor must not throw; the target has reported its failure to earlier writes.
    }
}

void Base64::OutputStream::init(::OutputStream* target, bool encode)
{
    m_target = target;
    m_encode = encode;
    // Drops a group still pending for the former target; flush first to keep it.
    m_pending = 0;
}

void Base64::OutputStream::emitGroup()
{
    if (!m_target)
        throw IOException();
    if (m_encode) {
        char chars[4];
        encodeGroup(m_bytes, m_pending, chars);
        // Cleared before the write, so a group whose write throws is not sent a second time by a
        // later flush.
        m_pending = 0;
        m_target->write(chars, 4);
    } else {
        // Completes a short group at flush: two characters then give one byte, three give two.
        for (int i = m_pending; i < 4; ++i)
            m_chars[i] = '=';
        unsigned char bytes[3];
        int n = decodeGroup(m_chars, bytes);
        m_pending = 0;
        m_target->write((const char*)bytes, n);
    }
}

void Base64::OutputStream::write(int byte)
{
    // A full group waits for the next byte or a flush, so even 3 bytes written to an encoder reach
    // the target only then.
    if (m_pending == (m_encode ? 3 : 4))
        emitGroup();
    if (m_encode)
        m_bytes[m_pending++] = (unsigned char)byte;
    else
        m_chars[m_pending++] = (char)byte;
}

void Base64::OutputStream::write(const char* data, int count)
{
    if (!data)
        return;
    for (int i = 0; i < count; ++i)
        write((unsigned char)data[i]);
}

void Base64::OutputStream::flush()
{
    // The target itself is not flushed. When encoding, a flush in mid-text puts padding there, and
    // the static decode functions stop at it.
    if (m_pending > 0)
        emitGroup();
}

Base64::InputStream::InputStream(::InputStream* source, bool encode)
    : m_source(source), m_encode(encode), m_position(0), m_groupSize(0), m_fill(0)
{
}

int Base64::InputStream::readGroup(char* into, int count)
{
    // What was collected stays across a failed read, so a retry goes on with the same group.
    while (m_fill < count) {
        int n = m_source->read(into + m_fill, count - m_fill);
        if (n < 0)
            break;
        // No data yet is not the end of the source: taking it as such would pad a group in
        // mid-text.
        if (n == 0)
            throw TimeoutException();
        m_fill += n;
    }
    int got = m_fill;
    m_fill = 0;
    return got == 0 ? -1 : got;
}

int Base64::InputStream::read()
{
    if (m_position >= m_groupSize) {
        if (!m_source)
            return -1;
        if (m_encode) {
            int n = readGroup((char*)m_bytes, 3);
            if (n < 0)
                return -1;
            encodeGroup(m_bytes, n, m_chars);
            m_groupSize = 4;
        } else {
            int n = readGroup(m_chars, 4);
            if (n < 0)
                return -1;
            // Unlike decodeChars, which drops an incomplete last group, this pads and decodes it.
            for (int i = n; i < 4; ++i)
                m_chars[i] = '=';
            m_groupSize = decodeGroup(m_chars, m_bytes);
        }
        // Reset only once a group is ready, so after an exception or the end the next read tries
        // the source again.
        m_position = 0;
    }
    return m_encode ? (unsigned char)m_chars[m_position++] : m_bytes[m_position++];
}

int Base64::InputStream::read(char* buffer, int count)
{
    if (!buffer || count <= 0)
        return 0;
    int n = 0;
    try {
        while (n < count) {
            int c = read();
            if (c < 0)
                return n == 0 ? -1 : n;
            buffer[n++] = (char)c;
        }
    } catch (const Exception&) {
        // Bytes already stored would be lost with the exception; the next read meets it again.
        if (n == 0)
            throw;
    }
    return n;
}

int64_t Base64::InputStream::available()
{
    int64_t left = m_groupSize - m_position;
    if (!m_source)
        return left;
    int64_t n = m_source->available();
    // An estimate from what the source reports: 4 bytes count as 8 characters. When decoding,
    // padding cannot be foreseen, so 8 characters count as 6 bytes even if they yield 4.
    if (m_encode)
        return (n + 2) / 3 * 4 + left;
    return n / 4 * 3 + left;
}
