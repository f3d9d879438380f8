// Cookies received by one HTTP client, kept in memory for the client's life and used by its
// thread only. A cookie belongs to a group of (domain, path); groups and cookies are only ever
// added or given new values.
//
// A domain is the lower-case host a cookie was set for, with ":" and the port when it is not 80.
// A server sets cookies only for its own host or a domain of it (whole labels), and only the
// first name=value part of a "set-cookie" value is a cookie; the rest are its attributes.
#pragma once

#include "base/Array.h"
#include "base/String.h"

class Cookie {
public:
    String name;
    String value;
};

class CookieGroup {
public:
    // Gives the cookie of that name (ignoring case) the value, or appends a new cookie.
    void set(const char* name, const char* value);

    String domain;
    String path;
    Array<Cookie> cookies;
};

class CookieJar {
public:
    CookieJar();

    // Index of the group with these texts after lowering them; -1 when none.
    int indexOf(const char* domain, const char* path) const;
    void set(const char* domain, const char* path, const char* name, const char* value);
    // Stores the cookie of one "set-cookie" value received from host:port; false when it is refused
    // (no name=value pair, or a domain attribute that is not the host or a domain of it).
    bool store(const char* setCookie, const char* host, int port);
    // The "Cookie" header text for an absolute URL: name=value pairs joined by ";".
    String headerFor(const char* url) const;

    int size() const { return m_groups.size(); }
    const CookieGroup& at(int index) const { return m_groups[index]; }

private:
    Array<CookieGroup> m_groups;
};
