/*
 * Keeps headers in the order they were added and finds them by a linear scan with case folded;
 * lookups by name go through indexOf and use the first match. Values are stored whole and cut at
 * ';' only on demand: value and parameter walk the text with nextPart and trimSpan and copy out
 * just the part they return. A missing name yields an empty result, so callers need no check
 * beforehand.
 */
#include "HttpHeaders.h"

#include <cstring>
#include <utility>

// Its own valueCount() is 1, as for any empty value, while the list's valueCount for a missing
// name is 0.
const HttpHeaders::Header HttpHeaders::s_nullItem;

namespace {

// Unlike tolower, this does not depend on the locale, and it passes bytes above 0x7F unchanged.
char fold(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c + ('a' - 'A')) : c;
}

// The parts are cut out where they lie, as split() would cut them: a caller reading every part
// of a long value, or one parameter of it, would otherwise copy all of them for each read.
// This one is the part from start up to the next ';' or end; start moves past that ';' (to
// end + 1 after the last part).
void nextPart(const char*& start, const char* end, const char*& partStart, const char*& partStop)
{
    const char* separator = (const char*)std::memchr(start, ';', (size_t)(end - start));
    partStart = start;
    partStop = separator ? separator : end;
    // For "a;b" start goes from 0 to 2 to 4, past the end at 3, so a loop on start <= end runs
    // twice. For "a;" it also runs twice, the second part being empty.
    start = partStop + 1;
}

void trimSpan(const char*& start, const char*& stop)
{
    // The cast keeps bytes above 0x7F, negative where char is signed, from counting as blanks.
    while (start < stop && (unsigned char)*start <= 0x20)
        ++start;
    while (stop > start && (unsigned char)stop[-1] <= 0x20)
        --stop;
}

} // namespace

bool equalsIgnoreCase(const char* a, const char* b)
{
    if (!a)
        a = "";
    if (!b)
        b = "";
    while (*a && *b) {
        if (fold(*a) != fold(*b))
            return false;
        ++a;
        ++b;
    }
    // The loop stops at the first terminator, so this holds only when both strings end together:
    // "Host" against "Hos" compares 't' with 0.
    return *a == *b;
}

HttpHeaders::Header::Header() {}

HttpHeaders::Header::Header(const char* name) : m_name(name) {}

HttpHeaders::Header::~Header() {}

int HttpHeaders::Header::valueCount() const
{
    if (m_value.isEmpty())
        return 1;
    int count = 0;
    for (int i = 0; i < m_value.length(); ++i) {
        if (m_value[i] == ';')
            ++count;
    }
    // A last part without a closing ';' still counts: "a;b" and "a;b;" both give 2.
    if (m_value[m_value.length() - 1] != ';')
        ++count;
    return count;
}

String HttpHeaders::Header::value(int index) const
{
    if (index < 0 || m_value.isEmpty())
        return String();
    const char* start = m_value.c_str();
    const char* end = start + std::strlen(start);
    const char* partStart;
    const char* partStop;
    // An index past the last part runs out of the loop and gives an empty string, just as a blank
    // part does.
    for (int k = 0; start <= end; ++k) {
        nextPart(start, end, partStart, partStop);
        if (k == index) {
            trimSpan(partStart, partStop);
            return String(partStart, (int)(partStop - partStart));
        }
    }
    return String();
}

String HttpHeaders::Header::parameter(const char* param) const
{
    String wanted(param);
    wanted.trim();
    wanted.toLower();
    if (m_value.isEmpty())
        return String();
    const char* start = m_value.c_str();
    const char* end = start + std::strlen(start);
    const char* partStart;
    const char* partStop;
    while (start <= end) {
        nextPart(start, end, partStart, partStop);
        // The first '=' divides the part, so a value may itself hold '='. In "text/html;
        // charset=UTF-8" the first part has none and is passed over, and "charset" gives "UTF-8".
        const char* eq = (const char*)std::memchr(partStart, '=', (size_t)(partStop - partStart));
        if (!eq)
            continue;
        const char* nameStart = partStart;
        const char* nameStop = eq;
        trimSpan(nameStart, nameStop);
        if (nameStop - nameStart != wanted.length())
            continue;
        bool same = true;
        for (int i = 0; same && i < wanted.length(); ++i)
            same = fold(nameStart[i]) == wanted[i];
        if (!same)
            continue;
        const char* resultStart = eq + 1;
        trimSpan(resultStart, partStop);
        return String(resultStart, (int)(partStop - resultStart));
    }
    return String();
}

HttpHeaders::HttpHeaders()
{
    m_items.setCapacity(8);
    m_items.setGrowBy(10);
}

HttpHeaders::~HttpHeaders() {}

int HttpHeaders::add(const char* name, const char* value)
{
    if (!name || !*name)
        return -1;
    Header header(name);
    header.text() = value;
    int index = m_items.size();
    // Moved into the new last place: Array::add copies its element once more.
    m_items.reserveForAppend(1);
    m_items.setSize(index + 1);
    m_items[index] = std::move(header);
    return index;
}

bool HttpHeaders::remove(const char* name)
{
    int index = indexOf(name, 0);
    if (index < 0)
        return false;
    m_items.removeAt(index, 1);
    return true;
}

int HttpHeaders::indexOf(const char* name, int start) const
{
    if (!name || !*name || start < 0)
        return -1;
    for (int i = start; i < m_items.size(); ++i) {
        if (equalsIgnoreCase(m_items[i].name().c_str(), name))
            return i;
    }
    return -1;
}

const HttpHeaders::Header& HttpHeaders::get(const char* name) const
{
    int index = indexOf(name, 0);
    return index < 0 ? s_nullItem : m_items[index];
}

String& HttpHeaders::operator[](const char* name)
{
    int index = indexOf(name, 0);
    if (index < 0) {
        index = m_items.size();
        m_items.add(Header(name));
    }
    // The reference points into the array, so use it before headers are added or removed.
    return m_items[index].text();
}

int HttpHeaders::valueCount(const char* name) const
{
    int index = indexOf(name, 0);
    return index < 0 ? 0 : m_items[index].valueCount();
}

String HttpHeaders::value(const char* name, int index) const
{
    int found = indexOf(name, 0);
    return found < 0 ? String() : m_items[found].value(index);
}

String HttpHeaders::parameter(const char* name, const char* param) const
{
    int found = indexOf(name, 0);
    return found < 0 ? String() : m_items[found].parameter(param);
}

// Pieces are not trimmed: "a,b" gives two lines, and "a, b" leaves two blanks before the b. An
// empty value gives no line, an empty piece between commas a line with only the name.
String HttpHeaders::formatHeader(const char* name, const char* value)
{
    String result;
    if (!value || !*value)
        return result;
    const char* piece = value;
    for (const char* p = value;; ++p) {
        if (*p == ',' || *p == 0) {
            // A comma at the very end adds no line.
            if (*p == 0 && p == piece && p != value)
                break;
            result.append(name);
            result.append(": ");
            result.append(piece, (int)(p - piece));
            result.append("\r\n");
            if (*p == 0)
                break;
            piece = p + 1;
        }
    }
    return result;
}
