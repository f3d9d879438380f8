/*
 * Keeps a text in a buffer it owns, with its length and capacity. The buffer is null, with both
 * numbers 0, until text or room is first needed; from then on a zero byte follows the last
 * character. assign, reserve and setLength allocate exactly what is asked, while append, prepend
 * and replace double the need so that repeated calls stay cheap. Text that may point into the
 * string's own buffer goes through outsideBuffer before that buffer moves or is freed. Lengths are
 * int, and growth past the largest int throws MemoryException.
 */
#include "String.h"

#include <cstdlib>
#include <cstring>

namespace {

int textLength(const char* text)
{
    return text ? (int)std::strlen(text) : 0;
}

// The extra byte holds the terminator, so capacity counts characters only. Callers allocate before
// they free the old buffer; when this throws, the string still holds its text.
char* allocate(int capacity)
{
    char* buffer = new (std::nothrow) char[(size_t)capacity + 1];
    if (!buffer)
        throw MemoryException();
    return buffer;
}

} // namespace

String::String() : m_data(nullptr), m_length(0), m_capacity(0) {}

String::String(const char* text) : m_data(nullptr), m_length(0), m_capacity(0)
{
    assign(text, -1);
}

String::String(const char* text, int length) : m_data(nullptr), m_length(0), m_capacity(0)
{
    assign(text, length);
}

String::String(const String& other) : m_data(nullptr), m_length(0), m_capacity(0)
{
    assign(other.m_data, other.m_length);
}

// Takes the buffer over and resets the source to the empty state; without that, both destructors
// would free the same memory.
String::String(String&& other) noexcept
    : m_data(other.m_data), m_length(other.m_length), m_capacity(other.m_capacity)
{
    other.m_data = nullptr;
    other.m_length = 0;
    other.m_capacity = 0;
}

String::~String()
{
    delete[] m_data;
}

String& String::operator=(const char* text)
{
    return assign(text, -1);
}

String& String::operator=(const String& other)
{
    // Assigning a string to itself is left alone here; there is nothing to copy.
    if (this != &other)
        assign(other.m_data, other.m_length);
    return *this;
}

// Never allocates, which is what lets it be noexcept. The source is emptied only when its buffer
// is taken; when its text fits here it keeps the text, so callers must not count on an empty
// source.
String& String::operator=(String&& other) noexcept
{
    if (this == &other)
        return *this;
    if (other.m_length <= m_capacity) {
        // Fits: the assignment rule keeps this buffer, and copying cannot fail.
        if (m_data) {
            if (other.m_length)
                std::memcpy(m_data, other.m_data, (size_t)other.m_length);
            m_length = other.m_length;
            m_data[m_length] = 0;
        }
        return *this;
    }
    delete[] m_data;
    m_data = other.m_data;
    m_length = other.m_length;
    m_capacity = other.m_capacity;
    other.m_data = nullptr;
    other.m_length = 0;
    other.m_capacity = 0;
    return *this;
}

// A negative length means "up to the zero byte"; a null text empties the string whatever the
// length. The text may be part of this string: assigning 3 characters from offset 2 of "abcdef"
// gives "cde".
String& String::assign(const char* text, int length)
{
    if (length < 0)
        length = textLength(text);
    if (!text || length == 0) {
        clear();
        return *this;
    }
    if (length > m_capacity) {
        // Copied before the old buffer is freed, because text may lie in it.
        char* buffer = allocate(length);
        std::memcpy(buffer, text, (size_t)length);
        delete[] m_data;
        m_data = buffer;
        m_capacity = length;
    } else {
        // memmove, since text may overlap the start of this same buffer.
        std::memmove(m_data, text, (size_t)length);
    }
    m_length = length;
    m_data[length] = 0;
    return *this;
}

void String::clear()
{
    // The buffer and capacity stay, so the next text of similar size needs no allocation.
    m_length = 0;
    if (m_data)
        m_data[0] = 0;
}

bool String::operator==(const char* text) const
{
    // Stops at the first zero byte and takes null as an empty text. The other overload compares
    // the full length, zero bytes included, so the two can differ on text that contains them.
    return std::strcmp(c_str(), text ? text : "") == 0;
}

bool String::operator==(const String& other) const
{
    // The length test before memcmp also keeps null buffers of empty strings out of it.
    return m_length == other.m_length && (m_length == 0 || std::memcmp(m_data, other.m_data, (size_t)m_length) == 0);
}

// Sets the capacity to exactly n, downwards too, and allocates each time: reserve(3) on "hello"
// leaves "hel". Calling it to be sure of room can therefore cut the text.
void String::reserve(int n)
{
    if (n < 0)
        return;
    char* buffer = allocate(n);
    int keep = m_length < n ? m_length : n;
    if (m_data)
        std::memcpy(buffer, m_data, (size_t)keep);
    buffer[keep] = 0;
    delete[] m_data;
    m_data = buffer;
    m_capacity = n;
    m_length = keep;
}

// Cuts the text, or fills it up with spaces.
void String::setLength(int n)
{
    if (n < 0)
        n = 0;
    if (n > m_capacity) {
        char* buffer = allocate(n);
        if (m_data)
            std::memcpy(buffer, m_data, (size_t)m_length);
        // The fill is done in two pieces. With length 3, capacity 5 and n 8, this one covers
        // positions 5 to 7 and the next one 3 and 4.
        std::memset(buffer + m_capacity, ' ', (size_t)(n - m_capacity));
        if (m_length < m_capacity)
            std::memset(buffer + m_length, ' ', (size_t)(m_capacity - m_length));
        delete[] m_data;
        m_data = buffer;
        m_capacity = n;
    } else if (!m_data) {
        return; // n == 0 and no buffer: already empty
    } else if (n > m_length) {
        std::memset(m_data + m_length, ' ', (size_t)(n - m_length));
    }
    m_length = n;
    m_data[n] = 0;
}

// Gives back text itself, or a copy when it points into this string's buffer. The copy belongs to
// the caller, so the pointer stays valid for as long as the caller keeps it.
const char* String::outsideBuffer(const char* text, int length, String& copy) const
{
    // Compared as integers, because C++ gives no dependable order for pointers into different
    // arrays. The upper bound is inclusive, as the terminator sits at index m_capacity when the
    // buffer is full.
    uintptr_t at = (uintptr_t)text;
    uintptr_t start = (uintptr_t)m_data;
    if (!text || !m_data || at < start || at > start + (uintptr_t)m_capacity)
        return text;
    copy.assign(text, length);
    return copy.c_str();
}

void String::growForAppend(int n)
{
    if (n <= m_capacity)
        return;
    // Above 0x3fffffff doubling would overflow an int, so the exact size is used. Below it, a need
    // of 10 gives room for 20, and a run of short appends rarely allocates.
    int capacity = n > 0x3fffffff ? n : 2 * n;
    char* buffer = allocate(capacity);
    if (m_data)
        std::memcpy(buffer, m_data, (size_t)m_length + 1);
    else
        buffer[0] = 0;
    delete[] m_data;
    m_data = buffer;
    m_capacity = capacity;
}

String& String::append(const char* text)
{
    return append(text, textLength(text));
}

// A negative length adds nothing, unlike in assign, where it means that the text is to be
// measured.
String& String::append(const char* text, int length)
{
    if (!text || length <= 0)
        return *this;
    String copy;
    // Must come before growForAppend, which may free the buffer that text points into. This is
    // what makes appending a string to itself work.
    text = outsideBuffer(text, length, copy);
    // Written as a subtraction because the sum itself could overflow.
    if (length > 0x7fffffff - m_length)
        throw MemoryException();
    int n = m_length + length;
    growForAppend(n);
    std::memcpy(m_data + m_length, text, (size_t)length);
    m_length = n;
    m_data[n] = 0;
    return *this;
}

String& String::append(const String& other)
{
    return append(other.m_data, other.m_length);
}

String& String::append(const String& other, int n)
{
    // Any n outside the other text means all of it.
    if (n < 0 || n > other.m_length)
        n = other.m_length;
    return append(other.m_data, n);
}

String& String::append(char c)
{
    return append(&c, 1);
}

String& String::prepend(const char* text, int length)
{
    if (!text || length <= 0)
        return *this;
    String copy;
    text = outsideBuffer(text, length, copy);
    if (length > 0x7fffffff - m_length)
        throw MemoryException();
    int n = m_length + length;
    // Does not use growForAppend: that would copy the text to the front of the new buffer, only
    // for it to be moved again to make room.
    if (n > m_capacity) {
        int capacity = n > 0x3fffffff ? n : 2 * n;
        char* buffer = allocate(capacity);
        std::memcpy(buffer, text, (size_t)length);
        if (m_data)
            std::memcpy(buffer + length, m_data, (size_t)m_length);
        delete[] m_data;
        m_data = buffer;
        m_capacity = capacity;
    } else {
        // The old text moves up first, as the new text is written over its start. The ranges can
        // overlap, hence memmove.
        std::memmove(m_data + length, m_data, (size_t)m_length);
        std::memcpy(m_data, text, (size_t)length);
    }
    m_length = n;
    m_data[n] = 0;
    return *this;
}

String& String::prepend(char c)
{
    return prepend(&c, 1);
}

// An empty or null search text is never found, not even at 0. A negative from starts at 0; in
// "a.b.c" a search for "." from 2 gives 3.
int String::indexOf(const char* text, int from) const
{
    int k = textLength(text);
    if (k == 0 || m_length == 0 || from >= m_length)
        return -1;
    if (from < 0)
        from = 0;
    for (int i = from; i + k <= m_length; ++i) {
        if (m_data[i] == text[0] && std::memcmp(m_data + i, text, (size_t)k) == 0)
            return i;
    }
    return -1;
}

int String::lastIndexOf(const char* text) const
{
    int k = textLength(text);
    if (k == 0 || m_length == 0)
        return -1;
    // Starts at the last place where the whole search text still fits. If it is longer than this
    // text, i begins negative and the result is -1.
    for (int i = m_length - k; i >= 0; --i) {
        if (m_data[i] == text[0] && std::memcmp(m_data + i, text, (size_t)k) == 0)
            return i;
    }
    return -1;
}

int String::indexOfAny(const char* chars, int from) const
{
    if (textLength(chars) == 0 || from >= m_length)
        return -1;
    if (from < 0)
        from = 0;
    for (int i = from; i < m_length; ++i) {
        // strchr also finds the terminator of chars, so without the first test a zero byte in the
        // text would count as a match.
        if (m_data[i] && std::strchr(chars, m_data[i]))
            return i;
    }
    return -1;
}

int String::lastIndexOfAny(const char* chars) const
{
    if (textLength(chars) == 0)
        return -1;
    for (int i = m_length - 1; i >= 0; --i) {
        if (m_data[i] && std::strchr(chars, m_data[i]))
            return i;
    }
    return -1;
}

bool String::startsWith(const String& prefix) const
{
    if (prefix.m_length == 0)
        return true;
    // The length test comes first, so memcmp never reads past the end of this text.
    return prefix.m_length <= m_length && std::memcmp(m_data, prefix.m_data, (size_t)prefix.m_length) == 0;
}

bool String::startsWith(const char* prefix) const
{
    int k = textLength(prefix);
    if (k == 0)
        return true;
    return k <= m_length && std::memcmp(m_data, prefix, (size_t)k) == 0;
}

bool String::endsWith(const String& suffix) const
{
    if (suffix.m_length == 0)
        return true;
    return suffix.m_length <= m_length &&
           std::memcmp(m_data + m_length - suffix.m_length, suffix.m_data, (size_t)suffix.m_length) == 0;
}

bool String::endsWith(const char* suffix) const
{
    int k = textLength(suffix);
    if (k == 0)
        return true;
    return k <= m_length && std::memcmp(m_data + m_length - k, suffix, (size_t)k) == 0;
}

// Multiplies by 33, adds the byte and takes the absolute value after each character: "ab" gives
// 97, then 97 * 33 + 98 = 3299. The work is done unsigned, where wrapping is defined. One result
// can still be negative, the smallest int, so a caller that uses the hash as an index must allow
// for it.
int String::hash() const
{
    uint32_t h = 0;
    for (int i = 0; i < m_length; ++i) {
        // The cast to signed char gives the same hash whether char is signed or not: byte 0xE9
        // counts as -23 everywhere.
        h = h * 33u + (uint32_t)(int32_t)(signed char)m_data[i];
        int32_t v = (int32_t)h;
        // abs of the most negative value wraps to itself
        h = v < 0 ? 0u - h : h;
    }
    return (int)h;
}

void String::remove(int pos, int count)
{
    if (m_length == 0 || pos < 0 || pos >= m_length)
        return;
    // A negative count, or one that reaches the end, removes the rest. Comparing with m_length -
    // pos avoids the overflow that pos + count could have.
    if (count < 0 || count >= m_length - pos) {
        m_length = pos;
    } else {
        std::memmove(m_data + pos, m_data + pos + count, (size_t)(m_length - pos - count));
        m_length -= count;
    }
    m_data[m_length] = 0;
}

// Works from left to right in place and does not search what it has put in, so replacing "a" by
// "aa" comes to an end. An empty find changes nothing; a null with deletes the matches.
void String::replace(const char* find, const char* with)
{
    int f = textLength(find);
    if (f == 0 || m_length == 0)
        return;
    int w = textLength(with);
    // Both are read after the text has moved under them.
    String findCopy, withCopy;
    find = outsideBuffer(find, f, findCopy);
    with = outsideBuffer(with, w, withCopy);
    int p = 0;
    while (p <= m_length - f) {
        if (m_data[p] != find[0] || std::memcmp(m_data + p, find, (size_t)f) != 0) {
            ++p;
            continue;
        }
        if (w - f > 0x7fffffff - m_length)
            throw MemoryException();
        int n = m_length - f + w;
        // Can only happen when with is longer than find, so with is not null in this branch. The
        // new buffer is put together from three pieces: before the match, the new text, and the
        // tail.
        if (n > m_capacity) {
            int capacity = n > 0x3fffffff ? n : 2 * n;
            char* buffer = allocate(capacity);
            std::memcpy(buffer, m_data, (size_t)p);
            std::memcpy(buffer + p, with, (size_t)w);
            std::memcpy(buffer + p + w, m_data + p + f, (size_t)(m_length - p - f));
            delete[] m_data;
            m_data = buffer;
            m_capacity = capacity;
        } else {
            // The tail moves before the new text goes in, which could otherwise overwrite it. In
            // "a-b" with "-" replaced by "::", "b" moves from 2 to 3 and then "::" fills 1 and 2.
            std::memmove(m_data + p + w, m_data + p + f, (size_t)(m_length - p - f));
            if (w > 0)
                std::memcpy(m_data + p, with, (size_t)w);
        }
        m_length = n;
        m_data[n] = 0;
        // Steps over the inserted text; the loop limit uses the new m_length from here on.
        p += w;
    }
}

// Drops spaces and all control characters, zero bytes included, at both ends. The unsigned
// comparison keeps bytes from 0x80 up, such as those of UTF-8, which would be negative as signed
// char.
void String::trim()
{
    if (m_length == 0)
        return;
    int start = 0;
    while (start < m_length && (unsigned char)m_data[start] <= 0x20)
        ++start;
    int end = m_length;
    while (end > start && (unsigned char)m_data[end - 1] <= 0x20)
        --end;
    if (start > 0)
        std::memmove(m_data, m_data + start, (size_t)(end - start));
    m_length = end - start;
    m_data[m_length] = 0;
}

// Changes ASCII letters only and does not look at the locale, so UTF-8 bytes stay intact.
void String::toLower()
{
    for (int i = 0; i < m_length; ++i) {
        if (m_data[i] >= 'A' && m_data[i] <= 'Z')
            m_data[i] = (char)(m_data[i] + ('a' - 'A'));
    }
}

void String::toUpper()
{
    for (int i = 0; i < m_length; ++i) {
        if (m_data[i] >= 'a' && m_data[i] <= 'z')
            m_data[i] = (char)(m_data[i] - ('a' - 'A'));
    }
}

// A negative count means up to the end. A position before the text uses up part of the count:
// mid(-2, 5) on "abcdef" gives "abc".
String String::mid(int pos, int count) const
{
    if (pos < 0) {
        // The part before the text is cut off; a part that ends before it leaves nothing.
        if (count >= 0) {
            count += pos;
            if (count <= 0)
                return String();
        }
        pos = 0;
    }
    if (pos >= m_length || count == 0)
        return String();
    if (count < 0 || count > m_length - pos)
        count = m_length - pos;
    if (count <= 0)
        return String();
    return String(m_data + pos, count);
}

String String::left(int count) const
{
    // Negative counts become 0 here, as mid would take them to mean the whole text.
    return mid(0, count < 0 ? 0 : count);
}

// "7" with width 3 and fill '0' gives "007". A longer text comes back whole, or with truncate as
// its first width characters: the end is cut off, not the start.
String String::padLeft(int width, char fill, bool truncate) const
{
    if (m_length < width) {
        String result;
        // Gives a buffer of exactly width characters, so the direct writes below fit; length and
        // terminator must then be set by hand.
        result.reserve(width);
        std::memset(result.m_data, fill, (size_t)(width - m_length));
        if (m_length)
            std::memcpy(result.m_data + width - m_length, m_data, (size_t)m_length);
        result.m_length = width;
        result.m_data[width] = 0;
        return result;
    }
    if (truncate)
        return left(width);
    return *this;
}

String String::padRight(int width, char fill, bool truncate) const
{
    if (m_length < width) {
        String result;
        result.reserve(width);
        if (m_length)
            std::memcpy(result.m_data, m_data, (size_t)m_length);
        // Fills from the end of the text up to width; the terminator goes behind it.
        std::memset(result.m_data + m_length, fill, (size_t)(width - m_length));
        result.m_length = width;
        result.m_data[width] = 0;
        return result;
    }
    if (truncate)
        return left(width);
    return *this;
}

// Gives one part more than there are separators, empty ones included: "a,,b," becomes "a", "", "b"
// and "". An empty text gives no parts at all.
void String::split(char sep, Array<String>& out, bool trimParts) const
{
    out.setSize(0);
    if (m_length == 0)
        return;
    // Only the text up to the first zero byte is split; whatever follows it is left out.
    int end = (int)std::strlen(m_data);
    // Counted first, so that the array grows once however many parts a peer sends.
    int count = 1;
    for (int i = 0; i < end; ++i)
        count += m_data[i] == sep;
    out.reserve(count);
    out.setSize(count);
    int start = 0;
    int k = 0;
    // Runs one step past the last character, so that the end of the text closes the last part as a
    // separator would.
    for (int i = 0; i <= end; ++i) {
        if (i < end && m_data[i] != sep)
            continue;
        String& part = out[k++];
        part.assign(m_data + start, i - start);
        if (trimParts)
            part.trim();
        start = i + 1;
    }
}

void String::join(const char* sep, const Array<String>& parts)
{
    // Built apart from this string, so that parts or sep may refer to it.
    String result;
    bool useSep = textLength(sep) > 0;
    for (int i = 0; i < parts.size(); ++i) {
        // The test looks at the result, not at the index, so empty parts at the front get no
        // separator: "", "a", "b" gives "a,b", but "a", "", "b" gives "a,,b". A list made by split
        // may thus not join back to the same text.
        if (useSep && result.m_length > 0)
            result.append(sep);
        result.append(parts[i]);
    }
    *this = result;
}

namespace {

String concat(const char* left, int leftLength, const char* right, int rightLength)
{
    String result;
    if (leftLength + rightLength == 0)
        return result;
    // Room for both sides at once, so neither append has to grow the buffer. A null side has
    // length 0 and append passes over it.
    result.reserve(leftLength + rightLength);
    result.append(left, leftLength);
    result.append(right, rightLength);
    return result;
}

} // namespace

String operator+(const String& left, const String& right)
{
    return concat(left.data(), left.length(), right.data(), right.length());
}

String operator+(const String& left, const char* right)
{
    return concat(left.data(), left.length(), right, textLength(right));
}

String operator+(const char* left, const String& right)
{
    return concat(left, textLength(left), right.data(), right.length());
}
