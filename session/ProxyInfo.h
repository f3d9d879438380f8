// One connection configuration: directly or through one proxy, with the credentials that proxy
// asks for. The unit that connection attempts try, remember and store; it does no I/O.
//
// Types are the proxy client's numbers (ProxyType: 0 direct, 1 CONNECT proxy, 2 SOCKS4, 3 SOCKS5,
// 4 HTTP tunnel, 5 automatic); any other value may stand here unchecked (-1: none known).
// The password is plain in memory; whoever stores the record encrypts it.
//
// The unassigned flag is set by the default constructor and cleared only when the record gets
// all its values at once (set, the six-value constructor, the connection-file reader); owners
// read it as "take the configuration from the settings instead". Field writes keep it, copies
// carry it, equality ignores it. A null text is stored as an empty one.
//
// A value type; one thread uses a record at a time.
#pragma once

#include "base/String.h"

class ProxyInfo {
public:
    ProxyInfo();
    ProxyInfo(int type, const char* host, int port, const char* user, const char* password, const char* domain);
    ProxyInfo(const ProxyInfo& other) = default;
    ProxyInfo& operator=(const ProxyInfo& other) = default;
    virtual ~ProxyInfo();

    void set(int type, const char* host, int port, const char* user, const char* password, const char* domain);
    // The six values as field writes would give them: the unassigned flag stays as it is.
    void setFields(int type, const char* host, int port, const char* user, const char* password,
                   const char* domain);
    bool isUnassigned() const { return m_unassigned; }

    // The six values, texts byte by byte; never equal to null.
    bool operator==(const ProxyInfo* other) const;
    bool operator==(const ProxyInfo& other) const { return *this == &other; }
    bool operator!=(const ProxyInfo& other) const { return !(*this == &other); }
    bool sameAddress(const ProxyInfo& other) const;
    // The CONNECT proxy and the HTTP tunnel count as one kind, the HTTP proxies.
    bool sameType(const ProxyInfo& other) const;
    bool hasCredentials() const;

    int type;
    String host;
    int port;
    String user;
    String password;
    String domain;

private:
    bool m_unassigned;
};
