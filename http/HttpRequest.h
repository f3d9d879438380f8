// The request line of an HTTP message: method, target and version, the URL split into scheme,
// host, port and path (query included, nothing decoded). Used by one thread.
#pragma once

#include "HttpMessage.h"

class HttpRequest : public HttpMessage {
public:
    HttpRequest();

    void setHeader(const char* name, const char* value) override;
    void onHeadersComplete() override;
    void parseFirstLine() override;
    void writeFirstLine() override;

    // Null or empty clears the field.
    void setMethod(const char* method);
    void setScheme(const char* scheme);
    void setPath(const char* path);
    void setVersion(const char* version);

    // An absolute URL ("scheme://host[:port]/path") or, without "://", a bare path.
    void setUrl(const char* url);
    // "host" keeps the port; "host:port" sets both.
    void setHost(const char* hostAndPort);
    // scheme://host[:port]path; the port shown unless it is 80 or 0.
    String url() const;
    // The host, taken from the Host header first when it is empty.
    String host();
    // When set, the request line carries the whole URL instead of the path.
    void setAbsoluteForm(bool absolute) { m_absoluteForm = absolute; }

    const String& method() const { return m_method; }
    const String& scheme() const { return m_scheme; }
    const String& path() const { return m_path; }
    const String& version() const { return m_version; }
    int port() const { return m_port; }
    bool isAbsoluteForm() const { return m_absoluteForm; }

private:
    String m_method;
    String m_scheme;
    String m_host;
    int m_port;
    String m_path;
    String m_version;
    bool m_absoluteForm;
};
