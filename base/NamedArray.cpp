/*
 * Keeps the pairs in one Array and searches it from the front, so a look-up by name may pass over
 * all the items. count() and remove() are built on repeated indexOf() calls. String::splitPairs
 * fills an array through append(), which unlike add() accepts an empty name.
 */
#include "NamedArray.h"

const NamedArray::Item NamedArray::s_nullItem;

namespace {

char folded(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c + ('a' - 'A')) : c;
}

// Equality of both names lower-cased, as C strings.
bool sameName(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (folded(*a) != folded(*b))
            return false;
        // Both characters are equal here, so a zero means that both names end together.
        if (*a == 0)
            return true;
    }
}

bool isEmptyName(const char* name)
{
    return !name || !*name;
}

} // namespace

NamedArray::NamedArray()
{
    m_items.setGrowBy(10);
    m_items.reserve(8);
}

NamedArray::~NamedArray()
{
    removeAll();
}

void NamedArray::removeAll()
{
    m_items.removeAll();
}

int NamedArray::add(const char* name, const char* value)
{
    if (isEmptyName(name))
        return -1;
    append(name, value);
    return m_items.size() - 1;
}

void NamedArray::append(const String& name, const String& value)
{
    Item item;
    item.name = name;
    item.value = value;
    m_items.add(item);
}

int NamedArray::indexOf(const char* name, int start) const
{
    if (isEmptyName(name))
        return -1;
    for (int i = start < 0 ? 0 : start; i < m_items.size(); ++i) {
        // An item with an empty name never matches, as the name sought has at least one character.
        if (sameName(m_items[i].name.c_str(), name))
            return i;
    }
    return -1;
}

int NamedArray::count(const char* name) const
{
    int n = 0;
    for (int i = indexOf(name); i >= 0; i = indexOf(name, i + 1))
        ++n;
    return n;
}

bool NamedArray::remove(const char* name)
{
    int i = indexOf(name);
    if (i < 0)
        return false;
    // Searches again from i, not i + 1, because the next item has moved into the freed place.
    for (; i >= 0; i = indexOf(name, i))
        m_items.removeAt(i, 1);
    return true;
}

// With ';' and '=', the text "a=1;b;=2;" gives a with 1, b with an empty value, and an empty name
// with 2.
void String::splitPairs(char pairSep, char valueSep, NamedArray& out, bool trimParts) const
{
    out.removeAll();
    Array<String> segments;
    split(pairSep, segments, false);
    // A text that ends with the separator has no item after it.
    int n = segments.size();
    if (n > 1 && segments[n - 1].isEmpty())
        --n;
    for (int i = 0; i < n; ++i) {
        const String& segment = segments[i];
        String name;
        String value;
        const char separator[2] = {valueSep, 0};
        int at = segment.indexOf(separator);
        if (at < 0) {
            name = segment;
        } else {
            name = segment.left(at);
            value = segment.mid(at + 1, -1);
        }
        if (trimParts) {
            name.trim();
            value.trim();
        }
        out.append(name, value);
    }
}
