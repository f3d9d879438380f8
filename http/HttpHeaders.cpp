#include "HttpHeaders.h"

const HttpHeaders::Header HttpHeaders::s_nullItem;

namespace {

char fold(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c + ('a' - 'A')) : c;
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
    if (m_value[m_value.length() - 1] != ';')
        ++count;
    return count;
}

String HttpHeaders::Header::value(int index) const
{
    Array<String> parts;
    m_value.split(';', parts, true);
    if (index < 0 || index >= parts.size())
        return String();
    return parts[index];
}

String HttpHeaders::Header::parameter(const char* param) const
{
    String wanted(param);
    wanted.trim();
    wanted.toLower();
    Array<String> parts;
    m_value.split(';', parts, true);
    for (int i = 0; i < parts.size(); ++i) {
        int eq = parts[i].indexOf("=");
        if (eq < 0)
            continue;
        String name = parts[i].left(eq);
        name.trim();
        name.toLower();
        if (name == wanted) {
            String result = parts[i].mid(eq + 1, -1);
            result.trim();
            return result;
        }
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
    m_items.add(header);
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
