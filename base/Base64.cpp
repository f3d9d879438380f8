#include "Base64.h"

#include <cstring>

const char Base64::s_encodeTable[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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
    return c && s && c >= s && c <= s + b;
}

void encodeBytes(const unsigned char* data, int count, char* out)
{
    for (int i = 0; i < count; i += 3, out += 4)
        Base64::encodeGroup(data + i, count - i < 3 ? count - i : 3, out);
}

int decodeChars(const char* text, int length, unsigned char* out)
{
    int n = 0;
    for (int i = 0; i + 4 <= length; i += 4) {
        n += Base64::decodeGroup(text + i, out + n);
        if ((text[i + 3] & 0x7f) == '=')
            break;
    }
    return n;
}

void decodeInto(const char* text, int count, ByteArray& out)
{
    if (!text || count < 4) {
        out.setSize(0);
        return;
    }
    if (inside(text, out.data(), out.capacity())) {
        ByteArray copy;
        copy.append(text, count);
        decodeInto(copy.data(), count, out);
        return;
    }
    out.setSize(count);
    out.setSize(decodeChars(text, count, (unsigned char*)out.data()));
}

} // namespace

int Base64::encodedLength(int count)
{
    if (count <= 0)
        return 0;
    long long n = ((long long)count + 2) / 3 * 4;
    if (n > 0x7fffffff)
        throw MemoryException();
    return (int)n;
}

void Base64::encodeGroup(const unsigned char* bytes, int count, char* chars)
{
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
        c[i] = chars[i] & 0x7f;
        s[i] = s_decodeTable[c[i]] & 63;
    }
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
    if (!data || count <= 0) {
        out.clear();
        return;
    }
    if (inside(data, out.data(), out.capacity())) {
        String copy((const char*)data, count);
        encode((const unsigned char*)copy.data(), count, out);
        return;
    }
    out.clear();
    out.setLength(encodedLength(count));
    encodeBytes(data, count, out.data());
}

void Base64::encode(const char* text, String& out)
{
    encode((const unsigned char*)text, textLength(text), out);
}

void Base64::encode(const ByteArray& bytes, String& out)
{
    encode((const unsigned char*)bytes.data(), bytes.size(), out);
}

void Base64::encode(const unsigned char* data, int count, ByteArray& out)
{
    if (!data || count <= 0) {
        out.setSize(0);
        return;
    }
    if (inside(data, out.data(), out.capacity())) {
        ByteArray copy;
        copy.append((const char*)data, count);
        encode((const unsigned char*)copy.data(), count, out);
        return;
    }
    out.setSize(encodedLength(count));
    encodeBytes(data, count, out.data());
}

void Base64::encode(const char* text, ByteArray& out)
{
    encode((const unsigned char*)text, textLength(text), out);
}

void Base64::encode(const ByteArray& bytes, ByteArray& out)
{
    encode((const unsigned char*)bytes.data(), bytes.size(), out);
}

void Base64::decode(const char* text, String& out)
{
    decode(text, textLength(text), out);
}

void Base64::decode(const ByteArray& text, String& out)
{
    decode(text.data(), text.size(), out);
}

void Base64::decode(const char* text, int count, String& out)
{
    if (!text || count < 4) {
        out.clear();
        return;
    }
    if (inside(text, out.data(), out.capacity())) {
        String copy(text, count);
        decode(copy.data(), count, out);
        return;
    }
    out.clear();
    out.setLength(count);
    out.setLength(decodeChars(text, count, (unsigned char*)out.data()));
}

void Base64::decode(const char* text, ByteArray& out)
{
    decodeInto(text, textLength(text), out);
}

void Base64::decode(const ByteArray& text, ByteArray& out)
{
    decodeInto(text.data(), text.size(), out);
}
