/*
 * Keeps the pairs in two parallel arrays, where one index means the same pair in both, and writes
 * them out form-encoded.
 */
#include "FormFields.h"

FormFields::FormFields() {}

FormFields::~FormFields() {}

int FormFields::indexOf(const char* name) const
{
    String wanted(name);
    for (int i = 0; i < m_names.size(); ++i) {
        if (m_names[i] == wanted)
            return i;
    }
    return -1;
}

String& FormFields::operator[](const char* name)
{
    int index = indexOf(name);
    if (index < 0) {
        // Both arrays grow together; a name without its value would shift every later pair.
        m_names.add(String(name));
        m_values.add(String());
        index = m_names.size() - 1;
    }
    return m_values[index];
}

const String& FormFields::operator[](const char* name) const
{
    // Static, so that the returned reference stays valid after the call.
    static const String empty;
    int index = indexOf(name);
    return index < 0 ? empty : m_values[index];
}

String FormFields::toQueryString() const
{
    // The pairs a=1 and "b c"="x&y" give "a=1&b+c=x%26y": the separators stay plain and the same
    // characters inside a value are encoded.
    String result;
    for (int i = 0; i < m_names.size(); ++i) {
        if (i > 0)
            result.append('&');
        result.append(formEncode(m_names[i].c_str()));
        result.append('=');
        result.append(formEncode(m_values[i].c_str()));
    }
    return result;
}

String formEncode(const char* text)
{
    static const char digits[] = "0123456789ABCDEF";
    String result;
    if (!text)
        return result;
    // Read as unsigned, because a byte from 0x80 up could otherwise be negative and index before
    // digits. 0xE9 gives 14 and 9, so "%E9".
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
        unsigned char c = *p;
        if (c == ' ') {
            result.append('+');
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'
                   || c == '_') {
            result.append((char)c);
        } else {
            result.append('%');
            result.append(digits[c >> 4]);
            result.append(digits[c & 15]);
        }
    }
    return result;
}
