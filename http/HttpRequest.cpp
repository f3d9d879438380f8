/*
 * Keeps a request's target as separate scheme, host, port and path and converts between these and
 * the request line. While parsing, parseFirstLine fills the fields, then a Host header seen by
 * setHeader replaces the host, and onHeadersComplete settles on the first one. While writing,
 * writeFirstLine goes the other way and also renews the Host header. setUrl and the Host header
 * both go through setHost, which leaves the port alone when the text names none.
 */
#include "HttpRequest.h"

HttpRequest::HttpRequest() : m_port(80), m_absoluteForm(false) {}

void HttpRequest::setHeader(const char* name, const char* value)
{
    HttpMessage::setHeader(name, value);
    if (equalsIgnoreCase(name, "host"))
        setHost(value);
}

void HttpRequest::onHeadersComplete()
{
    // setHeader has already applied the Host headers in turn, leaving the last one's host; this
    // makes the first one's count.
    int index = headers().indexOf("host", 0);
    if (index >= 0)
        setHost(headers().at(index).text().c_str());
}

void HttpRequest::setMethod(const char* method)
{
    m_method = method;
}

void HttpRequest::setScheme(const char* scheme)
{
    m_scheme = scheme;
}

void HttpRequest::setPath(const char* path)
{
    m_path = path;
}

void HttpRequest::setVersion(const char* version)
{
    m_version = version;
}

void HttpRequest::setUrl(const char* url)
{
    String text(url);
    text.trim();
    m_scheme.clear();
    m_host.clear();
    m_path.clear();
    // setHost changes the port only for text with a colon, so the default must be set first or the
    // port of an earlier URL would remain.
    m_port = 80;
    int separator = text.indexOf("://");
    if (separator < 0) {
        m_path = text;
        m_absoluteForm = false;
    } else {
        m_scheme = text.left(separator);
        String rest = text.mid(separator + 3, -1);
        // A rest of h:8080/a?b gives host h, port 8080 and path /a?b; a rest of h alone gives path
        // /.
        int slash = rest.indexOf("/");
        if (slash < 0) {
            setHost(rest.c_str());
            m_path = "/";
        } else {
            setHost(rest.left(slash).c_str());
            m_path = rest.mid(slash, -1);
        }
        m_absoluteForm = true;
    }
    if (m_scheme.isEmpty())
        m_scheme = "http";
    if (m_path.isEmpty())
        m_path = "/";
}

void HttpRequest::setHost(const char* hostAndPort)
{
    String text(hostAndPort);
    if (text.isEmpty()) {
        m_host.clear();
        return;
    }
    int colon = text.indexOf(":");
    if (colon < 0) {
        m_host = text;
        return;
    }
    m_port = text.mid(colon + 1, -1).toInt();
    m_host = text.left(colon);
}

String HttpRequest::url() const
{
    String result(m_scheme);
    result.append("://");
    result.append(m_host);
    if (m_port != 80 && m_port != 0) {
        result.append(':');
        result.append(String::fromInt(m_port));
    }
    result.append(m_path);
    return result;
}

String HttpRequest::host()
{
    if (m_host.isEmpty()) {
        String value(headers()["Host"]);
        setHost(value.c_str());
    }
    return m_host;
}

void HttpRequest::writeFirstLine()
{
    String hostText(m_host);
    if (m_port != 80) {
        hostText.append(':');
        hostText.append(String::fromInt(m_port));
    }
    if (!hostText.isEmpty())
        headers()["Host"] = hostText;
    m_firstLine = m_method;
    m_firstLine.append(' ');
    m_firstLine.append(m_absoluteForm ? url() : m_path);
    m_firstLine.append(' ');
    m_firstLine.append(m_version);
}

void HttpRequest::parseFirstLine()
{
    if (state() == 0)
        throw HttpException();
    m_firstLine.trim();
    if (m_firstLine.isEmpty())
        throw HttpException();
    int blank = m_firstLine.indexOf(" ");
    if (blank < 0)
        throw HttpException();
    String method = m_firstLine.left(blank);
    method.trim();
    String rest = m_firstLine.mid(blank + 1, -1);
    rest.trim();
    int second = rest.indexOf(" ");
    if (second < 0)
        throw HttpException();
    String target = rest.left(second);
    String version = rest.mid(second + 1, -1);
    version.trim();
    m_method = method;
    m_version = version;
    // A CONNECT target is host:port without a path, which setUrl would take for a bare path, so it
    // is split here: h:443 gives h and 443.
    if (m_method == "CONNECT") {
        int scheme = target.indexOf("://");
        if (scheme >= 0)
            target = target.mid(scheme + 3, -1);
        m_host = target;
        m_port = 80;
        int colon = target.indexOf(":");
        if (colon >= 0) {
            m_host = target.left(colon);
            m_port = target.mid(colon + 1, -1).toInt();
        }
    } else {
        setUrl(target.c_str());
    }
    // Replaces the form setUrl chose, so a URL with an empty host falls back to the path form.
    m_absoluteForm = !m_host.isEmpty();
}
