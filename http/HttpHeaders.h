// The header list of an HTTP message: ordered name and value pairs, names not unique,
// looked up by name with ASCII letters A to Z folded. Used by the one thread that owns the message.
// Lookups of a missing name never fail; only operator[] (name) adds an entry for it.
#pragma once

#include "base/Array.h"
#include "base/String.h"

class HttpHeaders {
public:
    class Header {
    public:
        Header();
        explicit Header(const char* name);
        // Moves too: the list grows and appends by moving, where a value of 64 KB was copied.
        Header(const Header&) = default;
        Header(Header&&) noexcept = default;
        Header& operator=(const Header&) = default;
        Header& operator=(Header&&) noexcept = default;
        virtual ~Header();

        // Parts of the value separated by ";", trimmed; an empty value counts one part.
        int valueCount() const;
        String value(int index) const;
        // The text after "=" of the first part whose name (before "=") equals param, trimmed and
        // ignoring case; empty when there is none. Quotes are kept.
        String parameter(const char* param) const;

        const String& name() const { return m_name; }
        String& name() { return m_name; }
        // The whole value as stored.
        const String& text() const { return m_value; }
        String& text() { return m_value; }

    private:
        String m_name;
        String m_value;
    };

    // The entry that lookups of a missing name return; never modified.
    static const Header s_nullItem;

    HttpHeaders();
    ~HttpHeaders();

    // Appends and returns the new index; -1 for a null or empty name. Never replaces.
    int add(const char* name, const char* value);
    // Removes the first header of that name; false when none matched.
    bool remove(const char* name);
    int indexOf(const char* name, int start = 0) const;
    const Header& get(const char* name) const;
    // The first value of that name, appending an empty header of that name first when missing.
    String& operator[](const char* name);
    int valueCount(const char* name) const;
    String value(const char* name, int index) const;
    String parameter(const char* name, const char* param) const;
    // One "name: piece" line per comma-separated piece of value.
    static String formatHeader(const char* name, const char* value);

    int size() const { return m_items.size(); }
    Header& at(int index) { return m_items[index]; }
    const Header& at(int index) const { return m_items[index]; }
    void removeAt(int index, int count) { m_items.removeAt(index, count); }
    // Empties the list and frees its buffer.
    void removeAll() { m_items.removeAll(); }

private:
    HttpHeaders(const HttpHeaders&) = delete;
    HttpHeaders& operator=(const HttpHeaders&) = delete;

    Array<Header> m_items;
};

// Whether a and b are equal with the ASCII letters A to Z folded; null counts as empty.
bool equalsIgnoreCase(const char* a, const char* b);
