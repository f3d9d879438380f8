/*
 * Keeps cookies in a flat list of (domain, path) groups and finds them by scanning it. store
 * parses one "set-cookie" value, checks its domain attribute against the sending host and files
 * the pair through set. headerFor takes a URL apart and collects the pairs of the groups whose
 * domain, port and path fit. Domains and paths are lowered on the way in and on lookup, so the
 * comparisons between them are plain ones.
 */
#include "CookieJar.h"

#include "HttpHeaders.h"

namespace {

String lowered(const char* text)
{
    String result(text);
    result.toLower();
    return result;
}

bool isDottedQuad(const String& host)
{
    int dots = 0;
    for (int i = 0; i < host.length(); ++i) {
        if (host[i] == '.')
            ++dots;
        else if (host[i] < '0' || host[i] > '9')
            return false;
    }
    return dots == 3;
}

// Whether host is domain itself or lies under it at a label boundary; both lower case, no port.
bool domainMatches(const String& host, const String& domain)
{
    if (host == domain)
        return true;
    // The length test also keeps the index below from going negative.
    if (isDottedQuad(host) || host.length() <= domain.length())
        return false;
    // For host "a.b.com" and domain "b.com" the index is 7 - 5 - 1 = 1, a dot, so it matches;
    // "ab.com" has "a" at index 0 and does not.
    return host[host.length() - domain.length() - 1] == '.' && host.endsWith(domain);
}

// Splits "name[:port]".
void splitHost(const String& text, String& name, String& port)
{
    int colon = text.indexOf(":");
    name = colon < 0 ? text : text.left(colon);
    port = colon < 0 ? String() : text.mid(colon + 1, -1);
}

// Port 80 is left out, so "b.com" with 8080 gives "b.com:8080" and with 80 stays "b.com".
// headerFor compares this port text with the one in the URL.
String withPort(const String& host, int port)
{
    String result(host);
    if (port != 80) {
        result.append(':');
        result.append(String::fromInt(port));
    }
    return result;
}

} // namespace

void CookieGroup::set(const char* name, const char* value)
{
    for (int i = 0; i < cookies.size(); ++i) {
        // Only the value is replaced; the name keeps the spelling it was first stored with.
        if (equalsIgnoreCase(cookies[i].name.c_str(), name)) {
            cookies[i].value = value;
            return;
        }
    }
    Cookie cookie;
    cookie.name = name;
    cookie.value = value;
    cookies.add(cookie);
}

CookieJar::CookieJar() {}

int CookieJar::indexOf(const char* domain, const char* path) const
{
    String wantedDomain = lowered(domain);
    String wantedPath = lowered(path);
    for (int i = 0; i < m_groups.size(); ++i) {
        if (m_groups[i].domain == wantedDomain && m_groups[i].path == wantedPath)
            return i;
    }
    return -1;
}

void CookieJar::set(const char* domain, const char* path, const char* name, const char* value)
{
    int index = indexOf(domain, path);
    if (index < 0) {
        CookieGroup group;
        // indexOf compares the stored texts as they are, so they must be lowered here or the group
        // would not be found again.
        group.domain = lowered(domain);
        group.path = lowered(path);
        m_groups.add(group);
        index = m_groups.size() - 1;
    }
    m_groups[index].set(name, value);
}

bool CookieJar::store(const char* setCookie, const char* host, int port)
{
    Array<String> parts;
    String(setCookie).split(';', parts, true);
    if (parts.size() == 0)
        return false;
    int eq = parts[0].indexOf("=");
    // Refuses a first part without "=" and one that starts with it. A name of blanks only, as in "
    // =v", is caught after trimming.
    if (eq <= 0)
        return false;
    String name = parts[0].left(eq);
    String value = parts[0].mid(eq + 1, -1);
    name.trim();
    value.trim();
    if (name.isEmpty())
        return false;

    String hostName = lowered(host);
    String domain = hostName;
    String path;
    for (int i = 1; i < parts.size(); ++i) {
        int sep = parts[i].indexOf("=");
        String attribute = sep < 0 ? parts[i] : parts[i].left(sep);
        attribute.trim();
        String attributeValue = sep < 0 ? String() : parts[i].mid(sep + 1, -1);
        attributeValue.trim();
        if (equalsIgnoreCase(attribute.c_str(), "path")) {
            path = attributeValue;
        } else if (equalsIgnoreCase(attribute.c_str(), "domain") && !attributeValue.isEmpty()) {
            String wanted = lowered(attributeValue.c_str());
            if (wanted[0] == '.')
                wanted.remove(0, 1);
            // A foreign domain refuses the whole cookie; it is not filed under the host instead.
            if (!domainMatches(hostName, wanted))
                return false;
            domain = wanted;
        }
    }
    set(withPort(domain, port).c_str(), path.c_str(), name.c_str(), value.c_str());
    return true;
}

String CookieJar::headerFor(const char* url) const
{
    String text(url);
    int scheme = text.indexOf("http://");
    String rest = scheme < 0 ? text : text.mid(scheme + 7, -1);
    int slash = rest.indexOf("/");
    String host = slash < 0 ? rest : rest.left(slash);
    String path = slash < 0 ? String() : rest.mid(slash, -1);
    host.toLower();
    path.toLower();
    String hostName, hostPort;
    splitHost(host, hostName, hostPort);

    String result;
    for (int i = 0; i < m_groups.size(); ++i) {
        const CookieGroup& group = m_groups[i];
        String domainName, domainPort;
        splitHost(group.domain, domainName, domainPort);
        // A group with an empty domain fits every host and port. Otherwise the port texts must be
        // equal, both empty when neither names one.
        if (!group.domain.isEmpty() && (domainPort != hostPort || !domainMatches(hostName, domainName)))
            continue;
        if (!path.startsWith(group.path))
            continue;
        for (int k = 0; k < group.cookies.size(); ++k) {
            if (!result.isEmpty())
                result.append(';');
            result.append(group.cookies[k].name);
            result.append('=');
            result.append(group.cookies[k].value);
        }
    }
    return result;
}
