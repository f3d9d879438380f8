// Ordered name and value pairs whose names compare ignoring case (ASCII A to Z only).
// Several items may share a name; order is the order of addition. Callers read items by
// position (operator[], size()). Owned by the code that filled it; no locking.
// Null or empty names are refused quietly; allocation failure throws MemoryException.
#pragma once

#include "Array.h"
#include "String.h"

class NamedArray {
public:
    struct Item {
        String name;
        String value;
    };

    // An item with empty name and value; nothing reads it.
    static const Item s_nullItem;

    NamedArray();
    ~NamedArray();

    void removeAll();
    // Appends a copy of name and value (null value: empty); the index, or -1 for a null or empty name.
    int add(const char* name, const char* value);
    // The first item at or after start with that name; -1 when none, or for a null or empty name.
    int indexOf(const char* name, int start = 0) const;
    int count(const char* name) const;
    // Removes every item with that name, keeping the order of the rest; false when none matched.
    bool remove(const char* name);

    int size() const { return m_items.size(); }
    Item& operator[](int index) { return m_items[index]; }
    const Item& operator[](int index) const { return m_items[index]; }

private:
    friend class String;

    // Appends without the name check: the pair splitter keeps empty segments.
    void append(const String& name, const String& value);

    Array<Item> m_items;
};
