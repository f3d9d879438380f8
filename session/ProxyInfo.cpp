/*
 * Fills and compares connection records. Both ways of filling end in setFields; set additionally
 * marks the record as assigned, so the choice between them decides whether owners use these values
 * or the settings.
 */
#include "ProxyInfo.h"

#include "http/ProxyClient.h"

ProxyInfo::ProxyInfo() : type(PROXY_DIRECT), port(0), m_unassigned(true) {}

// The delegated constructor raises the unassigned flag and set then clears it, so even empty
// values given here count as assigned.
ProxyInfo::ProxyInfo(int type, const char* host, int port, const char* user, const char* password,
                     const char* domain)
    : ProxyInfo()
{
    set(type, host, port, user, password, domain);
}

ProxyInfo::~ProxyInfo() {}

void ProxyInfo::set(int type, const char* host, int port, const char* user, const char* password,
                    const char* domain)
{
    setFields(type, host, port, user, password, domain);
    m_unassigned = false;
}

void ProxyInfo::setFields(int type, const char* host, int port, const char* user, const char* password,
                          const char* domain)
{
    this->type = type;
    this->host = host;
    this->port = port;
    this->user = user;
    this->password = password;
    this->domain = domain;
}

bool ProxyInfo::operator==(const ProxyInfo* other) const
{
    return other && type == other->type && host == other->host && port == other->port && user == other->user
           && password == other->password && domain == other->domain;
}

bool ProxyInfo::sameAddress(const ProxyInfo& other) const
{
    return host == other.host && port == other.port;
}

bool ProxyInfo::sameType(const ProxyInfo& other) const
{
    // Two different types match only if both are HTTP kinds; SOCKS4 and SOCKS5 stay distinct.
    auto httpKind = [](int t) { return t == PROXY_HTTPS || t == PROXY_HTTP_WEB; };
    return type == other.type || (httpKind(type) && httpKind(other.type));
}

bool ProxyInfo::hasCredentials() const
{
    // A user name without a password counts as no credentials.
    return !user.isEmpty() && !password.isEmpty();
}
