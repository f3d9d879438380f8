// The system's own byte string: exclusively owned, always NUL-terminated, 8-bit bytes.
// Lengths count bytes; case operations touch ASCII letters only. Not shared between threads.
//
// Two empty states are treated alike: no buffer (data() is null) and a kept buffer of length 0.
// Growth: assignment allocates exactly and never shrinks; append/prepend allocate 2n + 1 bytes
// when the new length n exceeds the capacity. A failed allocation, or a length beyond 2^31 - 1,
// throws MemoryException and leaves the text unchanged.
//
// Moving hands the buffer over instead of copying: the source is left empty without a buffer. A
// move assignment whose text fits the target's buffer copies into it, as assignment always does.
// Texts passed in may point into this String itself; edits copy them first where they must.
#pragma once

#include "Array.h"

#include <cstdarg>
#include <cstdint>

class NamedArray;
class QString;

class String {
public:
    String();
    String(const char* text);
    String(const char* text, int length);
    String(const String& other);
    String(String&& other) noexcept;
    ~String();

    String& operator=(const char* text);
    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    String& assign(const char* text, int length);
    void clear();

    // The text; null for a String that never held a buffer.
    const char* data() const { return m_data; }
    char* data() { return m_data; }
    // The text, never null.
    const char* c_str() const { return m_data ? m_data : ""; }
    int length() const { return m_length; }
    int capacity() const { return m_capacity; }
    bool isEmpty() const { return m_length == 0; }
    char operator[](int index) const { return m_data[index]; }
    char& operator[](int index) { return m_data[index]; }
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const { return !(*this == text); }
    bool operator==(const String& other) const;
    bool operator!=(const String& other) const { return !(*this == other); }

    void reserve(int n);
    void setLength(int n);

    String& append(const char* text);
    String& append(const char* text, int length);
    String& append(const String& other);
    String& append(const String& other, int n);
    String& append(char c);
    String& prepend(char c);
    String& prepend(const char* text, int length);

    int indexOf(const char* text, int from = 0) const;
    int lastIndexOf(const char* text) const;
    int indexOfAny(const char* chars, int from = 0) const;
    int lastIndexOfAny(const char* chars) const;
    bool startsWith(const String& prefix) const;
    bool startsWith(const char* prefix) const;
    bool endsWith(const String& suffix) const;
    bool endsWith(const char* suffix) const;
    int hash() const;

    void remove(int pos, int count);
    void replace(const char* find, const char* with);
    void trim();
    void toLower();
    void toUpper();
    String mid(int pos, int count) const;
    String left(int count) const;
    String padLeft(int width, char fill, bool truncate) const;
    String padRight(int width, char fill, bool truncate) const;

    void split(char sep, Array<String>& out, bool trim = false) const;
    void join(const char* sep, const Array<String>& parts);
    // Name and value pairs; see NamedArray.
    void splitPairs(char pairSep, char valueSep, NamedArray& out, bool trim = true) const;

    // printf-style formatting into this String (the system's own rules, not the C library's).
    String& format(const char* fmt, va_list args);
    String& sprintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // Booleans.
    static String fromBool(bool value);
    bool toBool() const;

    // Integers to text, radix 2 to 36, lower-case digits.
    static String fromInt64(int64_t value, int radix = 10);
    static String fromInt(int value, int radix = 10);
    static String fromInt32(int32_t value, int radix = 10);
    static String fromUInt32(uint32_t value, int radix = 10);
    static String fromUInt64(uint64_t value, int radix = 10);
    static String fromInt64Grouped(int64_t value, int radix = 10);
    static String fromIntGrouped(int value, int radix = 10);
    static String fromUInt64Grouped(int64_t value);

    // Text to integers: never fail, non-numbers read as 0.
    int64_t toInt64() const;
    int toInt() const;
    int32_t toInt32() const;
    short toShort() const;
    uint64_t toUInt64() const;
    unsigned toUInt() const;

    // Floating values.
    static String fromDouble(double value, int decimals = -1);
    static String fromFloat(float value, int decimals = -1);
    double toDouble() const;
    float toFloat() const;

    // Hexadecimal.
    static String hex8(uint8_t value);
    static String hex16(uint16_t value);
    static String hex32(uint32_t value);
    static String hex64(uint64_t value);
    static String hexFromUInt32(uint32_t value) { return hex32(value); }
    uint8_t hexToByte() const;
    uint16_t hexToUInt16() const;
    uint32_t hexToUInt32() const;
    uint64_t hexToUInt64() const;
    static void hexFromBytes(const ByteArray& bytes, String& out);
    void hexToBytes(ByteArray& out) const;

    // URL escapes.
    static String percentEncode(uint8_t byte);
    static String urlEncode(const char* text);
    static String urlDecode(const char* text);

private:
    // Makes room for a text of n bytes by the appending rule (2n when it must grow).
    void growForAppend(int n);
    // text itself, or a copy of its length bytes in copy when it lies inside this String's buffer,
    // where an edit would move or overwrite it.
    const char* outsideBuffer(const char* text, int length, String& copy) const;

    char* m_data;
    int m_length;
    int m_capacity;
};

String operator+(const String& left, const String& right);
String operator+(const String& left, const char* right);
String operator+(const char* left, const String& right);

// Bytes kept as they are by String::urlEncode besides letters and digits.
extern const char DONT_URL_ENCODE[];

// Seams to Qt text.
String toHexUnicode(const QString& text);
QString fromHexUnicode(const String& text);
String toCString(const QString& text);
